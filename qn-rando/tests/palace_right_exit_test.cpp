// The slot rule for rooms narrower than four pages, from the bytes the writer leaves to what
// the reader makes of them: the right edge reads the slot of the room's last page, so that
// slot is shared with the left edge (one page), the elevator down (two) or up (three), and
// the target's record tells which way out a shared byte is. A dump that shows the game
// otherwise changes the rule in `right_slot` and these cases with it.

#include <gtest/gtest.h>

#include "qn_rando/palaces/write.hpp"

namespace qn_rando::palaces {
namespace {

using Records = std::array<std::array<uint8_t, SLOT_COUNT>, MAPS>;

Placed room(uint8_t pages, uint8_t map, DirFlags exits) {
  Placed p;
  p.room.pages = pages;
  p.room.exits = exits;
  p.room.connections = {0xFF, 0xFF, 0xFF, 0xFF};
  p.map = map;
  return p;
}

// The layout's records written into an otherwise empty group and read back.
std::array<VanillaLinks, MAPS> round_trip(const Layout& l, Records& records) {
  for (auto& r : records) r = {0xFF, 0xFF, 0xFF, 0xFF};
  std::array<ElevatorEntry, MAPS> elevators{};
  std::array<uint8_t, MAPS> pages;
  pages.fill(4);
  for (size_t i = 0; i < l.rooms.size(); ++i) {
    const Placed& p = l.rooms[i];
    records[*p.map] = connection_bytes(l, static_cast<Index>(i));
    pages[*p.map] = p.room.pages;
    if (p.room.elevator) elevators[*p.map] = {true, *p.room.elevator};
  }
  return vanilla_links(records, elevators, pages);
}

constexpr DirFlags kSides = {true, true, false, false, false};
constexpr DirFlags kLeftOnly = {true, false, false, false, false};
constexpr DirFlags kRightOnly = {false, true, false, false, false};

TEST(PalaceRightExit, ANarrowRoomsRightTargetIsWrittenToItsLastPagesSlotAndReadBackAsItsRightExit) {
  for (const uint8_t pages : {1, 2, 3, 4}) {
    SCOPED_TRACE(static_cast<int>(pages));
    Layout l;
    l.rooms = {room(pages, 10, kRightOnly), room(4, 11, kLeftOnly)};
    l.ziva(0, Dir::Right, 1);
    Records records;
    const auto links = round_trip(l, records);
    std::array<uint8_t, SLOT_COUNT> want = {0xFF, 0xFF, 0xFF, 0xFF};
    want[pages - 1u] = 11 * 4;  // the target's first page
    EXPECT_EQ(records[10], want);
    VanillaLinks right, left;
    right.right = 11;
    left.left = 10;
    EXPECT_EQ(links[10], right);
    EXPECT_EQ(links[11], left);
  }
}

TEST(PalaceRightExit, ASharedSlotIsToldApartByTheWayBack) {
  // A one-page room entered from the right and left through its left edge: slot 0 is its
  // left exit. Between two one-page rooms that join both ways, both edges lead on.
  Layout l;
  l.rooms = {room(4, 20, kRightOnly), room(1, 21, kLeftOnly)};
  l.ziva(0, Dir::Right, 1);
  Records records;
  auto links = round_trip(l, records);
  EXPECT_EQ(records[21][SLOT_LEFT], 20 * 4 + 3);
  EXPECT_EQ(links[21].left, std::optional<uint8_t>(20));
  EXPECT_EQ(links[21].right, std::nullopt);

  l.rooms = {room(1, 20, kSides), room(1, 21, kSides)};
  l.ziva(0, Dir::Right, 1);
  l.ziva(1, Dir::Right, 0);
  l.rooms[0].room.role = Role::Entrance;
  l.rooms[1].room.role = Role::Boss;
  const auto found = validate(l, {});  // both links of each room write the same byte
  EXPECT_TRUE(!found || found->kind != LayoutError::Kind::SharedSlot) << found->message();
  links = round_trip(l, records);
  EXPECT_EQ(links[20].left, std::optional<uint8_t>(21));
  EXPECT_EQ(links[20].right, std::optional<uint8_t>(21));

  // A two-page room with an elevator: slot 1 is its way down when the room below leads back
  // up, its right exit when the room beside it leads back left, and a fall otherwise.
  Layout e;
  e.rooms = {room(2, 30, {false, false, false, true, false}), room(1, 31, {false, false, true, false, false})};
  e.rooms[0].room.elevator = 0;
  e.rooms[1].room.elevator = 0;
  e.ziva(0, Dir::Down, 1);
  links = round_trip(e, records);
  EXPECT_EQ(links[30].down, std::optional<uint8_t>(31));
  EXPECT_EQ(links[30].right, std::nullopt);
  EXPECT_EQ(links[30].drop, std::nullopt);
  records[31][SLOT_UP] = 0xFF;
  std::array<ElevatorEntry, MAPS> elevators{};
  elevators[30] = {true, 0};
  std::array<uint8_t, MAPS> pages;
  pages.fill(4);
  pages[30] = 2;
  EXPECT_EQ(vanilla_links(records, elevators, pages)[30].drop, (VanillaDrop{SLOT_DOWN, 31, 0}));
}

}  // namespace
}  // namespace qn_rando::palaces
