// The production step table on many seeds and palace presets: each style code for every
// palace (and the three random ones), each length, item rooms 0-4, boss exits 0-3, drop
// styles 0-3, the Stormwing required, random or removed. Every output must pass the output
// checker, which reads the written room tables back, walks each palace from its entrance
// through the written connections, finds each palace item where the world says, solves the
// final world with everything and holds each writer to its footprint.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "checked_run.hpp"
#include "qn_rando/palaces/room.hpp"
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

// The checker refuses a written image broken by hand, each break with its own reason: the
// boss or an item room cut off, an exit that leads out of the palace, a Chaos room with no
// way back and the entrance's way out taken.
TEST(PalaceChecker, RefusesHandBrokenPalaces) {
  static const qn_rando_testkit::SyntheticVanilla v;
  flags::Flags f;
  f.palaces.normal_style = PalaceStyle::Chaos;
  f.palaces.item_rooms_per_palace = 2;
  State state;
  Output out;
  ASSERT_EQ(testing::checked_run(v.body(), "broken", f, &state, &out), std::vector<std::string>{});
  const auto chaos = std::find_if(state.palaces.summaries.begin(), state.palaces.summaries.end(),
                                  [](const palaces::PalaceInfo& i) { return i.style == "Chaos" && i.palace <= 6; });
  ASSERT_NE(chaos, state.palaces.summaries.end());
  const palaces::PalaceInfo& info = *chaos;
  const std::string name = "palace " + std::to_string(info.palace);
  const palaces::GroupTables& t = palaces::GROUP_TABLES[static_cast<size_t>(palaces::PALACE_GROUP[info.palace - 1u])];
  const auto input = rom::Rom::from_body(v.body());
  ASSERT_TRUE(input);
  const auto slot_at = [&](uint8_t map, size_t slot) {
    return *input->cpu_offset(t.bank, static_cast<uint16_t>(t.connections + 4 * map + slot));
  };
  const auto map_of = [&](palaces::Role role) {
    return std::find_if(info.rooms.begin(), info.rooms.end(), [&](const palaces::RoomInfo& r) { return r.role == role; })->map;
  };
  // Every exit byte of the palace that leads to `map` becomes no exit.
  const auto cut_off = [&](qn_util::Bytes& body, uint8_t map) {
    for (const palaces::RoomInfo& r : info.rooms)
      for (size_t s = 0; s < palaces::SLOT_COUNT; ++s)
        if (palaces::is_exit(body[slot_at(r.map, s)]) && body[slot_at(r.map, s)] >> 2 == map)
          body[slot_at(r.map, s)] = palaces::NO_EXIT;
  };
  const uint8_t entrance = map_of(palaces::Role::Entrance), boss = map_of(palaces::Role::Boss);
  const uint8_t item = map_of(palaces::Role::Item), normal = map_of(palaces::Role::Normal);
  uint8_t stranger = 0;  // a map of the group that is not this palace's
  while (std::any_of(info.rooms.begin(), info.rooms.end(), [&](const palaces::RoomInfo& r) { return r.map == stranger; }))
    ++stranger;

  struct Break {
    std::string what;
    std::function<void(qn_util::Bytes&)> apply;
    std::string reason;
  };
  const Break breaks[] = {
      {"boss cut off", [&](qn_util::Bytes& b) { cut_off(b, boss); },
       name + ": its Boss room (map " + std::to_string(boss) + ") cannot be reached from the entrance through the written connections"},
      {"item room cut off", [&](qn_util::Bytes& b) { cut_off(b, item); },
       name + ": its Item room (map " + std::to_string(item) + ") cannot be reached from the entrance through the written connections"},
      {"an exit out of the palace", [&](qn_util::Bytes& b) { b[slot_at(normal, palaces::SLOT_LEFT)] = static_cast<uint8_t>(stranger * 4); },
       name + ": the left slot of map " + std::to_string(normal) + " leads to map " + std::to_string(stranger) + ", outside the palace"},
      {"a Chaos room without a way back",
       [&](qn_util::Bytes& b) {
         for (size_t s = 0; s < palaces::SLOT_COUNT; ++s) b[slot_at(normal, s)] = palaces::NO_EXIT;
       },
       name + ": map " + std::to_string(normal) + " of its Chaos layout never leads back to the entrance"},
      {"the way out taken", [&](qn_util::Bytes& b) { b[slot_at(entrance, palaces::SLOT_LEFT)] = static_cast<uint8_t>(normal * 4); },
       name + ": the entrance's way out of the palace was overwritten"},
  };
  for (const Break& k : breaks) {
    SCOPED_TRACE(k.what);
    Output broken = out;
    k.apply(broken.body);
    const std::vector<std::string> problems = qn_rando_testkit::check_output(v.body(), f, broken, state);
    EXPECT_NE(std::find(problems.begin(), problems.end(), k.reason), problems.end()) << ::testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace qn_rando
