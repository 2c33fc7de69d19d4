// The overworld plan over synthetic PRGs and small area tables of the tests' own: slot
// choice, location bytes, world-entry values and the map base.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "qn_content/tables.hpp"
#include "qn_core/enh/content_opts.hpp"
#include "qn_core/enh/content_overworld_plan.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/content_engine.hpp"

namespace qn_core::enh::content_overworld {
namespace {

using content::ContentOpts;
using game::Game;
using qn_content::CompiledEntrance;
using qn_content::StaticArea;
using qn_content::StaticRoom;
using qn_content::TileEdit;
namespace engine = qn_testkit::content_engine;

// Side-views of one to four pages: bits 5-6 of byte 1 hold the page count - 1.
constexpr uint8_t SV[4][4] = {{4, 0x00, 0, 0}, {4, 0x20, 0, 0}, {4, 0x40, 0, 0}, {4, 0x60, 0, 0}};

// Area tables the test writes; every area's rooms have `pages` pages.
struct Tables {
  std::deque<std::vector<StaticRoom>> rooms;
  std::deque<std::vector<CompiledEntrance>> entrances;
  std::deque<std::vector<TileEdit>> edits;
  std::array<std::vector<StaticArea>, qn_content::GROUP_COUNT> groups;

  void add(uint8_t group, std::string_view name, uint8_t world, uint8_t set, std::vector<CompiledEntrance> e,
           std::vector<TileEdit> t = {}, uint8_t room_count = 4, uint8_t pages = 1) {
    auto& rs = rooms.emplace_back(room_count);
    for (StaticRoom& r : rs) {
      r.sideview = SV[pages - 1];
      r.world = world;
    }
    StaticArea a{};
    a.name = name;
    a.rooms = rs;
    a.entrances = entrances.emplace_back(std::move(e));
    a.tile_edits = edits.emplace_back(std::move(t));
    a.world = world;
    a.set = set;
    groups[group].push_back(a);
  }
  qn_content::TableSet view() const {
    qn_content::TableSet t;
    for (size_t g = 0; g < qn_content::GROUP_COUNT; ++g) t.groups[g] = groups[g];
    return t;
  }
};

ContentOpts all_on() { return {true, true, true, true, true, true, true}; }

// The content engine's cartridge (location tables zero) with its plantings; every set hosts.
std::unique_ptr<Game> game_with(const std::function<void(qn_testkit::SyntheticCart&)>& plant = {},
                                const ContentOpts& opts = all_on()) {
  auto c = engine::cart();
  if (plant) plant(c);
  auto g = c.game();
  for (uint8_t s = 0; s < qn_content::SET_COUNT; ++s) g->hooks->content.hosts[s] = {1, qn_content::SIDEVIEW_SETS[s].host_map};
  g->enh->content = opts;
  return g;
}

CompiledEntrance at(uint8_t region, uint8_t room = 0, uint8_t page = 0, uint8_t row = 10, uint8_t col = 5, uint8_t tile = 0) {
  return {region, row, col, tile, 0, room, page};
}

std::vector<unsigned> slots(const Plan& p) {
  std::vector<unsigned> out;
  for (const Placement& x : p.placements) out.push_back(x.slot);
  return out;
}

TEST(ContentOverworldPlan, FixedSlotsAndRunsOfFreeSlots) {
  const auto taken_21 = [](qn_testkit::SyntheticCart& c) { c.code_in_bank(1, 0x861F + 0x21, {0x80}); };
  struct Case {
    const char* what;
    const char* name;  // "Ember Run" has the fixed slot $21 of region 0
    uint8_t world, set;
    std::vector<CompiledEntrance> entrances;
    std::function<void(qn_testkit::SyntheticCart&)> plant;
    std::vector<unsigned> want;
  };
  const Case cases[] = {
      {"fixed slot", "Ember Run", 0, 0, {at(0)}, {}, {0x21}},
      {"fixed slot taken: the lowest open run", "Ember Run", 0, 0, {at(0)}, taken_21, {0x24}},
      {"fixed slot taken, world 2: the highest open run", "Ember Run", 2, 4, {at(0)}, taken_21, {0x3D}},
      {"no fixed slot: the first open run", "Nowhere", 0, 0, {at(0), at(0)}, {}, {0x24, 0x25}},
      {"world 1 takes the last run that fits", "Nowhere", 1, 4, {at(0), at(0), at(0)}, {}, {0x3B, 0x3C, 0x3D}},
      // $26 and $27 are open but $28-$36 are not candidates: three in a row start at $39.
      {"a run needs consecutive slots", "Nowhere", 0, 0, {at(0), at(0), at(0)},
       [](qn_testkit::SyntheticCart& c) { c.code_in_bank(1, 0x861F + 0x25, {1}); }, {0x39, 0x3A, 0x3B}},
      {"both fixed slots of a two-entrance area", "Dark Isle Caves", 0, 2, {at(2), at(2)}, {}, {0x24, 0x25}},
      {"five entrances in one region: none placed there", "Nowhere", 1, 4,
       {at(0), at(0), at(0), at(0), at(0), at(2)}, {}, {0x3D}},
      {"a lower-world area outside its own region", "Nowhere", 0, 0, {at(2), at(0)}, {}, {0x24}},
  };
  for (const Case& c : cases) {
    Tables t;
    t.add(0, c.name, c.world, c.set, c.entrances);
    const auto g = game_with(c.plant);
    EXPECT_EQ(slots(plan(*g, all_on(), t.view())), c.want) << c.what;
  }
}

TEST(ContentOverworldPlan, AGroupSwitchedOffKeepsTheOtherAreasSlots) {
  Tables t;
  t.add(0, "A", 0, 0, {at(0)}, {{0, 1, 2, 3}});
  t.add(1, "B", 0, 0, {at(0), at(0)}, {{0, 4, 5, 0x16}});
  t.add(2, "C", 0, 0, {at(0)});
  ContentOpts off = all_on();
  off.vossin_annex = false;  // group 1
  const auto g = game_with({}, off);
  const Plan on = plan(*game_with(), all_on(), t.view());
  const Plan without = plan(*g, off, t.view());
  EXPECT_EQ(slots(on), (std::vector<unsigned>{0x24, 0x25, 0x26, 0x27}));
  EXPECT_EQ(slots(without), (std::vector<unsigned>{0x24, 0x27}));
  // Only the enabled area's edits, tile kept to its low nibble.
  EXPECT_EQ(without.tile_edits, (std::vector<MapTileEdit>{{0, 1, 2, 3}}));
  EXPECT_EQ(on.tile_edits, (std::vector<MapTileEdit>{{0, 1, 2, 3}, {0, 4, 5, 6}}));
  // Without the master switch nothing is placed, and the slots are the same.
  EXPECT_TRUE(plan(*g, ContentOpts{}, t.view()).empty());
}

TEST(ContentOverworldPlan, AnEntranceWithoutItsRoomLeavesAGap) {
  Tables t;
  // Entrance 1 names room 7 of a two-room area.
  t.add(0, "Gap", 0, 0, {at(0, 0), at(0, 7), at(0, 1)}, {{0, 9, 9, 1}}, 2);
  // A set without a host: the rooms exist, the entrances lead nowhere; the run stays taken
  // and the area's edits are left out with its placements.
  t.add(0, "Hostless", 0, 0, {at(0)}, {{0, 8, 8, 1}});
  const auto g = game_with();
  Plan p = plan(*g, all_on(), t.view());
  EXPECT_EQ(slots(p), (std::vector<unsigned>{0x24, 0x26, 0x27}));
  ASSERT_EQ(p.placements.size(), 3u);
  EXPECT_EQ(p.placements[1].location[1] >> 6, 2);  // its place within the run

  g->hooks->content.hosts[0] = {};
  p = plan(*g, all_on(), t.view());
  EXPECT_TRUE(p.placements.empty());
  EXPECT_TRUE(p.tile_edits.empty());
  // An area without entrances keeps its edits whatever happens to placements.
  Tables edits_only;
  edits_only.add(0, "Edits", 0, 0, {}, {{2, 3, 4, 5}, {4, 1, 1, 1}});
  EXPECT_EQ(plan(*g, all_on(), edits_only.view()).tile_edits, (std::vector<MapTileEdit>{{2, 3, 4, 5}}));
}

TEST(ContentOverworldPlan, IslandSlotsAreFreeWhereTheTwoBanksAgree) {
  const std::vector<uint8_t> list = {0x25, 0x26};
  auto g = game_with([](qn_testkit::SyntheticCart& c) { c.code_in_bank(1, 0xA0FC + 126 + 0x25, {7}); });
  EXPECT_EQ(free_slots(*g, 1, list), (std::vector<uint8_t>{0x26}));
  EXPECT_EQ(free_slots(*g, 3, list), (std::vector<uint8_t>{0x26}));
  // The same non-zero entry in both banks is no slot of either island's own.
  g = game_with([](qn_testkit::SyntheticCart& c) {
    c.code_in_bank(1, 0xA0FC + 126 + 0x25, {7});
    c.code_in_bank(2, 0xA0FC + 126 + 0x25, {7});
  });
  EXPECT_EQ(free_slots(*g, 1, list), list);
  EXPECT_EQ(free_slots(*g, 3, list), list);
  // The mainland regions need four zero bytes.
  g = game_with([](qn_testkit::SyntheticCart& c) { c.code_in_bank(2, 0x861F + 189 + 0x26, {1}); });
  EXPECT_EQ(free_slots(*g, 0, list), list);
  EXPECT_EQ(free_slots(*g, 2, list), (std::vector<uint8_t>{0x25}));
}

TEST(ContentOverworldPlan, TheMapBaseIsKeptOnlyInsideThePaintWindow) {
  struct Case {
    std::vector<uint8_t> code;
    std::optional<uint16_t> want;
  };
  const Case cases[] = {
      {{0xA9, 0x00, 0x85, 0x0E, 0xA9, 0x62, 0x85, 0x0F}, 0x6200},
      {{0xA9, 0x7F, 0x85, 0x0E, 0xA9, 0x7E, 0x85, 0x0F}, 0x7E7F},
      {{0xA9, 0xFF, 0x85, 0x0E, 0xA9, 0x61, 0x85, 0x0F}, std::nullopt},
      {{0xA9, 0x80, 0x85, 0x0E, 0xA9, 0x7E, 0x85, 0x0F}, std::nullopt},
      {{0xA9, 0x00, 0x85, 0x0E, 0xA9, 0x70, 0x85, 0x10}, std::nullopt},  // another zero-page cell
      {{0xA9, 0x00, 0x85, 0x0E, 0xAD, 0x70, 0x85, 0x0F}, std::nullopt},  // not an immediate load
  };
  for (const Case& c : cases) {
    const auto g = game_with([&](qn_testkit::SyntheticCart& cart) { cart.prg(MAP_BASE_SITE, c.code); });
    EXPECT_EQ(map_base(*g), c.want) << qn_util::hex_lower(c.code[5], 2) << qn_util::hex_lower(c.code[1], 2);
    EXPECT_EQ(plan(*g, all_on()).map_base, c.want);
  }
}

TEST(ContentOverworldPlan, LocationBytes) {
  struct Case {
    const char* what;
    uint8_t world, set, region, row, col, page, pages;
    std::array<uint8_t, 4> want;
  };
  const Case cases[] = {
      // World 0: bit 7 of byte 0 clear (the region's own set), byte 3 zero.
      {"lower world", 0, 0, 0, 40, 20, 0, 1, {0x46, 0x14, 0x1C, 0x00}},
      {"row wraps at 128", 0, 0, 0, 100, 70, 0, 1, {0x02, 0x06, 0x1C, 0x00}},
      {"a town from the Mist Isle: region 3 written as 1", 1, 4, 3, 16, 36, 1, 2, {0xAE, 0x24, 0x7E, 0x25}},
      {"last of three pages", 3, 5, 2, 0, 0, 2, 3, {0x9E, 0x00, 0xBF, 0x2E}},
      {"middle of three pages", 3, 5, 2, 0, 0, 1, 3, {0x9E, 0x00, 0x7F, 0x0E}},
      {"second of two pages in world 0", 0, 2, 2, 0, 0, 1, 2, {0x1E, 0x00, 0x5C, 0x20}},
      {"page 3 of four", 5, 7, 0, 0, 0, 3, 4, {0x9E, 0x00, 0xFC, 0x14}},
  };
  for (const Case& c : cases) {
    Tables t;
    t.add(0, "Nowhere", c.world, c.set, {at(c.region, 0, c.page, c.row, c.col)}, {}, 1, c.pages);
    const auto g = game_with();
    const Plan p = plan(*g, all_on(), t.view());
    ASSERT_EQ(p.placements.size(), 1u) << c.what;
    EXPECT_EQ(p.placements[0].location, c.want) << c.what;
    EXPECT_EQ(p.placements[0].world_entry, c.world != 0) << c.what;
  }
}

TEST(ContentOverworldPlan, PaintedTilesByKind) {
  Tables t;
  t.add(0, "Kinds", 0, 0, {at(0, 0, 0, 1, 1, 0), at(0, 0, 0, 1, 2, 1), at(0, 0, 0, 1, 3, 2), at(0, 0, 0, 1, 4, 3)});
  const auto g = game_with();
  const Plan p = plan(*g, all_on(), t.view());
  ASSERT_EQ(p.placements.size(), 4u);
  const std::pair<bool, uint8_t> want[] = {{true, 1}, {true, 0}, {true, 2}, {false, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p.placements[i].paint, want[i].first) << i;
    EXPECT_EQ(p.placements[i].map_tile, want[i].second) << i;
  }
}

TEST(ContentOverworldPlan, WorldEntryValues) {
  // Region `region`'s table with slot `slot` set to byte 0 `b0` and byte 3 `b3`.
  struct Entry {
    uint8_t slot, b0, b3;
  };
  struct Case {
    const char* what;
    uint8_t region, world;
    std::vector<Entry> entries;
    uint8_t index, slot;
  };
  const Case cases[] = {
      {"none, world 1", 0, 1, {}, 0, 0},
      {"none, world 2", 0, 2, {}, 4, 0},
      {"below the slot range", 0, 1, {{0x30, 0x80, 1 << 2}}, 2, 0},
      {"below the slot range, region 2", 2, 1, {{0x30, 0x80, 1 << 2}}, 6, 0},
      {"in both ranges", 0, 3, {{0x35, 0x80, 3 << 2}}, 4, 1},
      {"bit 7 clear does not enter", 0, 3, {{0x35, 0x00, 3 << 2}}, 0, 0},
      {"the first wins", 1, 4, {{0x2D, 0x80, 4 << 2}, {0x3C, 0x80, 4 << 2}}, 4, 8},
      {"slot $3D", 0, 5, {{0x3D, 0x80, 5 << 2}}, 8, 9},
      {"slot $3D, region 3", 3, 5, {{0x3D, 0x80, 5 << 2}}, 12, 9},
      {"slot $3D into another world", 0, 2, {{0x3D, 0x80, 4 << 2}}, 4, 0},
      {"slot $3D without bit 7", 0, 5, {{0x3D, 0x00, 5 << 2}}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto g = game_with([&](qn_testkit::SyntheticCart& cart) {
      const RegionTable& t = REGION_TABLES[c.region];
      for (const Entry& e : c.entries) {
        cart.code_in_bank(t.bank, static_cast<uint16_t>(t.addr + e.slot), {e.b0});
        cart.code_in_bank(t.bank, static_cast<uint16_t>(t.addr + 189 + e.slot), {e.b3});
        // The islands' other bank alike, so the slots stay what they are.
        if (c.region == 1 || c.region == 3) {
          cart.code_in_bank(3 - t.bank, static_cast<uint16_t>(t.addr + e.slot), {e.b0});
          cart.code_in_bank(3 - t.bank, static_cast<uint16_t>(t.addr + 189 + e.slot), {e.b3});
        }
      }
    });
    EXPECT_EQ(world_entry_index(*g, c.region, c.world), c.index) << c.what;
    EXPECT_EQ(world_slot(*g, c.region, c.world), c.slot) << c.what;
  }
  // A placement carries them.
  Tables t;
  t.add(0, "Town", 2, 4, {at(0)});
  const auto g = game_with();
  const Plan p = plan(*g, all_on(), t.view());
  ASSERT_EQ(p.placements.size(), 1u);
  EXPECT_EQ(p.placements[0].world_entry_index, 4);
  EXPECT_EQ(p.placements[0].world_slot, 0);
}

}  // namespace
}  // namespace qn_core::enh::content_overworld
