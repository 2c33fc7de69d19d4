// Item rooms and item-count clouds, each case replayed draw by draw on a copy of the stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qn_rando/palaces/item_rooms.hpp"
#include "qn_rando/palaces/write.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/sideview.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::palaces {
namespace {

// Both the synthetic body and the image read from it are function statics, built on the first call
// and shared by every test in this file; tests that write to the image take a clone of it first.
const rom::Rom& image() {
  static const qn_rando_testkit::SyntheticVanilla v;
  static const rom::Rom r = *rom::Rom::from_body(v.body());
  return r;
}
// The room pool is read once from the shared image; a test that changes rooms works on a copy, as
// `without` below does.
const VanillaPool& pool() {
  static const VanillaPool p = *VanillaPool::read(image());
  return p;
}

// The flags run left, right, up, then two more directions; SIDES sets both left and right, so it
// counts as two exits.
constexpr DirFlags LEFT = {true, false, false, false, false};
constexpr DirFlags RIGHT = {false, true, false, false, false};
constexpr DirFlags UP = {false, false, true, false, false};
constexpr DirFlags SIDES = {true, true, false, false, false};

// Builds a room whose side view pointer and connection record both come from its map number, so
// tests can tell rooms apart and see which slots a conversion keeps: map 20 gives pointer 0x9014
// and connections {20, 0xFE, 0xFE, 20}.
Room shaped(Group g, uint8_t map, Role role, DirFlags exits, std::optional<uint8_t> landing = std::nullopt) {
  Room r;
  r.group = g;
  r.map = map;
  r.role = role;
  r.exits = exits;
  r.landing = landing;
  r.sideview_ptr = static_cast<uint16_t>(0x9000 + map);
  r.connections = {map, 0xFE, 0xFE, map};
  return r;
}

// A placed room with default links and position and no side view bytes of its own.
Placed placed(const Room& r) {
  Placed p;
  p.room = r;
  return p;
}

// Returns the parameter of the first command that carries one, or 0 when none does; a parse
// failure is recorded as a test failure rather than stopping the test.
uint8_t first_item_of(const qn_util::Bytes& bytes) {
  const auto parsed = sideview::Sideview::parse_with_offsets(bytes);
  EXPECT_TRUE(parsed.ok());
  for (const sideview::Command& c : parsed->sideview.commands)
    if (c.has_param) return c.param;
  return 0;
}

// In the synthetic pool each of palaces 1 to 6 gives one source, in palace order. Clearing palace
// 3's item room leaves five, and the third then comes from palace 4, so a palace without an item
// room is skipped rather than leaving a gap.
TEST(PalaceItemRooms, SourcesAreEachPalacesFirstItemRoom) {
  const std::vector<Room> sources = item_room_sources(pool());
  ASSERT_EQ(sources.size(), 6u);
  for (uint8_t p = 1; p <= 6; ++p) {
    EXPECT_EQ(sources[p - 1u].palace, p);
    EXPECT_EQ(sources[p - 1u].role, Role::Item);
    EXPECT_EQ(sources[p - 1u].map, *ITEM_MAPS[p - 1u]);
  }
  VanillaPool without = pool();
  for (const RoomKey& k : without.palaces[2]) without.rooms[k].role = Role::Normal;
  const std::vector<Room> five = item_room_sources(without);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[2].palace, 4);
}

// A replacement must be a Normal room with the same exits, no landing and not of the Gilded
// Palace's group; each room in `never` breaks exactly one of these and must never be chosen.
TEST(PalaceItemRooms, NoneWantedTurnsItemRoomsIntoPlainRoomsOfTheSameShape) {
  const Room a1 = shaped(Group::A, 1, Role::Normal, SIDES);
  const Room b4 = shaped(Group::B, 4, Role::Normal, SIDES);
  const std::vector<Room> never = {
      shaped(Group::A, 2, Role::Normal, SIDES, 1),  // has a landing
      shaped(Group::A, 3, Role::Normal, LEFT),      // other exits
      shaped(Group::B, 5, Role::Item, SIDES),       // not a plain room
      shaped(Group::Gp, 6, Role::Normal, SIDES),    // the Gilded Palace's
  };
  struct Row {
    const char* what;
    std::vector<Room> candidates;
  };
  for (const Row& row : std::vector<Row>{{"two candidates, one draw", {a1, b4}},
                                         {"one candidate, no draw", {b4}},
                                         {"none: the item room stays", {}}}) {
    VanillaPool vp;
    for (const Room& r : never) vp.rooms[{r.group, r.map}] = r;
    for (const Room& r : row.candidates) vp.rooms[{r.group, r.map}] = r;

    Layout l;
    l.palace = 1;
    l.rooms = {placed(shaped(Group::A, 0, Role::Entrance, RIGHT)), placed(shaped(Group::A, 8, Role::Item, SIDES))};
    l.rooms[1].room.connections = {0x11, 0x22, 0x33, 0x44};
    // `replay` copies the stream before the call. Repeating the expected draws on it and comparing
    // states checks that the call made exactly those draws and nothing more.
    rng::Rng r = rng::Rng::from_seed(4), replay = r;
    ASSERT_TRUE(adjust_item_rooms(image(), l, 0, {}, vp, r).ok());

    const Room* want = row.candidates.empty() ? nullptr : &row.candidates[0];
    // One index draw picks among two or more candidates; a single candidate is taken without a
    // draw, and with none the item room is left as it is.
    if (row.candidates.size() > 1) want = &row.candidates[replay.index(row.candidates.size())];
    EXPECT_EQ(r.state(), replay.state()) << row.what;
    const Room& got = l.rooms[1].room;
    if (!want) {
      EXPECT_EQ(got.role, Role::Item) << row.what;
      continue;
    }
    Room expected = *want;
    // The replaced room's record, less the vertical targets no way out of its shape reads.
    expected.connections = {0x11, NO_EXIT, NO_EXIT, 0x44};
    EXPECT_EQ(got, expected) << row.what;
  }
}

// The source list is {both, left, right}. The first has two exits and so never fits a dead end,
// which makes every test that uses this fixture pass over an unusable source.
struct AddFixture {
  std::vector<Room> sources;
  Room src_left, src_right;
};

// Real item rooms (their side views hold an item) reshaped: one with only a left exit, one
// with only a right exit, one with both (never usable).
AddFixture add_fixture() {
  // src_left comes from palace 1's item room and src_right from palace 2's. Their landings are
  // cleared because a converted room keeps the landing of the dead end it replaces.
  const std::vector<Room> real = item_room_sources(pool());
  AddFixture f;
  f.src_left = real[0];
  f.src_left.exits = LEFT;
  f.src_left.landing.reset();
  f.src_right = real[1];
  f.src_right.exits = RIGHT;
  f.src_right.landing.reset();
  Room both = real[2];
  both.exits = SIDES;
  f.sources = {both, f.src_left, f.src_right};
  return f;
}

// Only rooms 2 and 4 can be converted. Room 3 exits upward, room 5 already has replacement bytes,
// room 6 has two exits and room 7 has a landing. The drop slot on room 2 checks that a conversion
// keeps it.
Layout dead_end_layout() {
  Layout l;
  l.palace = 1;
  l.rooms = {
      placed(shaped(Group::A, 0, Role::Entrance, RIGHT)),  placed(shaped(Group::A, 8, Role::Item, SIDES)),
      placed(shaped(Group::A, 20, Role::Normal, LEFT)),     // 2: side dead end
      placed(shaped(Group::A, 21, Role::Normal, UP)),       // 3: dead end, but up
      placed(shaped(Group::A, 22, Role::Normal, RIGHT)),    // 4: side dead end
      placed(shaped(Group::A, 23, Role::Normal, LEFT)),     // 5: has replacement bytes
      placed(shaped(Group::A, 24, Role::Normal, SIDES)),    // 6: two exits
      placed(shaped(Group::A, 25, Role::Normal, LEFT, 2)),  // 7: left and a landing
  };
  l.rooms[5].sideview = qn_util::Bytes{4, 0, 0, 0};
  l.rooms[2].room.drop_slot = 3;
  return l;
}

TEST(PalaceItemRooms, SideDeadEndsBecomeItemRoomsOfTheSameSide) {
  const AddFixture f = add_fixture();
  // The layout already holds one item room, so wanted - 1 more are needed, capped by the two
  // candidates: wanted 1 converts none, 2 converts one, and 3 or 5 convert both.
  for (uint32_t wanted : {1u, 2u, 3u, 5u}) {
    Layout l = dead_end_layout();
    const Layout before = l;
    rng::Rng r = rng::Rng::from_seed(wanted), replay = r;
    ASSERT_TRUE(adjust_item_rooms(image(), l, wanted, f.sources, pool(), r).ok());

    // The shuffled order decides which dead end is converted first when only one is needed.
    std::vector<Index> order = {2, 4};
    replay.shuffle(order);  // drawn even when nothing is missing
    EXPECT_EQ(r.state(), replay.state()) << wanted;
    const size_t converted = std::min<size_t>(wanted - 1, 2);
    EXPECT_EQ(l.all(Role::Item).size(), 1 + converted) << wanted;
    for (size_t k = 0; k < 2; ++k) {
      const Index c = order[k];
      const Placed& got = l.rooms[c];
      if (k >= converted) {
        EXPECT_EQ(got, before.rooms[c]);
        continue;
      }
      // A left dead end takes the left-exit source, and a right dead end the right-exit source.
      // The result keeps the source's other fields but the dead end's own exits, drop slot and
      // landing.
      const Room& src = c == 2 ? f.src_left : f.src_right;
      Room expected = src;
      expected.exits = before.rooms[c].room.exits;
      expected.drop_slot = before.rooms[c].room.drop_slot;
      expected.landing = before.rooms[c].room.landing;
      // Room 2 leads left through slot 0 and loses the target left in slot 3; room 4's
      // right edge moves to the source's last page, slot 1, and it loses slots 0 and 3.
      expected.connections = c == 2 ? std::array<uint8_t, SLOT_COUNT>{20, 0xFE, 0xFE, NO_EXIT}
                                    : std::array<uint8_t, SLOT_COUNT>{NO_EXIT, 0xFE, 0xFE, NO_EXIT};
      EXPECT_EQ(got.room, expected);
      ASSERT_TRUE(got.sideview.has_value());
      // The bytes come from the source's side view, and its first parameter is set to the small
      // item.
      EXPECT_EQ(*got.sideview, *item_room_bytes(image(), src.group, src.sideview_ptr));
      EXPECT_EQ(first_item_of(*got.sideview), ITEM_ROOM_SMALL_ITEM);
    }
    // Every room that is not a candidate must come out unchanged, including those that fail only
    // one of the rules.
    for (Index same : {0, 1, 3, 5, 6, 7}) EXPECT_EQ(l.rooms[same], before.rooms[same]) << same;
  }
}

TEST(PalaceItemRooms, WithoutSideDeadEndsThePalaceKeepsItsItemRoom) {
  Layout l = dead_end_layout();
  // Room 4 is erased first so that index 2 still refers to the original room 2.
  l.rooms.erase(l.rooms.begin() + 4);
  l.rooms.erase(l.rooms.begin() + 2);  // no side dead end left
  const Layout before = l;
  rng::Rng r = rng::Rng::from_seed(1);
  const rng::Rng::State s = r.state();
  // Two item rooms are wanted, but with no candidate the call still succeeds, makes no draw and
  // leaves the layout as it was.
  ASSERT_TRUE(adjust_item_rooms(image(), l, 2, add_fixture().sources, pool(), r).ok());
  EXPECT_EQ(r.state(), s);
  EXPECT_EQ(l, before);
}

// A two-page dead end keeps its right target in slot 1, the down slot. Made an item room
// four pages wide, it leads right through slot 3: the written record holds the target there
// and no way down that is not there.
TEST(PalaceItemRooms, AConvertedRoomsRecordHoldsOnlyTheExitsOfItsShape) {
  AddFixture f = add_fixture();
  f.src_right.pages = 4;
  Layout l;
  l.palace = 1;
  l.rooms = {placed(shaped(Group::A, 0, Role::Entrance, RIGHT)), placed(shaped(Group::A, 20, Role::Normal, RIGHT)),
             placed(shaped(Group::A, 9, Role::Boss, LEFT))};
  l.rooms[0].map = 0;
  l.rooms[1].map = 20;
  l.rooms[2].map = 9;
  l.rooms[1].room.pages = 2;
  l.rooms[1].room.connections = {0xFC, 9 * 4, 0xFE, 0xFF};
  l.rooms[1].room.drop_slots = 0;
  l.ziva(1, Dir::Right, 2);
  rng::Rng r = rng::Rng::from_seed(1);
  ASSERT_TRUE(adjust_item_rooms(image(), l, 1, {f.src_right}, pool(), r).ok());
  ASSERT_EQ(l.rooms[1].room.role, Role::Item);
  EXPECT_EQ(l.rooms[1].room.pages, 4);
  // Slots 0 and 2 are kept. The right target moves from slot 1 to slot 3, the last page of the
  // four-page source, and slot 1 is cleared.
  EXPECT_EQ(connection_bytes(l, 1), (std::array<uint8_t, SLOT_COUNT>{0xFC, NO_EXIT, 0xFE, 9 * 4}));
}

// Only src_left and second_left fit the left dead end, in that order. With one candidate room
// there is no shuffle draw, so a single index(2) draw picks between them across seeds 1 to 8.
TEST(PalaceItemRooms, ASourceIsDrawnWhenTwoFit) {
  AddFixture f = add_fixture();
  Room second_left = item_room_sources(pool())[3];
  second_left.exits = LEFT;
  second_left.landing.reset();
  f.sources.push_back(second_left);
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    Layout l;
    l.palace = 1;
    l.rooms = {placed(shaped(Group::A, 0, Role::Entrance, RIGHT)), placed(shaped(Group::A, 20, Role::Normal, LEFT))};
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    ASSERT_TRUE(adjust_item_rooms(image(), l, 1, f.sources, pool(), r).ok());
    const Room& want = replay.index(2) == 0 ? f.src_left : second_left;  // one candidate: no shuffle draw
    EXPECT_EQ(r.state(), replay.state());
    EXPECT_EQ(l.rooms[1].room.sideview_ptr, want.sideview_ptr);
    EXPECT_EQ(l.rooms[1].room.map, want.map);
  }
}

// The expected list is rebuilt here. It starts with palace 2's own item room, then makes at most
// 21 attempts, each drawing index(m) offset by the attempt number modulo m. A source with exactly
// one exit is kept each time, even as a repeat, until `wanted` is reached. With {two_exits,
// single} and 3 wanted, this gives {own, single, single}.
TEST(PalaceItemRooms, GrownListStartsWithTheOwnItemRoomAndMayRepeatASource) {
  const Room own = item_room_sources(pool())[1];
  Room two_exits = item_room_sources(pool())[0];
  two_exits.exits = SIDES;
  Room single = item_room_sources(pool())[2];
  single.exits = RIGHT;
  single.landing.reset();
  struct Row {
    const char* what;
    uint32_t wanted;
    std::vector<Room> sources;
  };
  for (const Row& row : std::vector<Row>{{"one usable of two", 3, {two_exits, single}},
                                         {"a single source, no draws", 3, {single}},
                                         {"no sources", 3, {}},
                                         {"none wanted", 0, {two_exits, single}},
                                         {"many wanted, draws run out", 40, {two_exits, single}}}) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      rng::Rng r = rng::Rng::from_seed(seed), replay = r;
      const std::vector<Room> got = grown_item_rooms(pool(), 2, row.wanted, row.sources, r);
      std::vector<Room> want;
      if (row.wanted > 0) {
        want.push_back(own);
        const size_t m = row.sources.size();
        // A bound of 20 means 21 attempts, so 40 wanted yields at most 22 rooms, and nothing is
        // drawn when no sources are given.
        for (size_t a = 0; a <= 20 && m > 0 && want.size() < row.wanted; ++a) {
          const Room& s = row.sources[(a + replay.index(m)) % m];
          if (exit_count(s) == 1) want.push_back(s);
        }
      }
      EXPECT_EQ(r.state(), replay.state()) << row.what;
      EXPECT_EQ(got, want) << row.what;
      if (row.wanted == 3 && !row.sources.empty()) {
        EXPECT_EQ(got, (std::vector<Room>{own, single, single})) << row.what;
      }
    }
  }
}

// A cloud is a command without a parameter at CLOUD_ROW that uses CLOUD_OBJECT.
bool is_cloud(const sideview::Command& c) { return !c.has_param && c.row == CLOUD_ROW && c.object == CLOUD_OBJECT; }

std::vector<sideview::Command> parsed(const qn_util::Bytes& bytes) {
  return sideview::Sideview::parse_with_offsets(bytes)->sideview.commands;
}

// The entrance is placed second, after a plain room, so the test also checks that clouds go to the
// entrance wherever it stands. It must get min(n, 4) clouds, filling CLOUD_COLUMNS from the start,
// so five item rooms still give four clouds.
TEST(PalaceItemRooms, CloudsCountTheItemRoomsUpToFour) {
  const Room entrance = pool().rooms.at(pool().palaces[0].front());
  ASSERT_EQ(entrance.role, Role::Entrance);
  const auto raw = sideview::read_at(image(), 4, entrance.sideview_ptr);
  ASSERT_TRUE(raw.ok());
  for (size_t n : {0u, 1u, 2u, 4u, 5u}) {
    Layout l;
    l.palace = 1;
    l.rooms.push_back(placed(shaped(Group::A, 30, Role::Normal, SIDES)));
    l.rooms.push_back(placed(entrance));
    l.rooms[1].sideview = qn_util::Bytes{4, 0, 0, 0};  // ignored: the data pointed at is read
    for (size_t i = 0; i < n; ++i) l.rooms.push_back(placed(shaped(Group::A, 40, Role::Item, LEFT)));
    ASSERT_TRUE(item_count_clouds(image(), l).ok());
    EXPECT_FALSE(l.rooms[0].sideview.has_value());
    ASSERT_TRUE(l.rooms[1].sideview.has_value());
    const std::vector<sideview::Command> got = parsed(*l.rooms[1].sideview);

    std::vector<uint8_t> cloud_columns;
    for (const auto& c : got)
      if (is_cloud(c)) cloud_columns.push_back(c.column);
    const std::vector<uint8_t> all(CLOUD_COLUMNS.begin(), CLOUD_COLUMNS.end());
    EXPECT_EQ(cloud_columns,
              std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(std::min<size_t>(n, 4))));

    // Everything else is the entrance's own data less its markers, in column order.
    std::vector<sideview::Command> rest, kept;
    std::copy_if(got.begin(), got.end(), std::back_inserter(rest), [](const auto& c) { return !is_cloud(c); });
    for (const auto& c : raw->sideview.commands) {
      // The expected remainder is the raw data with these parameterless commands dropped and the
      // rest sorted by sort_commands. The written data must equal that plus the clouds.
      const bool marker =
          !c.has_param && c.row <= 12 && (c.object == 7 || c.object == 8 || (c.object >= 10 && c.object <= 14));
      if (!marker) kept.push_back(c);
    }
    sideview::sort_commands(kept);
    EXPECT_EQ(rest, kept) << n;
    // The order is checked over all commands, clouds included, so the clouds are merged by column
    // and not appended.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].column, got[i].column);
  }
}

// The entrance is re-pointed at data that already holds two clouds. For n of 0 and 1, exactly n
// clouds must remain, so the earlier clouds are removed and not added to.
TEST(PalaceItemRooms, CloudsOfAnEarlierRunAreReplaced) {
  rom::Rom r = image().clone();
  r.register_writer("palaces");
  Room entrance = pool().rooms.at(pool().palaces[0].front());
  // The entrance as an earlier run left it (two clouds), put into free space.
  Layout earlier;
  earlier.rooms = {placed(entrance), placed(shaped(Group::A, 40, Role::Item, LEFT)),
                   placed(shaped(Group::A, 41, Role::Item, LEFT))};
  ASSERT_TRUE(item_count_clouds(r, earlier).ok());
  const qn_util::Bytes with_two = *earlier.rooms[0].sideview;
  const Space space = Space::from_rom(r);
  // The first free range in bank 4 that is long enough to hold the two-cloud data.
  const auto at = std::find_if(space.free.begin(), space.free.end(), [&](const Space::Range& x) {
    return x.bank == 4 && static_cast<size_t>(x.end - x.start) >= with_two.size();
  });
  ASSERT_NE(at, space.free.end());
  ASSERT_TRUE(r.write_cpu(4, at->start, with_two).ok());
  entrance.sideview_ptr = at->start;

  for (size_t n : {0u, 1u}) {
    Layout l;
    l.rooms = {placed(entrance)};
    for (size_t i = 0; i < n; ++i) l.rooms.push_back(placed(shaped(Group::A, 40, Role::Item, LEFT)));
    ASSERT_TRUE(item_count_clouds(r, l).ok());
    const auto got = parsed(*l.rooms[0].sideview);
    EXPECT_EQ(static_cast<size_t>(std::count_if(got.begin(), got.end(), is_cloud)), n);
  }
}

TEST(PalaceItemRooms, CloudsOfAnUnreadableEntranceEndThePass) {
  Layout l;
  Room bad = shaped(Group::A, 0, Role::Entrance, RIGHT);
  bad.sideview_ptr = 0x7000;  // not in the bank's window
  l.rooms = {placed(bad)};
  // The entrance's side view cannot be read here, so the pass must return an error.
  EXPECT_FALSE(item_count_clouds(image(), l).ok());
}

}  // namespace
}  // namespace qn_rando::palaces
