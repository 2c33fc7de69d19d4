/*
 * Checks that a default-constructed State starts an attempt empty: no hint spots, palaces
 * unwritten, no text, requirement or fire outcome, and spells in identity order.
 */
#include "qn_rando/state.hpp"

#include <gtest/gtest.h>

namespace qn_rando {
namespace {

TEST(StepState, FreshStateOfAnAttempt) {
  const State s;
  EXPECT_TRUE(s.hint_spots.empty());
  EXPECT_EQ(s.palaces, palaces::PalaceState{});
  EXPECT_FALSE(s.palaces.written);
  EXPECT_FALSE(s.palaces.crystals_needed.has_value());
  EXPECT_FALSE(s.text.has_value());
  EXPECT_FALSE(s.orvane_requirement.has_value());
  EXPECT_EQ(s.fire, FireOutcome{});
  EXPECT_EQ(s.spell_order, (std::array<uint8_t, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace qn_rando
