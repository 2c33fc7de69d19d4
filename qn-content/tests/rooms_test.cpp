// Every shipped room and area against the rules the content is written to: both side-view
// readers agree and the randomizer's writer gives back the same bytes, items stand in free
// cells, the wiring reaches every room and leads out, townspeople match their talker
// records, and messages fit their lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "qn_content/content_areas.hpp"
#include "qn_content/sideview.hpp"
#include "qn_content/tables.hpp"
#include "qn_rando/sideview.hpp"

namespace {

using namespace qn_content;
using qn_util::Bytes;

uint8_t pages_of(const StaticRoom& r) { return static_cast<uint8_t>(((r.sideview[1] >> 5) & 3) + 1); }

TEST(ContentRooms, BothReadersAgreeAndTheRandomizerWriterGivesBackTheBytes) {
  for (const RoomRef& r : rooms(all_areas())) {
    SCOPED_TRACE(std::string(r.area->name) + " room " + std::to_string(r.index));
    auto ours = sideview::Sideview::parse_with_offsets(r.room->sideview);
    auto ref = qn_rando::sideview::Sideview::parse_with_offsets(r.room->sideview);
    ASSERT_TRUE(ours.ok()) << ours.error().message();
    ASSERT_TRUE(ref.ok()) << ref.error().message();
    ASSERT_EQ(ours->commands.size(), ref->sideview.commands.size());
    for (size_t i = 0; i < ours->commands.size(); ++i) {
      const auto& a = ours->commands[i];
      const auto& b = ref->sideview.commands[i];
      EXPECT_EQ(std::tie(a.param, a.column, a.row, a.object), std::tie(b.param, b.column, b.row, b.object));
      EXPECT_EQ(a.has_param != 0, b.has_param);
    }
    EXPECT_EQ(ours->offsets, ref->offsets);
    auto written = ref->sideview.encode();
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, Bytes(r.room->sideview.begin(), r.room->sideview.end()));
  }
}

TEST(ContentRooms, ItemsStandInFreeCells) {
  // An assumption, not a fact of the game: its floor patterns are unknown here, so every
  // pattern is taken as bare ground (only the bottom row solid) and only the rooms' own
  // objects fill the grid.
  const std::array<uint8_t, 32> ground_only{};
  for (const RoomRef& r : rooms(all_areas())) {
    SCOPED_TRACE(std::string(r.area->name) + " room " + std::to_string(r.index));
    auto sv = qn_rando::sideview::Sideview::parse_with_offsets(r.room->sideview);
    ASSERT_TRUE(sv.ok());
    const uint8_t set = r.area->set;
    const uint8_t object_set = set == 5 || set == 6 ? 0 : set == 7 ? 1 : 2;
    const auto grid = sv->sideview.grid(object_set, ground_only);
    for (const auto& item : grid.items) {
      ASSERT_LT(item.column, grid.width);
      ASSERT_LT(item.row, 12);
      const uint8_t cell = grid.at(item.row, item.column);
      EXPECT_TRUE(cell == qn_rando::sideview::Grid::OPEN || cell == qn_rando::sideview::Grid::PASSABLE)
          << "item at column " << int(item.column) << " row " << int(item.row) << " in cell " << int(cell);
    }
  }
}

// Item bytes by group: point bags and jars anywhere items are asked for, container pieces
// only in the hidden caves.
TEST(ContentRooms, ItemsWhereTheAreasAskForThem) {
  const std::set<uint8_t> bags_and_jars = {10, 11, 12, 13, 16, 17};
  std::map<uint8_t, int> pieces;
  for (const RoomRef& r : rooms(all_areas())) {
    SCOPED_TRACE(std::string(r.area->name) + " room " + std::to_string(r.index));
    auto sv = sideview::Sideview::parse(r.room->sideview);
    ASSERT_TRUE(sv.ok());
    std::vector<uint8_t> items;
    for (const auto& c : sv->commands)
      if (c.has_param) items.push_back(c.param);
    const bool town = r.area->set == TOWNS_SET;
    if (town) {
      EXPECT_TRUE(items.empty());
    }
    if (r.group == 2) {
      EXPECT_EQ(items.size(), 1u) << "one reward per challenge room";
    }
    if (r.area->name == "Test Room") {
      EXPECT_EQ(items, (std::vector<uint8_t>{13}));
    }
    for (uint8_t i : items) {
      if (r.group == 4 && (i == 19 || i == 20)) {
        ++pieces[i];
      } else {
        EXPECT_TRUE(bags_and_jars.count(i)) << "item " << int(i);
      }
    }
  }
  EXPECT_EQ(pieces[19], 4);
  EXPECT_EQ(pieces[20], 4);
}

TEST(ContentRooms, PageCounts) {
  for (const RoomRef& r : rooms(all_areas())) {
    const uint8_t want = r.area->name == "Target Gallery" ? 2 : r.area->name == "Pogo Tower" ? 3 : 1;
    EXPECT_EQ(pages_of(*r.room), want) << r.area->name;
  }
}

// Every room is reached from the rooms the area's entrances and links enter, and every area
// leads out: to the overworld, or back onto the map its link comes from.
TEST(ContentRooms, WiringReachesEveryRoomAndLeadsOut) {
  for (const AreaRef& ref : all_areas()) {
    const StaticArea& a = *ref.area;
    SCOPED_TRACE(std::string(a.name));
    std::vector<uint8_t> todo;
    for (const auto& e : a.entrances) todo.push_back(e.room);
    for (const auto& z : a.links) todo.push_back(z.room);
    ASSERT_FALSE(todo.empty());
    std::set<uint8_t> seen;
    bool out = false;
    std::set<uint8_t> link_maps;
    for (const auto& z : a.links) link_maps.insert(z.map);
    // The one area whose description says where it leads on: the Test Room goes on to map 2.
    if (a.name == "Test Room") link_maps.insert(2);
    while (!todo.empty()) {
      const uint8_t i = todo.back();
      todo.pop_back();
      if (!seen.insert(i).second) continue;
      const StaticRoom& r = a.rooms[i];
      std::vector<RoomExit> targets(r.exits.begin(), r.exits.end());
      for (const auto& d : r.doorways)
        if (d) targets.push_back(*d);
      for (const RoomExit& e : targets) {
        if (e.is_room()) {
          EXPECT_LT(e.page, pages_of(a.rooms[e.room]));
          todo.push_back(e.room);
        } else if (e.code >= 252 || link_maps.count(e.code >> 2)) {
          out = true;
        } else {
          ADD_FAILURE() << "raw exit " << int(e.code) << " leads neither out nor back";
        }
      }
    }
    EXPECT_EQ(seen.size(), a.rooms.size());
    EXPECT_TRUE(out);
    // Links into towns are doorways; links elsewhere take over a screen-edge exit.
    for (const auto& z : a.links) EXPECT_EQ(z.door, a.set == TOWNS_SET);
    for (const auto& e : a.entrances) EXPECT_LT(e.page, pages_of(a.rooms[e.room]));
  }
  // The Test Room sits between Gilded Palace maps 1 and 2: back to map 1 on the left, on to
  // map 2 on the right.
  const StaticArea& test = *all_areas()[0].area;
  EXPECT_EQ(test.links[0].map, 1);
  EXPECT_EQ(test.rooms[0].exits[0], RoomExit::raw(1 << 2));
  EXPECT_EQ(test.rooms[0].exits[1], RoomExit::raw(2 << 2));
}

TEST(ContentRooms, RawBytesFollowTheExitsAndTheRoomsOwnMaps) {
  for (const AreaRef& ref : all_areas()) {
    const StaticArea& a = *ref.area;
    std::set<uint8_t> maps;
    for (const StaticRoom& r : a.rooms) maps.insert(r.map);
    EXPECT_EQ(maps.size(), a.rooms.size()) << a.name;
    for (const StaticRoom& r : a.rooms)
      for (size_t s = 0; s < 4; ++s) {
        const RoomExit& e = r.exits[s];
        EXPECT_EQ(r.raw_exits[s], e.is_room() ? (a.rooms[e.room].map << 2 | e.page) : e.code) << a.name;
        const auto& d = r.doorways[s];
        EXPECT_EQ(r.raw_doors[s], !d ? NO_DOOR : d->is_room() ? (a.rooms[d->room].map << 2 | d->page) : d->code);
      }
  }
  std::vector<uint8_t> spire;
  for (const StaticRoom& r : all_areas()[20].area->rooms) spire.push_back(r.map);
  EXPECT_EQ(spire, (std::vector<uint8_t>{0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E}));
  EXPECT_EQ(all_areas()[0].area->rooms[0].map, 0x3C);
}

// Enemy types: bouncers (type 6) in the minigames, townspeople (15-24) in the town rooms,
// one per talker record at the place its person number gives, and elsewhere types the
// world's enemy table names.
TEST(ContentRooms, EnemyListsAndTalkers) {
  const std::map<uint8_t, std::set<uint8_t>> named = {
      {0, {3, 4, 5, 6, 7, 20, 21, 26, 27}}, {3, {3, 4, 12, 24, 28}}, {4, {3, 4, 12, 24, 30}}, {5, {3, 4, 22, 24}}};
  for (const RoomRef& r : rooms(all_areas())) {
    SCOPED_TRACE(std::string(r.area->name) + " room " + std::to_string(r.index));
    const ByteSpan en = r.room->enemies;
    std::vector<uint8_t> types;
    for (size_t i = 1; i + 1 < en.size(); i += 2) types.push_back(en[i + 1] & 0x3F);
    if (r.group == 3) {
      for (uint8_t t : types) EXPECT_EQ(t, 6);
      continue;
    }
    if (r.area->set == TOWNS_SET) {
      std::set<uint8_t> persons;
      for (const TalkerRecord& t : r.area->talkers)
        if (t.room == r.index) {
          EXPECT_TRUE(persons.insert(t.person).second);
          EXPECT_LT(t.message, r.area->messages.size());
        }
      ASSERT_EQ(persons.size(), types.size());
      for (size_t p = 0; p < types.size(); ++p) {
        EXPECT_TRUE(persons.count(static_cast<uint8_t>(p)));
        EXPECT_GE(types[p], 15);
        EXPECT_LE(types[p], 24);
      }
      continue;
    }
    for (uint8_t t : types) EXPECT_TRUE(named.at(r.room->world).count(t)) << "type " << int(t);
  }
  // The tower's list holds one bouncer per spot, in spot order.
  const ByteSpan tower = all_areas()[11].area->rooms[0].enemies;
  const std::pair<int, int> spots[] = {{4, 9}, {6, 7}, {8, 5}, {18, 9}, {16, 7}, {14, 5}, {32, 9}, {34, 7}, {36, 5}};
  ASSERT_EQ(tower.size(), 19u);
  for (size_t s = 0; s < 9; ++s) {
    const int column = (tower[2 + 2 * s] >> 6) * 16 + (tower[1 + 2 * s] & 15);
    const int row = ((tower[1 + 2 * s] >> 4) & 7) + 2;
    EXPECT_EQ(std::make_pair(column, row), spots[s]) << "spot " << s;
  }
}

TEST(ContentRooms, MessagesFitTheirLengthsAndTheDialogBox) {
  for (const AreaRef& ref : all_areas()) {
    const StaticArea& a = *ref.area;
    const auto [low, high] = a.name == "Dev Inn" ? std::pair{19u, 29u} : std::pair{37u, 46u};
    for (const ByteSpan& m : a.messages) {
      EXPECT_GE(m.size(), low) << a.name;
      EXPECT_LE(m.size(), high) << a.name;
      ASSERT_EQ(m.back(), 0xFF);
      EXPECT_EQ(std::count(m.begin(), m.end(), 0xFF), 1);
      // Four lines of at most eleven glyphs.
      size_t line = 0, lines = 1;
      for (size_t i = 0; i + 1 < m.size(); ++i) {
        if (m[i] == 0xFD) {
          ++lines, line = 0;
        } else {
          EXPECT_LE(++line, 11u) << a.name;
        }
      }
      EXPECT_LE(lines, 4u) << a.name;
    }
  }
}

// Entrances take the region of their slot-table row; the lower world's areas stay in the
// region of their own side-view set.
TEST(ContentRooms, EntrancesAreInTheirRegions) {
  for (const AreaRef& ref : all_areas()) {
    const StaticArea& a = *ref.area;
    for (size_t i = 0; i < a.entrances.size(); ++i) {
      const CompiledEntrance& e = a.entrances[i];
      if (const auto slot = slot_of(a.name, static_cast<uint8_t>(i))) {
        EXPECT_EQ(e.region, slot->region) << a.name;
      }
      if (a.world == 0) {
        EXPECT_EQ(e.region, a.set) << a.name;
      }
      EXPECT_LT(e.region, 4) << a.name;
      EXPECT_LT(e.col, 64) << a.name;
      EXPECT_LT(e.tile, 4) << a.name;
    }
    for (const TileEdit& t : a.tile_edits) EXPECT_LT(t.region, 4) << a.name;
  }
}

}  // namespace
