// The production step table on many seeds and item presets: every output must pass the
// output checker, which re-solves the final world with the reference solver, reads the
// placement back from the written bytes and holds every writer to its footprint.

#include <gtest/gtest.h>

#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/check_output.hpp"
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

TEST(ItemsProperty, EveryOutputPassesTheChecker) {
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const qn_rando_testkit::SyntheticVanilla v(size);
    for (const Preset& preset : item_presets()) {
      for (int seed = 0; seed < (size == qn_rando_testkit::BODY_8_BANKS ? 12 : 3); ++seed) {
        SCOPED_TRACE(std::string(preset.name) + " seed " + std::to_string(seed) + " size " + std::to_string(size));
        State final_state;
        std::vector<Step> steps(STEPS.begin(), STEPS.end());
        steps.push_back({"final state", [&](Ctx& c) {
                           final_state = c.state;
                           return RandoStatus(qn_util::Status{});
                         }});
        auto out = randomize_steps(v.body(), std::to_string(seed), preset.flags, std::nullopt, steps);
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(qn_rando_testkit::check_output(v.body(), preset.flags, *out, final_state), std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace qn_rando
