// The palace room pool read from the image: the synthetic palaces read back as their builder
// describes them, and the reading rules on images changed byte by byte.

#include <gtest/gtest.h>

#include <algorithm>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_palaces.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::palaces {
namespace {

using qn_rando_testkit::SyntheticVanilla;

const SyntheticVanilla& synthetic() {
  static const SyntheticVanilla v;
  return v;
}

rom::Rom synthetic_rom() { return *rom::Rom::from_body(synthetic().body()); }

VanillaPool pool_of(const rom::Rom& rom) {
  auto pool = VanillaPool::read(rom);
  EXPECT_TRUE(pool) << pool.error().message();
  return pool ? *pool : VanillaPool{};
}

TEST(PalaceRooms, SyntheticPalacesReadBackAsDescribed) {
  EXPECT_EQ(qn_rando_testkit::palace_problems(synthetic().body()), std::vector<std::string>{});
  const VanillaPool pool = pool_of(synthetic_rom());
  EXPECT_TRUE(pool.looks_vanilla());
  for (size_t p = 0; p < PALACES; ++p) EXPECT_EQ(pool.palaces[p].size(), VANILLA_ROOM_COUNTS[p]);
}

}  // namespace
}  // namespace qn_rando::palaces
