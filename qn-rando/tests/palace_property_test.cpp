// The production step table on many seeds and palace presets: each style code for every
// palace (and the three random ones), each length, item rooms 0-4, boss exits 0-3, drop
// styles 0-3, the Stormwing required, random or removed. Every output must pass the output
// checker, which reads the written room tables back, walks each palace from its entrance
// through the written connections, finds each palace item where the world says, solves the
// final world with everything and holds each writer to its footprint. The checker's palace
// rules are held to images broken by hand, rule by rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "checked_run.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/sideview.hpp"
#include "qn_rando_testkit/check_palaces.hpp"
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

// A written room's shape, read from the output: its width, elevator and hole in the floor.
struct Shape {
  uint8_t pages = 4;
  bool elevator = false;
  bool floor_hole = false;
};

Shape shape_of(const rom::Rom& written, palaces::Group g, uint8_t map) {
  const palaces::GroupTables& t = palaces::GROUP_TABLES[static_cast<size_t>(g)];
  const auto data = palaces::GroupData::read(written, g);
  const uint16_t ptr = data->sideview_ptrs[map];
  const auto view = sideview::read_at(written, ptr >= 0xC000 ? palaces::FIXED_BANK : t.bank, ptr);
  if (!view) return {};
  std::array<uint8_t, 32> floors{};
  for (size_t i = 0; i < floors.size(); ++i)
    floors[i] = *written.read_cpu(palaces::FIXED_BANK, static_cast<uint16_t>(palaces::FLOOR_PATTERNS_ADDR + i));
  const sideview::Grid grid = view->sideview.grid(g == palaces::Group::Gp ? 1 : 0, floors);
  return {view->sideview.pages(), palaces::elevator_of(view->sideview).present,
          !grid.open_bottom_columns(0, grid.width).empty()};
}

// The checker's palace rules, each refused on several images broken by hand in every palace
// of a Chaos build, beside images it must accept: slots that no way out of their room reads
// (the last slot of a narrower room, the vertical slots of a room without elevator or hole)
// hold whatever they hold, and lead neither on nor back. An image meant to be accepted gets no problem at all; a refused
// one gets its own reason.
TEST(PalaceChecker, EveryRuleRefusesItsBreaksAndReadsOnlyWhatTheGameReads) {
  static const qn_rando_testkit::SyntheticVanilla v;
  flags::Flags f;
  f.palaces.normal_style = f.palaces.gp_style = PalaceStyle::Chaos;
  f.palaces.item_rooms_per_palace = 2;
  State state;
  Output out;
  ASSERT_EQ(testing::checked_run(v.body(), "broken", f, &state, &out), std::vector<std::string>{});
  const auto input = rom::Rom::from_body(v.body());
  const auto written = rom::Rom::from_body(out.body);
  ASSERT_TRUE(input && written);
  using palaces::Role;

  struct Break {
    std::string what;
    std::function<void(qn_util::Bytes&)> apply;
    std::optional<std::string> reason;  // none: accepted as it is
    bool refused = true;                // false: the image must not give this reason
  };
  size_t chaos_palaces = 0, narrow_rooms = 0, flat_rooms = 0, elevators = 0, holes = 0;
  size_t unread_ways_back_past_width = 0, unread_ways_back_vertical = 0;  // in Chaos palaces
  for (const palaces::PalaceInfo& info : state.palaces.summaries) {
    SCOPED_TRACE("palace " + std::to_string(info.palace) + ", " + info.style);
    const std::string name = "palace " + std::to_string(info.palace);
    const palaces::Group g = palaces::PALACE_GROUP[info.palace - 1u];
    const palaces::GroupTables& t = palaces::GROUP_TABLES[static_cast<size_t>(g)];
    std::map<uint8_t, Shape> shape;
    std::vector<uint8_t> normals, items;
    uint8_t entrance = 0, boss = 0;
    std::optional<uint8_t> stormwing;
    for (const palaces::RoomInfo& r : info.rooms) {
      shape[r.map] = shape_of(*written, g, r.map);
      if (r.role == Role::Entrance) entrance = r.map;
      if (r.role == Role::Boss) boss = r.map;
      if (r.role == Role::Item) items.push_back(r.map);
      if (r.role == Role::Stormwing) stormwing = r.map;
      if (r.role == Role::Normal) normals.push_back(r.map);
    }
    ASSERT_GE(normals.size(), 2u);
    uint8_t stranger = 1;  // a map of the group that is not this palace's (map 0 page 0 is no exit)
    while (shape.count(stranger) != 0) ++stranger;
    // One normal room of each shape: width, elevator, hole.
    std::vector<uint8_t> shapes;
    std::set<std::tuple<uint8_t, bool, bool>> kinds;
    for (const uint8_t m : normals)
      if (kinds.insert({shape[m].pages, shape[m].elevator, shape[m].floor_hole}).second) shapes.push_back(m);
    const auto at = [&](uint8_t map, size_t slot) {
      return *written->cpu_offset(t.bank, static_cast<uint16_t>(t.connections + 4 * map + slot));
    };
    const auto right_of = [&](uint8_t map) { return palaces::right_slot(shape[map].pages); };
    const auto exit_to = [](uint8_t map, uint8_t page) { return static_cast<uint8_t>(map * 4 + page); };
    const auto last_page = [&](uint8_t map) { return static_cast<uint8_t>(shape[map].pages - 1); };
    // Every exit byte of the palace that leads to `map` becomes no exit.
    const auto cut_off = [&](qn_util::Bytes& body, uint8_t map) {
      for (const auto& [m, s] : shape)
        for (size_t slot = 0; slot < palaces::SLOT_COUNT; ++slot)
          if (palaces::is_exit(body[at(m, slot)]) && body[at(m, slot)] >> 2 == map) body[at(m, slot)] = palaces::NO_EXIT;
    };
    // `map` made sure to be reached: the entrance's right edge leads straight to it.
    const auto from_entrance = [&](qn_util::Bytes& body, uint8_t map) { body[at(entrance, right_of(entrance))] = exit_to(map, 0); };
    const auto clear = [&](qn_util::Bytes& body, uint8_t map) {
      for (size_t slot = 0; slot < palaces::SLOT_COUNT; ++slot) body[at(map, slot)] = palaces::NO_EXIT;
    };
    const auto unreached = [&](Role role, uint8_t map) {
      return name + ": its " + palaces::role_name(role) + " room (map " + std::to_string(map) +
             ") cannot be reached from the entrance through the written connections";
    };
    const auto slot_text = [&](uint8_t map, size_t slot) {
      static constexpr std::array<const char*, palaces::SLOT_COUNT> kNames = {"left", "down", "up", "right"};
      return name + ": the " + kNames[slot] + " slot of map " + std::to_string(map);
    };
    const auto outside = [&](uint8_t map, size_t slot) {
      return slot_text(map, slot) + " leads to map " + std::to_string(stranger) + ", outside the palace";
    };
    const auto no_way_back = [&](uint8_t map) {
      return name + ": map " + std::to_string(map) + " of its Chaos layout never leads back to the entrance";
    };

    std::vector<Break> breaks;
    // The rooms the game must reach: the boss, each item room and the Stormwing, cut off.
    breaks.push_back({"boss cut off", [&](qn_util::Bytes& b) { cut_off(b, boss); }, unreached(Role::Boss, boss)});
    for (const uint8_t item : items)
      breaks.push_back({"item room " + std::to_string(item) + " cut off", [&, item](qn_util::Bytes& b) { cut_off(b, item); },
                        unreached(Role::Item, item)});
    if (stormwing)
      breaks.push_back({"Stormwing cut off", [&](qn_util::Bytes& b) { cut_off(b, *stormwing); },
                        unreached(Role::Stormwing, *stormwing)});

    // The boss behind one slot of a room the entrance leads to: found through a slot the
    // room's shape reads, lost through one it does not.
    for (const uint8_t r : shapes) {
      const Shape& sh = shape[r];
      const auto via = [&, r](size_t slot, bool found, std::string what) {
        breaks.push_back({"boss only through the " + what + " of map " + std::to_string(r),
                          [&, r, slot](qn_util::Bytes& b) {
                            cut_off(b, boss);
                            from_entrance(b, r);
                            b[at(r, slot)] = exit_to(boss, 0);
                          },
                          unreached(Role::Boss, boss), !found});
      };
      via(palaces::SLOT_LEFT, true, "left slot");
      if (right_of(r) != palaces::SLOT_LEFT) via(right_of(r), true, "right edge's slot");
      if (sh.pages < 4) via(palaces::SLOT_RIGHT, false, "last slot, past its width");
      if (right_of(r) != palaces::SLOT_DOWN) via(palaces::SLOT_DOWN, sh.elevator || sh.floor_hole, "down slot");
      if (right_of(r) != palaces::SLOT_UP) via(palaces::SLOT_UP, sh.elevator, "up slot");
    }

    // Exits out of the palace, through each slot the game reads; a slot it does not read
    // may hold one.
    for (const uint8_t r : shapes) {
      const Shape& sh = shape[r];
      narrow_rooms += sh.pages < 4;
      flat_rooms += !sh.elevator && !sh.floor_hole;
      elevators += sh.elevator;
      holes += sh.floor_hole;
      const auto leave = [&, r](size_t slot, bool read) {
        breaks.push_back({"map " + std::to_string(r) + " slot " + std::to_string(slot) + " out of the palace",
                          [&, r, slot](qn_util::Bytes& b) { b[at(r, slot)] = exit_to(stranger, 0); },
                          read ? std::optional<std::string>(outside(r, slot)) : std::nullopt});
      };
      leave(palaces::SLOT_LEFT, true);
      if (right_of(r) != palaces::SLOT_LEFT) leave(right_of(r), true);
      if (sh.pages < 4) leave(palaces::SLOT_RIGHT, false);
      if (right_of(r) != palaces::SLOT_DOWN) leave(palaces::SLOT_DOWN, sh.elevator || sh.floor_hole);
      if (right_of(r) != palaces::SLOT_UP) leave(palaces::SLOT_UP, sh.elevator);
    }

    // The entrance's way out overwritten by any other byte, an exit or not.
    const uint8_t way_out = out.body[at(entrance, palaces::SLOT_LEFT)];
    for (const uint8_t b : {exit_to(normals[0], last_page(normals[0])), uint8_t{0x00}, uint8_t{0xFC}, uint8_t{0xFF}})
      if (b != way_out)
        breaks.push_back({"way out overwritten with " + std::to_string(b),
                          [&, b](qn_util::Bytes& body) { body[at(entrance, palaces::SLOT_LEFT)] = b; },
                          name + ": the entrance's way out of the palace was overwritten"});

    // Exits into a page their room lacks, one past its last, through each kind of slot;
    // the last page itself is fine.
    for (const uint8_t r : shapes) {
      const uint8_t target = r == normals[0] ? normals[1] : normals[0];
      if (shape[target].pages == 4) continue;
      for (const bool past : {true, false}) {
        const uint8_t page = past ? shape[target].pages : last_page(target);
        const auto enter = [&, r, target, page, past](size_t slot) {
          breaks.push_back({"map " + std::to_string(r) + " slot " + std::to_string(slot) + " into page " + std::to_string(page),
                            [&, r, target, page, slot](qn_util::Bytes& b) { b[at(r, slot)] = exit_to(target, page); },
                            slot_text(r, slot) + " enters page " + std::to_string(page) + " of map " +
                                std::to_string(target) + ", which has " + std::to_string(shape[target].pages) +
                                (shape[target].pages == 1 ? " page" : " pages"),
                            past});
        };
        enter(palaces::SLOT_LEFT);
        if (right_of(r) != palaces::SLOT_LEFT) enter(right_of(r));
        if (shape[r].elevator) enter(palaces::SLOT_DOWN);
      }
    }

    // A Chaos palace leads back to the entrance from every room: not from a room that leads
    // nowhere, nor from one whose ways end in a dead end or go round without the entrance.
    if (info.style == "Chaos") {
      ++chaos_palaces;
      const uint8_t x = normals[0], y = normals[1];
      std::vector<uint8_t> stuck = {x, boss};
      stuck.insert(stuck.end(), items.begin(), items.end());
      for (const uint8_t m : stuck)
        breaks.push_back({"map " + std::to_string(m) + " leads nowhere", [&, m](qn_util::Bytes& b) { clear(b, m); },
                          no_way_back(m)});
      breaks.push_back({"maps " + std::to_string(x) + " and " + std::to_string(y) + " lead only to each other",
                        [&, x, y](qn_util::Bytes& b) {
                          from_entrance(b, x);
                          clear(b, x);
                          clear(b, y);
                          b[at(x, palaces::SLOT_LEFT)] = exit_to(y, last_page(y));
                          b[at(y, palaces::SLOT_LEFT)] = exit_to(x, last_page(x));
                        },
                        no_way_back(x)});
      breaks.push_back({"map " + std::to_string(x) + " leads only into a dead end",
                        [&, x, y](qn_util::Bytes& b) {
                          from_entrance(b, x);
                          clear(b, x);
                          clear(b, y);
                          b[at(x, palaces::SLOT_LEFT)] = exit_to(y, last_page(y));
                        },
                        no_way_back(x)});

      // The way back is read as the game reads it: a room whose only exit to the entrance
      // stands in a slot its shape reads leads back; one whose only exit stands in a slot no
      // way out of it reads never does.
      const uint8_t home = exit_to(entrance, last_page(entrance));
      for (const uint8_t r : shapes) {
        if (!palaces::is_exit(home) || !palaces::is_exit(exit_to(r, 0))) continue;  // map 0 page 0 is no exit
        const Shape& sh = shape[r];
        const auto back_via = [&, r](size_t slot, bool read, std::string what) {
          breaks.push_back({"map " + std::to_string(r) + " leads back only through its " + what,
                            [&, r, slot, home](qn_util::Bytes& b) {
                              from_entrance(b, r);
                              clear(b, r);
                              b[at(r, slot)] = home;
                            },
                            no_way_back(r), !read});
        };
        back_via(palaces::SLOT_LEFT, true, "left slot");
        if (right_of(r) != palaces::SLOT_LEFT) back_via(right_of(r), true, "right edge's slot");
        if (sh.pages < 4) {
          back_via(palaces::SLOT_RIGHT, false, "last slot, past its width");
          ++unread_ways_back_past_width;
        }
        if (right_of(r) != palaces::SLOT_DOWN) back_via(palaces::SLOT_DOWN, sh.elevator || sh.floor_hole, "down slot");
        if (right_of(r) != palaces::SLOT_UP) {
          back_via(palaces::SLOT_UP, sh.elevator, "up slot");
          unread_ways_back_vertical += !sh.elevator;
        }
      }
    }

    for (const Break& k : breaks) {
      SCOPED_TRACE(k.what);
      Output broken = out;
      k.apply(broken.body);
      std::vector<std::string> problems;
      qn_rando_testkit::check_palaces(problems, [](std::string_view, bool, uint32_t, uint32_t) {}, *input, f, broken,
                                      state);
      if (!k.reason) {
        EXPECT_EQ(problems, std::vector<std::string>{});
        continue;
      }
      const bool given = std::find(problems.begin(), problems.end(), *k.reason) != problems.end();
      EXPECT_EQ(given, k.refused) << *k.reason << "\n" << ::testing::PrintToString(problems);
    }
  }
  // Every kind of room the rules tell apart was met.
  EXPECT_GE(chaos_palaces, 2u);
  EXPECT_GT(narrow_rooms, 0u);
  EXPECT_GT(flat_rooms, 0u);
  EXPECT_GT(elevators, 0u);
  EXPECT_GT(holes, 0u);
  EXPECT_GT(unread_ways_back_past_width, 0u);
  EXPECT_GT(unread_ways_back_vertical, 0u);
}

}  // namespace
}  // namespace qn_rando
