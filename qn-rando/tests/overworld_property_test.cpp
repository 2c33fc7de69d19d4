// The production step table on many seeds and overworld presets: every output must pass
// the output checker, which reads the written continents back, finds every required place on
// its own tile, walks the written maps, follows the palace stones and holds the overworld
// step to its footprint.

#include <gtest/gtest.h>

#include "checked_run.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando {
namespace {

using flags::Biome;
using flags::Tri;

// Builds seven named flag sets from one reused Flags value: each is copied into the list when
// added, so a preset without the reset to {} keeps everything set for the one before it.
std::vector<std::pair<const char*, flags::Flags>> overworld_presets() {
  std::vector<std::pair<const char*, flags::Flags>> out;
  flags::Flags f;
  f.overworld.west_biome = f.overworld.dm_biome = f.overworld.east_biome = f.overworld.maze_biome = Biome::VanillaShuffled;
  out.emplace_back("every continent shuffled", f);
  // Adds to the all-continents-shuffled flags rather than starting over, so this preset also
  // shuffles every continent.
  f.overworld.legacy_vanilla_shuffled_locations = true;
  f.overworld.shuffle_hidden_locations = Tri::On;
  out.emplace_back("legacy and hidden places shuffled", f);
  f = {};
  f.overworld.east_biome = Biome::VanillaShuffled;
  f.overworld.shuffle_hidden_locations = Tri::On;
  f.overworld.hide_orvane = Tri::Off;
  f.items.shuffle_overworld_items = Tri::On;
  out.emplace_back("the East with hidden places, New Orvane shown, items shuffled", f);
  f = {};
  f.overworld.palaces_swap_continents = Tri::On;
  f.items.shuffle_palace_items = Tri::On;
  out.emplace_back("palace swap", f);
  // Keeps the palace swap and palace item shuffle of the previous preset and layers the Gilded
  // Palace, rates and scene options on top.
  f.overworld.shuffle_gilded_palace = Tri::On;
  f.overworld.encounter_rate = 3;
  f.overworld.shuffle_encounters = Tri::On;
  f.overworld.allow_unsafe_path_encounters = true;
  f.overworld.include_lava_in_encounter_shuffle = true;
  out.emplace_back("palace swap with the Gilded Palace, random rates, scenes", f);
  f = {};
  f.overworld.west_biome = Biome::VanillaShuffled;
  f.overworld.encounter_rate = 0;
  f.overworld.hide_palace = Tri::Random;
  out.emplace_back("the West shuffled, no encounters", f);
  f = {};
  f.overworld.west_biome = f.overworld.dm_biome = f.overworld.east_biome = f.overworld.maze_biome =
      Biome::RandomNoVanillaOrShuffle;
  f.overworld.continent_connections = 2;
  f.overworld.west_climate = f.overworld.east_climate = f.overworld.dm_climate = flags::Climate::Random;
  f.overworld.shuffle_hidden_locations = Tri::Random;
  f.overworld.good_boots = Tri::Random;
  f.overworld.river_devil_blocker = 3;
  f.overworld.less_important_locations = 3;
  f.items.shuffle_overworld_items = Tri::On;
  out.emplace_back("every continent generated, anything goes", f);
  return out;
}

// The parameter is an index into overworld_presets, so each preset runs as its own test case.
class OverworldProperty : public ::testing::TestWithParam<size_t> {};

TEST_P(OverworldProperty, EveryOutputPassesTheChecker) {
  // Static, so the synthetic vanilla image is built once and shared by every preset's run.
  static const qn_rando_testkit::SyntheticVanilla v;
  // Rebuilds the preset list and copies out the chosen name and flags.
  const auto [name, flags] = overworld_presets()[GetParam()];
  for (int seed = 0; seed < testing::CHECKED_SEEDS; ++seed) {
    SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
    // The checker returns its failure messages; an empty vector means the seed's output passed
    // every check.
    EXPECT_EQ(testing::checked_run(v.body(), std::to_string(seed), flags), std::vector<std::string>{});
  }
}

// The range covers every preset index, giving cases named Preset0 through Preset6.
INSTANTIATE_TEST_SUITE_P(Presets, OverworldProperty, ::testing::Range(size_t{0}, overworld_presets().size()),
                         [](const auto& info) { return "Preset" + std::to_string(info.param); });

}  // namespace
}  // namespace qn_rando
