/*
 * Exercises the content validator, which returns an empty optional on acceptance and one message
 * otherwise. The shipped tables and an unchanged copy must pass. Each check is then provoked by
 * one change to a fresh OwnedTables copy, and its exact message is compared. Room-count limits are
 * reached with tables built in place, and tracked_pages is checked for which pages' items count.
 */
#include <gtest/gtest.h>

#include <functional>

#include "owned_tables.hpp"
#include "qn_content/content_areas.hpp"

namespace {

using namespace qn_content;
using qn_content::testing::OwnedTables;
using qn_util::Bytes;

TEST(ContentValidate, AcceptsTheShippedTablesAndAnUnchangedCopy) {
  const auto m = content_areas::validate();
  // The message is streamed only when the expectation fails, which is exactly when m holds one.
  EXPECT_FALSE(m.has_value()) << *m;
  OwnedTables t;
  EXPECT_FALSE(content_areas::validate(t.view()).has_value());
}

// Each check, provoked by one change to a copy of the tables.
TEST(ContentValidate, EveryCheckHasItsMessage) {
  struct Case {
    const char* what;
    std::function<void(OwnedTables&)> change;
    std::string message;
  };
  // Each case has a label, the change to apply and the expected message. An empty message means
  // the change must be accepted.
  const Case cases[] = {
      {"budget",
       [](OwnedTables& t) {
         // A second and third item page in the test group's palace room.
         t.set_sideview("Dev Palace", 0, {14, 0x60, 0, 0, 0x35, 0x0F, 0x0A, 0xE1, 0x00, 0x32, 0x0F, 0x0B, 0x00, 0x00});
       },
       "group test_room: 5 tracked pages + 1 flags, budget 4"},
      // The shipped test group fills its budget exactly; one item page more is one too many.
      {"one over the budget",
       [](OwnedTables& t) { t.set_sideview("Dev Palace", 0, {9, 0x60, 0, 0, 0x35, 0x0F, 0x0A, 0x00, 0x00}); },
       "group test_room: 4 tracked pages + 1 flags, budget 4"},
      {"table", [](OwnedTables& t) { t.area("Ember Run").set = 8; }, "area Ember Run: table 8"},
      {"no rooms", [](OwnedTables& t) { t.area("Reed Grotto").rooms = {}; }, "area Reed Grotto: 1-255 rooms"},
      {"area world", [](OwnedTables& t) { t.area("Thornspire").world = 3; }, "area Thornspire: world 3 not in Palace group B"},
      {"room world", [](OwnedTables& t) { t.room("Dev Inn", 1).world = 0; }, "area Dev Inn room 1: world"},
      {"room world of the other town world", [](OwnedTables& t) { t.room("Dev Inn", 1).world = 2; }, ""},
      {"side-view length byte", [](OwnedTables& t) { t.sideview("Old Barrow", 2)[0] += 1; },
       "area Old Barrow room 2: side-view length byte"},
      {"side-view under a header", [](OwnedTables& t) { t.set_sideview("Old Barrow", 1, {3, 0, 0}); },
       "area Old Barrow room 1: side-view length byte"},
      {"empty side-view", [](OwnedTables& t) { t.set_sideview("Old Barrow", 0, {}); },
       "area Old Barrow room 0: side-view length byte"},
      {"even enemy length", [](OwnedTables& t) { t.set_enemies("Ember Run", 0, {2, 0}); },
       "area Ember Run room 0: enemy list length"},
      {"enemy length past the bytes", [](OwnedTables& t) { t.set_enemies("Ember Run", 0, {3, 0}); },
       "area Ember Run room 0: enemy list length"},
      {"enemy list of 65 bytes",
       [](OwnedTables& t) {
         // The size is odd and the length byte matches it, so only a cap on the list size can
         // refuse this list.
         Bytes b(65, 0);
         b[0] = 65;
         t.set_enemies("Ember Run", 0, b);
       },
       "area Ember Run room 0: enemy list length"},
      {"exit into a missing room", [](OwnedTables& t) { t.room("Old Barrow", 1).exits[3] = RoomExit::to_room(3, 0); },
       "area Old Barrow room 1: exit"},
      {"exit to page 4", [](OwnedTables& t) { t.room("Old Barrow", 1).exits[0] = RoomExit::to_room(0, 4); },
       "area Old Barrow room 1: exit"},
      {"doorway into a missing room", [](OwnedTables& t) { t.room("Dev Inn", 0).doorways[2] = RoomExit::to_room(2, 0); },
       "area Dev Inn room 0: exit"},
      {"doorway outside the towns",
       [](OwnedTables& t) { t.room("Thornspire", 4).doorways[1] = RoomExit::raw(EXIT_OUTSIDE); },
       "area Thornspire room 4: doorways outside the towns table"},
      {"ziva room", [](OwnedTables& t) { t.link("Vossin Annex", 0).room = 7; },
       "area Vossin Annex: bad ziva StaticZiva { map: 14, door: false, index: 3, room: 7, page: 0 }"},
      {"ziva map 63", [](OwnedTables& t) { t.link("Vossin Annex", 0).map = 63; },
       "area Vossin Annex: bad ziva StaticZiva { map: 63, door: false, index: 3, room: 6, page: 0 }"},
      {"ziva index", [](OwnedTables& t) { t.link("Vossin Annex", 0).index = 4; },
       "area Vossin Annex: bad ziva StaticZiva { map: 14, door: false, index: 4, room: 6, page: 0 }"},
      {"ziva page", [](OwnedTables& t) { t.link("Vossin Annex", 0).page = 4; },
       "area Vossin Annex: bad ziva StaticZiva { map: 14, door: false, index: 3, room: 6, page: 4 }"},
      {"door ziva outside the towns", [](OwnedTables& t) { t.link("Vossin Annex", 0).door = true; },
       "area Vossin Annex: bad ziva StaticZiva { map: 14, door: true, index: 3, room: 6, page: 0 }"},
      {"entrance room", [](OwnedTables& t) { t.entrance("Dev Cave", 1).room = 1; },
       "area Dev Cave: bad entrance CompiledEntrance { region: 0, row: 40, col: 23, tile: 0, target: 0, room: 1, "
       "page: 0 }"},
      {"entrance page", [](OwnedTables& t) { t.entrance("Dev Cave", 0).page = 4; },
       "area Dev Cave: bad entrance CompiledEntrance { region: 0, row: 40, col: 20, tile: 0, target: 0, room: 0, "
       "page: 4 }"},
  };
  // Each case gets a new copy, so one case's change never carries into the next.
  for (const Case& c : cases) {
    OwnedTables t;
    c.change(t);
    const auto m = content_areas::validate(t.view());
    if (c.message.empty()) {
      EXPECT_FALSE(m.has_value()) << c.what << ": " << *m;
    } else {
      // value_or replaces an accepted result with a text that matches no expected message, so the
      // failure shows that nothing was reported.
      EXPECT_EQ(m.value_or("(accepted)"), c.message) << c.what;
    }
  }
}

TEST(ContentValidate, TooManyRoomsAndTooManyInOneArea) {
  OwnedTables t;
  const Bytes bare = {4, 0, 0, 0};  // no items, so no group goes over its budget
  StaticRoom plain = t.room("Dev Cave", 0);
  plain.sideview = bare;
  // 255 rooms is the most that one area may hold.
  const std::vector<StaticRoom> full(255, plain);
  StaticArea filler = t.area("Dev Cave");
  filler.rooms = full;
  // 257 areas of 255 rooms: 65,535, the count that cannot be told from "none" plus one.
  const std::vector<StaticArea> fillers(257, filler);
  // Only group 4 holds areas; every other group stays empty.
  TableSet view{};
  view.groups[4] = fillers;
  // 257 areas of 255 rooms each make 65,535 rooms, which is 0xFFFF.
  ASSERT_EQ(room_count(view), 0xFFFF);
  EXPECT_EQ(content_areas::validate(view), "too many rooms");

  const std::vector<StaticRoom> too_many(256, plain);
  StaticArea big = filler;
  big.name = "Big";
  big.rooms = too_many;
  // Group 4 now holds only the one area of 256 rooms. The room total is small, so the per-area
  // limit is what fails.
  view.groups[4] = std::span<const StaticArea>(&big, 1);
  EXPECT_EQ(content_areas::validate(view), "area Big: 1-255 rooms");
}

TEST(ContentValidate, TrackedPages) {
  struct Case {
    const char* name;
    uint8_t world;
    Bytes sv;
    uint8_t pages;
  };
  // The result is a bit mask with bit p set when page p has an item. Object 5 counts as an item in
  // worlds 3 and 5 but not in world 0, and on row 15 it does not count in world 4.
  const Case cases[] = {
      {"no commands", 0, {5, 0, 0, 0, 0x35}, 0},
      {"item on page 0", 0, {7, 0, 0, 0, 0x35, 0x0F, 0x0A}, 0b0001},
      {"item after a page skip", 0, {9, 0x60, 0, 0, 0xE2, 0, 0x31, 0x0F, 0x0A}, 0b0100},
      {"floor change with object 15 is no item", 0, {8, 0, 0, 0, 0xD3, 0x0F, 0x35, 0x12}, 0},
      {"small object 5 outside the palaces", 0, {6, 0, 0, 0, 0x35, 0x05}, 0},
      {"small object 5 in a palace", 3, {6, 0, 0, 0, 0x35, 0x05}, 0b0001},
      {"small object 5 in the Gilded Palace, page 1", 5, {8, 0x20, 0, 0, 0xE1, 0, 0x35, 0x05}, 0b0010},
      {"small object 5 on the extended row", 4, {6, 0, 0, 0, 0xF5, 0x05}, 0},
      {"item of row 15", 0, {7, 0, 0, 0, 0xF5, 0x0F, 0x0A}, 0b0001},
      {"columns run on across pages", 0, {11, 0x60, 0, 0, 0x2F, 0x30, 0x2F, 0x30, 0x32, 0x0F, 0x0A}, 0b0100},
      {"length byte shorter than the data", 0, {6, 0, 0, 0, 0x35, 0x12, 0x36, 0x0F, 0x0A}, 0},
      {"item cut off by the length byte still counts", 0, {6, 0, 0, 0, 0x35, 0x0F}, 0b0001},
  };
  // In the run-on case, 0x2F then 0x30, twice over, bring the column to 30, and 0x32 adds 2 to
  // reach 32: page 2, bit 0b0100. A command past the length byte is not counted, yet an item whose
  // parameter the length byte cuts off still is.
  for (const Case& c : cases) EXPECT_EQ(content_areas::tracked_pages(c.world, c.sv), c.pages) << c.name;
}

}  // namespace
