// The production step table on many seeds and palace presets: each style code for every
// palace (and the three random ones), each length, item rooms 0-4, boss exits 0-3, drop
// styles 0-3, the Stormwing required, random or removed. Every output must pass the output
// checker, which reads the written room tables back, walks each palace from its entrance
// through the written connections, finds each palace item where the world says, solves the
// final world with everything and holds each writer to its footprint.

#include <gtest/gtest.h>

#include "checked_run.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando {
namespace {

using flags::PalaceLength;
using flags::PalaceStyle;
using flags::Tri;

// One preset per style code 0-12; the other options turn with the code so that every value
// of each appears somewhere.
std::vector<std::pair<std::string, flags::Flags>> palace_presets() {
  std::vector<std::pair<std::string, flags::Flags>> out;
  for (uint8_t code = 0; code <= static_cast<uint8_t>(PalaceStyle::RandomPerPalace); ++code) {
    flags::Flags f;
    flags::PalaceFlags& p = f.palaces;
    p.normal_style = p.gp_style = static_cast<PalaceStyle>(code);
    p.normal_length = static_cast<PalaceLength>(code % 4);
    p.gp_length = static_cast<PalaceLength>((code + 1) % 4);
    p.item_rooms_per_palace = code % 5;
    p.boss_rooms_exit = code % 4;
    p.drop_style = (code / 3) % 4;
    p.dark_tovan_min_distance = (code / 2) % 4;
    p.random_styles_allow_vanilla = code % 2 == 0;
    p.remove_stormwing = true;
    p.stormwing_required = code % 3 == 0 ? Tri::Off : code % 3 == 1 ? Tri::On : Tri::Random;
    p.change_palace_palettes = code % 3 == 0;
    p.palaces_to_complete_min = static_cast<uint8_t>(2 + code % 5);
    p.blocking_rooms_in_any_palace = code % 5 == 2;
    // The synthetic pool has few distinct side views: a Reconstructed palace (which has no
    // kind to fall back from) never finds a dozen rooms of different data, so the switch is
    // tried on kinds that drop it when they get stuck.
    p.no_duplicate_rooms_by_layout = code == 4 || code == 9;
    p.no_duplicate_rooms_by_enemies = code % 3 == 2;
    f.items.shuffle_palace_items = code % 2 == 1 ? Tri::On : Tri::Off;
    if (code % 4 == 3) f.items.shuffle_overworld_items = f.items.mix_overworld_and_palace_items = Tri::On;
    out.emplace_back("StyleCode" + std::to_string(code), f);
  }
  return out;
}


class PalaceProperty : public ::testing::TestWithParam<size_t> {};

TEST_P(PalaceProperty, EveryOutputPassesTheChecker) {
  static const qn_rando_testkit::SyntheticVanilla v;
  const auto [name, flags] = palace_presets()[GetParam()];
  int written = 0;
  for (int seed = 0; seed < testing::CHECKED_SEEDS; ++seed) {
    SCOPED_TRACE(name + " seed " + std::to_string(seed));
    State final_state;
    EXPECT_EQ(testing::checked_run(v.body(), "palace " + std::to_string(seed), flags, &final_state),
              std::vector<std::string>{});
    written += final_state.palaces.written ? 1 : 0;
  }
  // A random style may now and then draw every palace as shipped; no preset always does.
  EXPECT_GT(written, 0);
}

INSTANTIATE_TEST_SUITE_P(Presets, PalaceProperty, ::testing::Range(size_t{0}, palace_presets().size()),
                         [](const auto& info) { return palace_presets()[info.param].first; });

}  // namespace
}  // namespace qn_rando
