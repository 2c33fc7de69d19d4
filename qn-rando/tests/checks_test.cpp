// The checks that can send an attempt back, and the options a run that no seed satisfies
// names behind the one every attempt failed at.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "qn_rando/overworld/overworld.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando {
namespace {

// Every option of the record as "group.key".
std::vector<std::string> option_keys() {
  std::vector<std::string> out;
  flags::Flags f;
  flags::for_each_group(f, true, [&](auto& group) {
    using G = std::remove_cvref_t<decltype(group)>;
    for (const flags::Field<G>& field : flags::fields_of<G>())
      out.push_back(std::string(flags::group_name<G>()) + "." + std::string(field.def.key));
  });
  return out;
}

// A check names only options some step reads: each is an option of the record (or a group
// of them), none is one that no step reads, and the check of the game with its items in
// place, which judges the world whatever the overworld does, names none of the overworld's.
TEST(Checks, EachCheckNamesOnlyOptionsAStepReads) {
  const std::vector<std::string> keys = option_keys();
  const std::vector<Check> checks = declared_checks();
  ASSERT_EQ(checks.size(), 5u);
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.reads.empty());
    for (std::string_view read : c.reads) {
      const bool group = read.ends_with('.');
      EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
        return group ? k.starts_with(read) : k == read;
      })) << read << " is no option";
      EXPECT_EQ(std::find(UNREAD_OPTIONS.begin(), UNREAD_OPTIONS.end(), read), UNREAD_OPTIONS.end())
          << read << " is read by no step";
    }
  }
  for (std::string_view read : overworld::in_place_check(InPlace::AsWritten).reads) EXPECT_FALSE(read.starts_with("overworld.")) << read;
}

// The reported records: a palace layout no seed finds names the palace options the layout
// reads and not one that no step reads; a placement no seed finds names the item shuffle it
// read, not the options the items step reads only once a placement is accepted, nor mixing,
// which needs the overworld's items shuffled too; a game no later step can finish names the
// later steps' gifts its check counts, not the overworld's sizes or encounters, nor the hero's
// start, which it takes as the start step left it.
TEST(Checks, ARunNoSeedSatisfiesNamesOnlyWhatItsCheckReads) {
  const qn_rando_testkit::SyntheticVanilla v;
  const auto palaces = randomize_unverified(
      v.body(), "a", *flags::Flags::from_flag_string("14CAAAP8IAAAAAAAAAAqhOAAEBAAgQAICFEYAIJCgABhAAAABM"), std::nullopt);
  ASSERT_FALSE(palaces);
  const std::string told = palaces.error().message();
  EXPECT_NE(told.find("every attempt failed at the palaces step's layout check, which depends on the options asked: "
                      "palaces.normal_style = "),
            std::string::npos)
      << told;
  EXPECT_EQ(told.find("remove_long_dead_ends"), std::string::npos) << told;

  const auto placement = randomize_unverified(v.body(), "a", *flags::Flags::from_flag_string("1AAJCAAMw5DuRAES"), std::nullopt);
  ASSERT_FALSE(placement);
  EXPECT_EQ(placement.error().cause,
            "every attempt failed at the items step's beatability check, which depends on the options asked: "
            "items.shuffle_palace_items = On");

  flags::Flags asked;
  asked.overworld.maze_size = flags::ContinentSize::Small;
  asked.overworld.encounter_rate = 1;
  asked.overworld.shuffle_encounters = flags::Tri::On;
  asked.overworld.west_biome = flags::Biome::VanillaShuffled;
  asked.start.magic_containers_min = asked.start.magic_containers_max = 2;
  asked.palaces.remove_long_dead_ends = true;
  asked.towns.randomize_new_orvane_jar_requirements = true;
  // The start step, then a world whose first boss can never be beaten, then the overworld.
  const std::vector<Step> steps = {{"start", start::apply},
                                   {"palaces",
                                    [](Ctx& ctx) {
                                      ctx.state.world.loc_mut(world::LocKey::palace_boss(1))->requirement =
                                          world::Requirement::never();
                                      return RandoStatus(qn_util::Status{});
                                    }},
                                   {"overworld", overworld::apply}};
  const auto hopeless = randomize_steps(v.body(), "a", asked, std::nullopt, steps);
  ASSERT_FALSE(hopeless);
  EXPECT_EQ(hopeless.error().cause,
            "every attempt failed at the overworld step's check of the game with its items in place, which depends on "
            "the options asked: towns.randomize_new_orvane_jar_requirements = on");
}

}  // namespace
}  // namespace qn_rando
