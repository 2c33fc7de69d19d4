// The production step table on many seeds and item presets: every output must pass the
// output checker, which re-solves the final world with the reference solver, reads the
// placement back from the written bytes and holds every writer to its footprint.

#include <gtest/gtest.h>

#include "checked_run.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando {
namespace {

using flags::Tri;

struct Preset {
  const char* name;
  flags::Flags flags;
};

std::vector<Preset> item_presets() {
  std::vector<Preset> out;
  flags::Flags f;
  f.items.shuffle_palace_items = Tri::On;
  out.push_back({"palace", f});
  f = {};
  f.items.shuffle_overworld_items = Tri::On;
  f.items.include_pbag_caves = Tri::On;
  out.push_back({"overworld with point-bag caves", f});
  f.items.shuffle_palace_items = Tri::On;
  f.items.mix_overworld_and_palace_items = Tri::On;
  f.items.palaces_contain_extra_keys = Tri::On;
  f.items.shuffle_pbag_amounts = Tri::On;
  out.push_back({"mixed, extra keys, point bags", f});
  f.items.allow_important_item_duplicates = true;
  f.items.prevent_spell_item_chains = true;
  f.items.shuffle_small_items = true;
  out.push_back({"duplicates, chains, small items", f});
  f.start.shuffle_starting_items = true;
  f.start.shuffle_starting_spells = true;
  f.start.heart_containers_min = 1;
  f.start.heart_containers_max = 8;
  f.start.magic_containers_min = 1;
  f.start.magic_containers_max = 8;
  f.start.max_heart_containers = 12;
  out.push_back({"start items and container targets", f});
  f = {};
  f.items.shuffle_palace_items = Tri::Random;
  f.items.shuffle_overworld_items = Tri::Random;
  f.items.mix_overworld_and_palace_items = Tri::Random;
  f.items.include_pbag_caves = Tri::Random;
  f.items.start_with_spell_items = Tri::Random;
  f.items.palaces_contain_extra_keys = Tri::Random;
  f.start.start_with_hammer = true;
  f.start.start_with_fairy = true;
  f.start.max_heart_containers = 2;
  out.push_back({"random options, start hammer and fairy", f});
  return out;
}

class ItemsProperty : public ::testing::TestWithParam<size_t> {};

// The full sweep on the common 8-bank body, a few seeds on the 16-bank one.
TEST_P(ItemsProperty, EveryOutputPassesTheChecker) {
  const Preset preset = item_presets()[GetParam()];
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const qn_rando_testkit::SyntheticVanilla v(size);
    const int seeds = size == qn_rando_testkit::BODY_8_BANKS ? testing::CHECKED_SEEDS : 3;
    for (int seed = 0; seed < seeds; ++seed) {
      SCOPED_TRACE(std::string(preset.name) + " seed " + std::to_string(seed) + " size " + std::to_string(size));
      EXPECT_EQ(testing::checked_run(v.body(), std::to_string(seed), preset.flags), std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, ItemsProperty, ::testing::Range(size_t{0}, item_presets().size()),
                         [](const auto& info) { return "Preset" + std::to_string(info.param); });

}  // namespace
}  // namespace qn_rando
