/*
 * Checks the built-in area tables, starting with the exact order, worlds, sets and member counts
 * of each area and the contiguous flag-bit ranges of the groups. It also checks that room ids stay
 * fixed under any group mask, along with lookups of room ids, entrance slots and links, the
 * towns-set searches, and the debug text of two record types. A group mask enables group g through
 * bit g, as the calls with 1 << 3 and 1 << 5 show.
 */
#include "qn_content/tables.hpp"

#include <gtest/gtest.h>

#include "qn_content/content_areas.hpp"
#include "owned_tables.hpp"

namespace {

using namespace qn_content;

TEST(ContentTables, AreasInTableOrderWithWorldsSetsAndCounts) {
  struct Row {
    uint8_t group;
    const char* name;
    uint8_t world, set;
    size_t rooms, entrances, links, talkers, edits;
  };
  // Each row holds the group, name, world and set, then the counts of rooms, entrances, links,
  // talkers and tile edits. The message count is checked against the talker count.
  const Row want[] = {
      {0, "Test Room", 5, 7, 1, 0, 1, 0, 0},          {0, "Dev Cave", 0, 0, 1, 2, 0, 0, 4},
      {0, "Dev Palace", 3, 5, 2, 0, 1, 0, 0},         {0, "Dev Inn", 1, 4, 2, 1, 1, 5, 0},
      {1, "Vossin Annex", 3, 5, 7, 1, 1, 0, 0},       {2, "Skyward Stair", 5, 7, 2, 1, 0, 0, 0},
      {2, "Ember Run", 0, 0, 1, 1, 0, 0, 0},          {2, "Rubble Maze", 3, 5, 1, 1, 0, 0, 0},
      {2, "Scaddon Pit", 0, 2, 1, 1, 0, 0, 0},        {2, "Crumbling Causeway", 4, 6, 2, 1, 0, 0, 0},
      {3, "Target Gallery", 1, 4, 1, 0, 1, 0, 0},     {3, "Pogo Tower", 2, 4, 1, 0, 1, 0, 0},
      {4, "Lakeside Hollow", 0, 0, 1, 1, 0, 0, 0},    {4, "Sandcrawl Burrow", 0, 2, 2, 1, 0, 0, 0},
      {4, "Reed Grotto", 0, 2, 1, 1, 0, 0, 0},        {4, "Ember Niche", 0, 1, 1, 1, 0, 0, 0},
      {4, "Tidepool Cave", 0, 3, 1, 1, 0, 0, 0},      {4, "Old Barrow", 0, 0, 3, 1, 0, 0, 0},
      {5, "Dark Isle Caves", 0, 2, 4, 2, 0, 0, 9},    {5, "Grimhollow", 2, 4, 5, 1, 0, 7, 0},
      {5, "Thornspire", 4, 6, 10, 1, 0, 0, 0},
  };
  const auto all = all_areas();
  ASSERT_EQ(all.size(), std::size(want));
  for (size_t i = 0; i < all.size(); ++i) {
    const StaticArea& a = *all[i].area;
    const Row& w = want[i];
    EXPECT_EQ(all[i].group->id, w.group) << w.name;
    EXPECT_EQ(a.name, w.name);
    EXPECT_EQ(a.world, w.world) << w.name;
    EXPECT_EQ(a.set, w.set) << w.name;
    EXPECT_EQ(a.rooms.size(), w.rooms) << w.name;
    EXPECT_EQ(a.entrances.size(), w.entrances) << w.name;
    EXPECT_EQ(a.links.size(), w.links) << w.name;
    EXPECT_EQ(a.talkers.size(), w.talkers) << w.name;
    EXPECT_EQ(a.messages.size(), w.talkers) << w.name;
    EXPECT_EQ(a.tile_edits.size(), w.edits) << w.name;
  }
  // The group table's bit ranges are contiguous and end at 139.
  uint16_t next = 0;
  // Each group's flag bits start where the previous group's budget ends. The last bit is 139, so
  // the running end reaches 140.
  for (const GroupInfo& g : GROUPS) {
    EXPECT_EQ(g.first_bit, next) << g.name;
    next = static_cast<uint16_t>(g.first_bit + g.budget);
  }
  EXPECT_EQ(next, 140);
  EXPECT_EQ(GROUPS[0].flag_bit(0), 3);
}

TEST(ContentTables, RoomIdsCountEveryGroupWhateverTheSwitches) {
  EXPECT_EQ(room_count(), 50);
  // These starts follow from the room counts in the table above. Group 0 has 1+1+2+2 = 6 rooms,
  // groups 1 and 2 seven each (6 to 12, 13 to 19), group 3 two, group 4 nine (22 to 30) and group
  // 5 nineteen (31 to 49).
  const uint16_t first_of_group[] = {0, 6, 13, 20, 22, 31};
  const auto every = rooms(all_areas());
  ASSERT_EQ(every.size(), 50u);
  for (uint16_t id = 0; id < 50; ++id) {
    EXPECT_EQ(every[id].id, id);
    const auto r = room(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->room, every[id].room);
    // Only the lower bound of the room's group is checked here.
    EXPECT_GE(id, first_of_group[r->group]);
  }
  // Ids past the last room, including the all-ones value, give no room.
  EXPECT_FALSE(room(50).has_value());
  EXPECT_FALSE(room(0xFFFF).has_value());

  // Only the dark isle enabled: its rooms keep ids 31-49.
  const auto dark = areas(1 << 5);
  const auto dark_rooms = rooms(dark);
  ASSERT_EQ(dark_rooms.size(), 19u);
  EXPECT_EQ(dark_rooms.front().id, 31);
  EXPECT_EQ(dark_rooms.back().id, 49);
  EXPECT_EQ(dark_rooms[4].area->name, "Grimhollow");
  EXPECT_EQ(dark_rooms[4].index, 0);
  EXPECT_TRUE(areas(0).empty());
}

TEST(ContentTables, RoomIdOfAnAreaByIdentityOrByNameAndSet) {
  // Old Barrow is group 4's last area and has three rooms, holding ids 28 to 30. Index 3 is past
  // its rooms.
  const StaticArea& old_barrow = *all_areas()[17].area;
  EXPECT_EQ(content_areas::room_id(old_barrow, 2), 30);
  EXPECT_FALSE(content_areas::room_id(old_barrow, 3).has_value());
  // The copy is a different object but still matches by name and set. Changing the set loses the
  // match.
  StaticArea copy = old_barrow;  // another object: found by name and set
  EXPECT_EQ(content_areas::room_id(copy, 0), 28);
  copy.set = 1;
  EXPECT_FALSE(content_areas::room_id(copy, 0).has_value());
}

TEST(ContentTables, SlotTable) {
  // Lookups use the exact, case-sensitive name and the entrance index. An index past the area's
  // rows, or an area without rows, gives nothing.
  EXPECT_EQ(slot_of("Dark Isle Caves", 1), (SlotRow{2, 0x25}));
  EXPECT_EQ(slot_of("Tidepool Cave", 0), (SlotRow{3, 0x36}));
  EXPECT_FALSE(slot_of("Dev Cave", 0).has_value());
  EXPECT_FALSE(slot_of("Dark Isle Caves", 2).has_value());
  EXPECT_FALSE(slot_of("dark isle caves", 0).has_value());
}

TEST(ContentTables, ZivaLookupNeedsTheWholeKeyAnEnabledGroupAndTheSet) {
  const StaticZiva& z = all_areas()[0].area->links[0];  // the Test Room's
  // The lookup key is group mask, set, map, door flag and index. The Test Room is in group 0 with
  // set 7, so mask 1 alone finds it.
  const auto hit = find_ziva(ALL_GROUPS, 7, z.map, z.door, z.index);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->room_id, 0);
  EXPECT_EQ(hit->page, z.page);
  EXPECT_EQ(find_ziva(1, 7, z.map, z.door, z.index), hit);
  EXPECT_FALSE(find_ziva(ALL_GROUPS, 7, static_cast<uint8_t>(z.map + 1), z.door, z.index).has_value());
  EXPECT_FALSE(find_ziva(ALL_GROUPS, 7, z.map, !z.door, z.index).has_value());
  // The & 3 keeps the changed index within 0 to 3, so the only reason for the miss is the mismatch
  // itself.
  EXPECT_FALSE(find_ziva(ALL_GROUPS, 7, z.map, z.door, static_cast<uint8_t>((z.index + 1) & 3)).has_value());
  EXPECT_FALSE(find_ziva(ALL_GROUPS & ~1, 7, z.map, z.door, z.index).has_value());
  EXPECT_FALSE(find_ziva(ALL_GROUPS, 6, z.map, z.door, z.index).has_value());

  // The towns set's searches follow the switches too.
  EXPECT_TRUE(has_town_area(1 << 3));
  EXPECT_TRUE(has_town_door_ziva(1 << 3));
  // Group 3's areas carry no talkers, so with only that group enabled the talker search finds
  // nothing. With every group enabled, it returns Dev Inn, the first match in table order.
  EXPECT_EQ(first_town_area_with_talkers(1 << 3), nullptr);
  ASSERT_NE(first_town_area_with_talkers(ALL_GROUPS), nullptr);
  EXPECT_EQ(first_town_area_with_talkers(ALL_GROUPS)->name, "Dev Inn");
  EXPECT_EQ(first_town_area_with_talkers(1 << 5)->name, "Grimhollow");
  EXPECT_FALSE(has_town_area((1 << 1) | (1 << 2) | (1 << 4)));
}

TEST(ContentTables, DebugForms) {
  // The text lists the fields in the same order the brace initializers fill them.
  EXPECT_EQ(debug(CompiledEntrance{0, 21, 9, 1, 0, 0, 0}),
            "CompiledEntrance { region: 0, row: 21, col: 9, tile: 1, target: 0, room: 0, page: 0 }");
  EXPECT_EQ(debug(StaticZiva{1, false, 0, 0, 0}), "StaticZiva { map: 1, door: false, index: 0, room: 0, page: 0 }");
  EXPECT_EQ(debug(StaticZiva{62, true, 3, 200, 2}), "StaticZiva { map: 62, door: true, index: 3, room: 200, page: 2 }");
}

}  // namespace
