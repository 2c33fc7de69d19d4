// The world the output checker reads back from a written image: what the game asks and gives
// comes from the image's own bytes, not from the options that were asked.

#include <gtest/gtest.h>

#include <string>

#include "checked_run.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando {
namespace {

using world::ItemId;
using world::LocKey;
using world::Requirement;

struct Read {
  world::World world;
  Output out;
};

Read written(const flags::Flags& f) {
  const qn_rando_testkit::SyntheticVanilla v;
  State state;
  Output out;
  EXPECT_EQ(testing::checked_run(v.body(), "a", f, &state, &out), std::vector<std::string>{});
  const auto input = rom::Rom::from_body(v.body());
  std::optional<world::World> w = qn_rando_testkit::written_world(*input, out, state.world);
  EXPECT_TRUE(w);
  return {w ? *w : world::World{}, out};
}

TEST(WrittenWorld, NeedsAndTheStartAreReadFromTheImage) {
  flags::Flags asked;
  asked.spells.disable_magic_container_requirements = flags::Tri::On;
  asked.towns.randomize_new_orvane_jar_requirements = true;
  asked.start.magic_containers_min = asked.start.magic_containers_max = 2;
  asked.start.start_with_jump = true;
  asked.start.start_with_raft = true;
  asked.items.start_with_spell_items = flags::Tri::On;
  const Read r = written(asked);
  // Wizards that ask for no containers, and the basement's count as the towns step wrote it.
  EXPECT_EQ(r.world.loc(LocKey::town(0))->requirement, Requirement::always());
  EXPECT_EQ(r.world.loc(LocKey::town(7))->requirement, Requirement::always());
  const size_t at = r.out.spoiler.find("New Orvane basement: ");
  ASSERT_NE(at, std::string::npos);
  const uint8_t basement = static_cast<uint8_t>(r.out.spoiler[at + 21] - '0');
  EXPECT_EQ(r.world.loc(LocKey::town(15))->requirement, Requirement::containers(basement));
  // The new-game template's containers, tools, spells and quest items.
  EXPECT_EQ(r.world.start_inventory.magic_containers, 2);
  for (ItemId held : {ItemId::Jump, ItemId::Raft, ItemId::Trophy, ItemId::Child}) EXPECT_TRUE(r.world.start_inventory.has(held)) << held.name();
  EXPECT_FALSE(r.world.start_inventory.has(ItemId::Fairy));

  // As shipped: the wizards count containers, the basement asks for seven, four to start with.
  const Read plain = written({});
  EXPECT_EQ(plain.world.loc(LocKey::town(7))->requirement, Requirement::containers(8));
  EXPECT_EQ(plain.world.loc(LocKey::town(15))->requirement, Requirement::containers(7));
  EXPECT_EQ(plain.world.start_inventory.magic_containers, 4);
  EXPECT_EQ(plain.world.start_inventory.items, 0u);
}

}  // namespace
}  // namespace qn_rando
