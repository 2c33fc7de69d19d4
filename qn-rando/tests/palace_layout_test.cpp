// The palace graph and its one gate: small layouts built by hand, each with the one fault
// (or the one exception) under test.

#include <gtest/gtest.h>

#include "qn_rando/palaces/layout.hpp"

namespace qn_rando::palaces {
namespace {

struct R {
  Role role;
  std::vector<Dir> exits;
  bool landing = false;
  bool elevator = false;
};
struct L {
  Index from;
  Dir dir;
  Index to;
  bool one_way = false;
};

Layout make(const std::vector<R>& rooms, const std::vector<L>& links, bool boss_continues = false) {
  Layout l;
  l.boss_continues = boss_continues;
  for (const R& r : rooms) {
    Placed p;
    p.room.role = r.role;
    for (const Dir d : r.exits) p.room.exits[index_of(d)] = true;
    if (r.landing) p.room.landing = 0;
    if (r.elevator) p.room.elevator = 0;
    l.rooms.push_back(p);
  }
  for (const L& k : links) {
    if (k.one_way)
      l.rooms[k.from].link(k.dir) = k.to;
    else
      l.ziva(k.from, k.dir, k.to);
  }
  return l;
}

constexpr Role E = Role::Entrance, B = Role::Boss, N = Role::Normal, S = Role::Stormwing;
constexpr Dir Lt = Dir::Left, Rt = Dir::Right, Up = Dir::Up, Dn = Dir::Down, Dp = Dir::Drop;

TEST(PalaceLayout, ZivaSetsBothEndsExceptForADrop) {
  Layout l = make({{E, {Rt}}, {N, {Lt, Dp}}, {N, {}, true}}, {{0, Rt, 1}, {1, Dp, 2}});
  EXPECT_EQ(l.rooms[1].link(Lt), Link(0));
  EXPECT_EQ(l.rooms[1].link(Dp), Link(2));
  EXPECT_EQ(l.rooms[2].links, (std::array<Link, DIR_COUNT>{}));
  EXPECT_EQ(l.all(N), (std::vector<Index>{1, 2}));
  EXPECT_EQ(l.distances(), (std::vector<uint32_t>{0, 1, 2}));
  // A search whose avoided room is its start marks nothing; otherwise the avoided room is a wall.
  EXPECT_EQ(l.reachable_from(0, 0), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(l.reachable_from(0, 1), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(l.reachable_from(2), (std::vector<bool>{false, false, true}));
  Layout lone = make({{E, {}}, {N, {}}}, {});
  EXPECT_EQ(lone.distances(), (std::vector<uint32_t>{0, Layout::UNREACHED}));
}

TEST(PalaceLayout, ValidateFindsTheFirstFault) {
  using K = LayoutError;
  // The main line used by most cases: entrance, one normal room, the boss.
  const std::vector<L> line = {{0, Rt, 1}, {1, Rt, 2}};
  const ValidateRules none{};
  struct Case {
    const char* what;
    Layout layout;
    ValidateRules rules;
    std::optional<LayoutError> want;
  };
  const std::vector<Case> cases = {
      {"valid line; the entrance's unlinked left is the way out", make({{E, {Lt, Rt}}, {N, {Lt, Rt}}, {B, {Lt}}}, line), none,
       std::nullopt},
      {"no boss", make({{E, {}}}, {}), none, K::missing_role("boss")},
      {"no entrance", make({{B, {}}}, {}), none, K::missing_role("entrance")},
      {"a normal room's unlinked exit", make({{E, {Rt}}, {N, {Lt, Rt, Up}}, {B, {Lt}}}, line), none, K::open_exit(1, Up)},
      {"an unlinked boss right is fine", make({{E, {Rt}}, {N, {Lt, Rt}}, {B, {Lt, Rt}}}, line), none, std::nullopt},
      {"unless the palace continues past the boss", make({{E, {Rt}}, {N, {Lt, Rt}}, {B, {Lt, Rt}}}, line, true), none,
       K::open_exit(2, Rt)},
      {"an up link into an elevator without a down exit",
       make({{E, {Rt}}, {N, {Lt, Rt, Up}}, {B, {Lt}}, {N, {}, false, true}}, {{0, Rt, 1}, {1, Rt, 2}, {1, Up, 3, true}}), none,
       std::nullopt},
      {"an up link into a room without elevator or down exit",
       make({{E, {Rt}}, {N, {Lt, Rt, Up}}, {B, {Lt}}, {N, {}}}, {{0, Rt, 1}, {1, Rt, 2}, {1, Up, 3, true}}), none,
       K::mismatched_exit(1, Up)},
      {"a fall into a room without landing",
       make({{E, {Rt}}, {N, {Lt, Rt, Dp}}, {B, {Lt}}}, {{0, Rt, 1}, {1, Rt, 2}, {1, Dp, 0}}), none,
       K::mismatched_exit(1, Dp)},
      {"a room cut off", make({{E, {Rt}}, {N, {Lt, Rt}}, {B, {Lt}}, {N, {}}}, line), none, K::unreachable(3)},
      {"two entrances: the first counts", make({{E, {Rt}}, {B, {Lt}}, {E, {}}}, {{0, Rt, 1}}), none, K::unreachable(2)},
      {"two entrances: only the first one's left is the way out", make({{E, {Rt}}, {B, {Lt}}, {E, {Lt}}}, {{0, Rt, 1}}),
       none, K::open_exit(2, Lt)},
      {"the rooms past the boss reached around it",
       make({{E, {Rt}}, {N, {Lt, Rt, Dn}}, {B, {Lt, Rt}}, {N, {Lt, Up}}}, {{0, Rt, 1}, {1, Rt, 2}, {2, Rt, 3}, {1, Dn, 3}},
            true),
       none, K::boss_bypass()},
      {"the Stormwing off to the side, required",
       make({{E, {Rt}}, {N, {Lt, Rt, Up}}, {B, {Lt}}, {S, {Dn}}}, {{0, Rt, 1}, {1, Rt, 2}, {1, Up, 3}}), {0, 0, true},
       K::stormwing_bypass()},
      {"the Stormwing off to the side, not required",
       make({{E, {Rt}}, {N, {Lt, Rt, Up}}, {B, {Lt}}, {S, {Dn}}}, {{0, Rt, 1}, {1, Rt, 2}, {1, Up, 3}}), none, std::nullopt},
      {"the Stormwing only past the boss",
       make({{E, {Rt}}, {B, {Lt, Rt}}, {S, {Lt}}}, {{0, Rt, 1}, {1, Rt, 2}}, true), {0, 0, true}, K::stormwing_bypass()},
      {"the Stormwing on the way", make({{E, {Rt}}, {S, {Lt, Rt}}, {B, {Lt}}}, line), {0, 0, true}, std::nullopt},
      {"the boss at distance 7 of at least 8",
       make({{E, {Rt}}, {N, {Lt, Rt}}, {N, {Lt, Rt}}, {N, {Lt, Rt}}, {N, {Lt, Rt}}, {N, {Lt, Rt}}, {N, {Lt, Rt}}, {B, {Lt}}},
            {{0, Rt, 1}, {1, Rt, 2}, {2, Rt, 3}, {3, Rt, 4}, {4, Rt, 5}, {5, Rt, 6}, {6, Rt, 7}}),
       {8, 0, false}, K::too_close(7)},
      {"the boss at distance 2 of at least 2", make({{E, {Rt}}, {N, {Lt, Rt}}, {B, {Lt}}}, line), {2, 0, false},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LayoutError> got = validate(c.layout, c.rules);
    EXPECT_EQ(got, c.want) << c.what << ": " << (got ? got->message() : "valid");
  }
}

// Room 1 of a line entrance - room 1 - boss, with one more link below or above it, at each
// width: the links the slot rule would put into one connection slot with different bytes are
// refused (the writer could keep only one); four pages keep every link in its own slot.
TEST(PalaceLayout, LinksThatWouldShareAConnectionSlotAreRefused) {
  using K = LayoutError;
  struct Case {
    const char* what;
    std::vector<Dir> extra;  // room 1's exit besides left and right, and the link through it
    uint8_t pages;
    std::optional<LayoutError> want;
  };
  const Case cases[] = {
      {"one page: left and right to different rooms", {}, 1, K::shared_slot(1, Rt)},
      {"two pages: the right exit and the way down", {Dn}, 2, K::shared_slot(1, Dn)},
      {"two pages: the right exit and a fall", {Dp}, 2, K::shared_slot(1, Dp)},
      {"three pages: the right exit and the way up", {Up}, 3, K::shared_slot(1, Up)},
      {"two pages: the right exit and the way up", {Up}, 2, std::nullopt},
      {"three pages: the right exit and a fall", {Dp}, 3, std::nullopt},
      {"four pages: every link its own slot", {Dn}, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Dir> exits = {Lt, Rt};
    exits.insert(exits.end(), c.extra.begin(), c.extra.end());
    std::vector<L> links = {{0, Rt, 1}, {1, Rt, 2}};
    const bool down = !c.extra.empty() && c.extra[0] != Up;
    for (const Dir d : c.extra) links.push_back({1, d, 3, d == Dp});
    Layout l = make({{E, {Rt}}, {N, exits}, {B, {Lt}}, {N, {down ? Up : Dn}, c.extra == std::vector<Dir>{Dp}, true}},
                    links);
    l.rooms[1].room.pages = c.pages;
    l.rooms[1].room.drop_slots = 1u << SLOT_DOWN;
    if (c.extra == std::vector<Dir>{Dp}) l.rooms[3].room.exits = {};
    const std::optional<LayoutError> got = validate(l, {0, 2, false});
    EXPECT_EQ(got, c.want) << c.what << ": " << (got ? got->message() : "valid");
  }
  // Two one-page rooms joined both ways write the same byte into their shared slot.
  Layout twins = make({{E, {Rt}}, {N, {Lt, Rt}}, {N, {Lt, Rt}}}, {{0, Rt, 1}, {1, Rt, 2}, {2, Rt, 1, true}});
  twins.rooms[1].link(Lt) = 2;
  twins.rooms[1].room.pages = twins.rooms[2].room.pages = 1;
  twins.rooms[2].room.role = B;
  const std::optional<LayoutError> got = validate(twins, {});
  EXPECT_TRUE(!got || got->kind != K::Kind::SharedSlot) << got->message();
}

// A two-page room's right edge reads its down slot: a right link and a way down to one room
// share the slot, and agree only when the way down enters that room on its first page.
TEST(PalaceLayout, TwoLinksToOneRoomShareASlotOnlyAtOnePage) {
  for (const uint8_t elevator_page : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(elevator_page);
    Layout l = make({{E, {Rt}}, {N, {Lt, Rt, Dn}}, {B, {Lt, Up}, false, true}}, {{0, Rt, 1}, {1, Rt, 2}, {1, Dn, 2}});
    l.rooms[1].room.pages = 2;
    l.rooms[2].room.elevator = elevator_page;
    const std::optional<LayoutError> got = validate(l, {});
    if (elevator_page == 0)
      EXPECT_EQ(got, std::nullopt) << got->message();
    else
      EXPECT_EQ(got, LayoutError::shared_slot(1, Dn));
  }
}

// A one-page entrance's right edge reads slot 0, which holds its way out of the palace: a
// right link there would take the way out, so it is refused; from two pages on it has a slot
// of its own. An entrance that leaves through a left link has no way out to keep.
TEST(PalaceLayout, AOnePageEntranceKeepsItsWayOut) {
  for (const uint8_t pages : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(pages);
    Layout l = make({{E, {Rt}}, {B, {Lt}}}, {{0, Rt, 1}});
    l.rooms[0].room.pages = pages;
    const std::optional<LayoutError> got = validate(l, {});
    if (pages == 1)
      EXPECT_EQ(got, LayoutError::shared_slot(0, Rt));
    else
      EXPECT_EQ(got, std::nullopt) << got->message();
  }
  Layout loop = make({{E, {Lt, Rt}}, {N, {Lt, Rt, Dn}}, {B, {Up}}}, {{0, Rt, 1}, {1, Rt, 0}, {1, Dn, 2}});
  loop.rooms[0].room.pages = loop.rooms[1].room.pages = 1;
  const std::optional<LayoutError> got = validate(loop, {});
  EXPECT_EQ(got, std::nullopt) << got->message();
}

TEST(PalaceLayout, DropRules) {
  // A fall that leads only on to the boss, and one into a pit.
  const Layout to_boss = make({{E, {Rt}}, {N, {Lt, Dp}}, {N, {Rt}, true}, {B, {Lt}}}, {{0, Rt, 1}, {1, Dp, 2}, {2, Rt, 3}});
  const Layout to_pit =
      make({{E, {Rt}}, {N, {Lt, Rt, Dp}}, {B, {Lt}}, {N, {}, true}}, {{0, Rt, 1}, {1, Rt, 2}, {1, Dp, 3}});
  const Layout back = make({{E, {Rt}}, {N, {Lt, Rt, Dp}}, {N, {Lt, Rt}, true}, {B, {Lt}}},
                           {{0, Rt, 1}, {1, Rt, 2}, {2, Rt, 3}, {1, Dp, 2}});
  struct Case {
    const Layout* layout;
    uint8_t rule;
    std::optional<LayoutError> want;
  };
  const Case cases[] = {
      {&to_boss, 0, LayoutError::drop_dead_end(1)}, {&to_boss, 1, std::nullopt}, {&to_boss, 2, std::nullopt},
      {&to_pit, 0, LayoutError::drop_dead_end(1)},  {&to_pit, 1, LayoutError::drop_dead_end(1)}, {&to_pit, 2, std::nullopt},
      {&back, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validate(*c.layout, {0, c.rule, false}), c.want) << int(c.rule);
  EXPECT_EQ(LayoutError::drop_dead_end(1).message(), "a fall from room 1 never leads back to the entrance");
  EXPECT_EQ(LayoutError::missing_role("boss").message(), "the palace has no boss room");
}

}  // namespace
}  // namespace qn_rando::palaces
