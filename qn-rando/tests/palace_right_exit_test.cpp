// What the room reader makes of a room narrower than four pages whose right exit was written
// the writer's way: the target in byte pages - 1, $FF in the right slot. Which of the two
// conventions the game itself uses is open; this pins the reader's view, so that a later
// correction of either side shows up here as a deliberate change.

#include <gtest/gtest.h>

#include "qn_rando/palaces/write.hpp"

namespace qn_rando::palaces {
namespace {

TEST(PalaceRightExit, ATwoPageRoomsWrittenRightExitReadsAsAFall) {
  Layout l;
  l.palace = 1;
  l.rooms.resize(2);
  l.rooms[0].room.pages = 2;
  l.rooms[0].room.connections = {0xFF, 0xFF, 0xFF, 0xFF};
  l.rooms[0].map = 10;
  l.rooms[1].room.pages = 4;
  l.rooms[1].room.connections = {0xFF, 0xFF, 0xFF, 0xFF};
  l.rooms[1].map = 11;
  l.ziva(0, Dir::Right, 1);

  std::array<std::array<uint8_t, SLOT_COUNT>, MAPS> records{};
  for (auto& r : records) r = {0xFF, 0xFF, 0xFF, 0xFF};
  records[10] = connection_bytes(l, 0);
  records[11] = connection_bytes(l, 1);
  ASSERT_EQ(records[10], (std::array<uint8_t, SLOT_COUNT>{0xFF, 11 * 4, 0xFF, 0xFF}));
  ASSERT_EQ(records[11], (std::array<uint8_t, SLOT_COUNT>{10 * 4 + 1, 0xFF, 0xFF, 0xFF}));

  for (bool elevator : {false, true}) {
    std::array<ElevatorEntry, MAPS> elevators{};
    elevators[10] = {elevator, 0};
    const std::array<VanillaLinks, MAPS> links = vanilla_links(records, elevators);
    // No right exit: byte 3 holds $FF. Byte 1 is the down slot, and without a way back up
    // from the target it is a fall into map 11's first page.
    VanillaLinks want;
    want.drop = VanillaDrop{SLOT_DOWN, 11, 0};
    want.drop_slots = 1u << SLOT_DOWN;
    EXPECT_EQ(links[10], want) << elevator;
    VanillaLinks back;
    back.left = 10;
    EXPECT_EQ(links[11], back);
  }
}

}  // namespace
}  // namespace qn_rando::palaces
