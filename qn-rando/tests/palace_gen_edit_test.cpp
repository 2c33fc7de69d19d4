// Vanilla-based palaces and the layout edits: rebuilt from the synthetic pool, shuffled,
// shortened, rewired and mirrored.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::palaces::gen {
namespace {

const VanillaPool& pool() {
  static const VanillaPool p = [] {
    const qn_rando_testkit::SyntheticVanilla v;
    return *VanillaPool::read(*rom::Rom::from_body(v.body()));
  }();
  return p;
}

Room plain(Role role, std::initializer_list<Dir> exits, bool landing = false) {
  Room r;
  r.role = role;
  for (const Dir d : exits) r.exits[index_of(d)] = true;
  if (landing) r.landing = 0;
  return r;
}

Layout chain(std::vector<Room> rooms, const std::vector<std::tuple<Index, Dir, Index>>& links) {
  Layout l;
  for (Room& r : rooms) l.rooms.push_back(Placed{{}, std::nullopt, std::move(r), std::nullopt, std::nullopt});
  for (const auto& [a, d, b] : links) l.ziva(a, d, b);
  return l;
}

std::vector<std::optional<uint8_t>> link_maps(const Layout& l, size_t i) {
  std::vector<std::optional<uint8_t>> out;
  for (const Link& k : l.rooms[i].links) out.push_back(k ? l.rooms[*k].map : std::nullopt);
  return out;
}

constexpr Dir Lt = Dir::Left, Rt = Dir::Right, Up = Dir::Up, Dn = Dir::Down;
constexpr Role N = Role::Normal;

TEST(PalaceGenEdit, VanillaRebuildsThePalaceInMapOrder) {
  const Layout l = vanilla(pool(), 1);
  EXPECT_EQ(l.style, "Vanilla");
  EXPECT_EQ(l.palace, 1);
  EXPECT_FALSE(l.boss_continues);
  ASSERT_EQ(l.rooms.size(), 14u);
  for (size_t i = 0; i < l.rooms.size(); ++i) EXPECT_EQ(l.rooms[i].map, std::optional<uint8_t>(i));
  EXPECT_EQ(link_maps(l, 2), (std::vector<std::optional<uint8_t>>{1, 6, std::nullopt, 3, std::nullopt}));
  EXPECT_EQ(validate(l, {0, 2, false}), std::nullopt);

  // A link into a palace filled earlier stays empty; the entrance comes first whatever its map.
  VanillaPool changed = pool();
  changed.vanilla.at({Group::A, 33}).right = 1;
  EXPECT_EQ(link_maps(vanilla(changed, 2), 19)[index_of(Rt)], std::nullopt);
  EXPECT_EQ(vanilla(pool(), 4).rooms.front().map, std::optional<uint8_t>(15));
}

TEST(PalaceGenEdit, ShuffleMovesRoomsWithinTheirExitsAndLeavesRecords) {
  const Layout before = vanilla(pool(), 7);
  Layout l = before;
  auto rng = rng::Rng::from_seed(7);
  shuffle(l, rng);
  EXPECT_EQ(l.style, "Vanilla shuffle");
  size_t moved = 0, cleared = 0;
  std::map<std::pair<uint16_t, uint16_t>, int> rooms_before, rooms_after;
  for (size_t i = 0; i < l.rooms.size(); ++i) {
    const Room &a = before.rooms[i].room, &b = l.rooms[i].room;
    EXPECT_EQ(l.rooms[i].links, before.rooms[i].links);
    EXPECT_EQ(l.rooms[i].map, before.rooms[i].map);
    // The record belongs to the position; a room of another width only clears the targets
    // it never reads (its right exit reads the slot of its last page).
    for (size_t s = 0; s < SLOT_COUNT; ++s)
      if (b.connections[s] != a.connections[s]) {
        EXPECT_TRUE(is_exit(a.connections[s]) && b.connections[s] == NO_EXIT) << i << " slot " << s;
        EXPECT_NE(b.pages, a.pages) << i;
        ++cleared;
      }
    EXPECT_EQ(b.exits, a.exits);
    EXPECT_EQ(b.landing.has_value(), a.landing.has_value());
    if (a.role != N && a.role != Role::Item) {
      EXPECT_EQ(b, a);
    }
    moved += b.map != a.map;
    ++rooms_before[{a.map, a.sideview_ptr}];
    ++rooms_after[{b.map, b.sideview_ptr}];
  }
  EXPECT_GT(moved, 10u);
  EXPECT_GT(cleared, 0u);
  EXPECT_EQ(rooms_after, rooms_before);

  // Every signature alone: nothing drawn, nothing moved.
  Layout lone = chain({plain(Role::Entrance, {Rt}), plain(N, {Lt, Rt}), plain(N, {Lt}), plain(Role::Boss, {})},
                      {{0, Rt, 1}, {1, Rt, 2}});
  const Layout lone_before = lone;
  auto quiet = rng::Rng::from_seed(1);
  shuffle(lone, quiet);
  EXPECT_EQ(quiet.state(), rng::Rng::from_seed(1).state());
  lone.style = lone_before.style;
  EXPECT_EQ(lone, lone_before);
}

TEST(PalaceGenEdit, SpliceTakesOutOnlyCleanCorridors) {
  const Room lr = plain(N, {Lt, Rt}), ud = plain(N, {Up, Dn});
  // 0 -R- 1 -R- 2, and 3 above 4 above 5 vertically.
  const auto base = [&] {
    return chain({lr, lr, lr, ud, ud, ud}, {{0, Rt, 1}, {1, Rt, 2}, {3, Dn, 4}, {4, Dn, 5}});
  };
  Layout ok = base();
  EXPECT_TRUE(splice(ok, 1));
  EXPECT_EQ(ok.rooms.size(), 5u);
  EXPECT_EQ(ok.rooms[0].link(Rt), Link(1));
  EXPECT_EQ(ok.rooms[1].link(Lt), Link(0));
  EXPECT_TRUE(splice(ok, 3));  // old room 4, the middle of the shaft
  EXPECT_EQ(ok.rooms[2].link(Dn), Link(3));
  EXPECT_EQ(ok.rooms[3].link(Up), Link(2));

  struct Case {
    const char* what;
    std::function<void(Layout&)> change;
  };
  const Case refused[] = {
      {"not a corridor", [&](Layout& l) { l.rooms[1].room.exits[index_of(Up)] = true; }},
      {"a corridor with a landing", [&](Layout& l) { l.rooms[1].room.landing = 0; }},
      {"a neighbour that does not link back", [&](Layout& l) { l.rooms[2].link(Lt).reset(); }},
      {"a third room links to it", [&](Layout& l) { l.rooms[4].link(Dir::Drop) = 1; }},
      {"both links to one room",
       [&](Layout& l) {
         l.rooms[1].link(Rt) = 0;
         l.rooms[0].link(Lt) = 1;
       }},
  };
  for (const Case& c : refused) {
    Layout l = base();
    c.change(l);
    const Layout kept = l;
    EXPECT_FALSE(splice(l, 1)) << c.what;
    EXPECT_EQ(l, kept) << c.what;
  }
}

TEST(PalaceGenEdit, RemoveRoomRenumbersLinks) {
  Layout l = chain({plain(N, {Rt}), plain(N, {Lt, Rt}), plain(N, {Lt})}, {{0, Rt, 1}, {1, Rt, 2}});
  remove_room(l, 1);
  ASSERT_EQ(l.rooms.size(), 2u);
  EXPECT_EQ(l.rooms[0].link(Rt), std::nullopt);
  EXPECT_EQ(l.rooms[1].link(Lt), std::nullopt);
  l.ziva(0, Rt, 1);
  remove_room(l, 0);
  EXPECT_EQ(l.rooms[0].link(Lt), std::nullopt);
}

TEST(PalaceGenEdit, ShortenSplicesNormalCorridorsDownToTheTarget) {
  Layout l = vanilla(pool(), 7);
  auto rng = rng::Rng::from_seed(3);
  const Layout full = l;
  shorten(l, 60, rng);  // at or above the room count: no draw
  EXPECT_EQ(rng.state(), rng::Rng::from_seed(3).state());
  EXPECT_EQ(l, full);
  shorten(l, 40, rng);
  EXPECT_EQ(l.rooms.size(), 40u);
  EXPECT_EQ(validate(l, {0, 2, false}), std::nullopt);
  EXPECT_EQ(l.all(Role::Boss).size(), 1u);
  EXPECT_EQ(l.all(Role::Stormwing).size(), 1u);
  // More than the corridors can give: it stops after 200 failed splices in a row.
  shorten(l, 2, rng);
  EXPECT_GT(l.rooms.size(), 2u);
  EXPECT_EQ(validate(l, {0, 2, false}), std::nullopt);
}

TEST(PalaceGenEdit, ChaosRewiresRightLinksOneWayAndStaysStronglyConnected) {
  EXPECT_TRUE(strongly_connected(Layout{}));
  Layout one_way = chain({plain(Role::Entrance, {Rt}), plain(N, {Lt, Dir::Drop}), plain(N, {}, true)}, {{0, Rt, 1}});
  one_way.rooms[1].link(Dir::Drop) = 2;
  EXPECT_FALSE(strongly_connected(one_way));

  // Two Normal rooms with a right link: nothing happens and nothing is drawn.
  Layout small = chain({plain(Role::Entrance, {Rt}), plain(N, {Lt, Rt}), plain(N, {Lt, Rt}), plain(Role::Boss, {Lt})},
                       {{0, Rt, 1}, {1, Rt, 2}, {2, Rt, 3}});
  const Layout small_before = small;
  auto quiet = rng::Rng::from_seed(5);
  chaos(small, quiet);
  EXPECT_EQ(small, small_before);
  EXPECT_EQ(quiet.state(), rng::Rng::from_seed(5).state());

  // A line of twelve corridors: forward skips keep it strongly connected, back jumps do not.
  std::vector<Room> rooms = {plain(Role::Entrance, {Rt})};
  std::vector<std::tuple<Index, Dir, Index>> links;
  for (Index i = 1; i <= 12; ++i) {
    rooms.push_back(plain(N, {Lt, Rt}));
    links.emplace_back(i - 1, Rt, i);
  }
  rooms.push_back(plain(Role::Boss, {Lt}));
  links.emplace_back(12, Rt, 13);
  size_t rewired = 0;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    Layout l = chain(rooms, links);
    const Layout before = l;
    auto rng = rng::Rng::from_seed(seed);
    chaos(l, rng);
    EXPECT_TRUE(strongly_connected(l));
    for (size_t i = 0; i < l.rooms.size(); ++i) {
      EXPECT_EQ(l.rooms[i].link(Lt), before.rooms[i].link(Lt));  // left links never change
      if (l.rooms[i].link(Rt) != before.rooms[i].link(Rt)) {
        ++rewired;
        EXPECT_EQ(l.rooms[i].room.role, N);
        const Room& t = l.rooms[*l.rooms[i].link(Rt)].room;
        EXPECT_EQ(t.role, N);
        EXPECT_TRUE(t.has(Lt));
      }
    }
  }
  EXPECT_GT(rewired, 0u);
}

TEST(PalaceGenEdit, MirrorCopiesTheRightHalfOntoTheLeftButNeverThroughTheWayOut) {
  const Room lr = plain(N, {Lt, Rt}), left_end = plain(N, {Lt}), right_end = plain(N, {Rt});
  // The entrance (0, 0) has its way out on the left; above it stands an axis room (0, 1) with
  // a corridor (1, 1) and a dead end (2, 1) to its right; a dead end (1, 0) hangs right of
  // the entrance. Room 5 lies left of the axis and room 6 has no cell: both are left alone.
  Layout l = chain({plain(Role::Entrance, {Lt, Rt, Up}), plain(N, {Lt, Rt, Dn}), lr, left_end, left_end,
                    plain(N, {Rt}), lr},
                   {{0, Up, 1}, {1, Rt, 2}, {2, Rt, 3}, {0, Rt, 4}});
  const std::array<GridCell, 6> cells = {GridCell{0, 0}, GridCell{0, 1}, GridCell{1, 1}, GridCell{2, 1}, GridCell{1, 0},
                                         GridCell{-3, 5}};
  for (size_t i = 0; i < cells.size(); ++i) l.rooms[i].position = cells[i];
  Layout untouched = l;
  mirror(untouched, {});
  EXPECT_EQ(untouched, l);

  mirror(l, {left_end, right_end, lr});
  // The corridor and its dead end are copied and joined through the axis room; the dead end
  // beside the entrance could only be reached through the way out, so its copy is dropped.
  ASSERT_EQ(l.rooms.size(), 9u);
  EXPECT_EQ(l.rooms[7].room, lr);  // the first pool room with the exits swapped
  EXPECT_EQ(l.rooms[7].position, (GridCell{-1, 1}));
  EXPECT_EQ(l.rooms[8].room, right_end);
  EXPECT_EQ(l.rooms[8].position, (GridCell{-2, 1}));
  EXPECT_EQ(l.rooms[7].link(Rt), Link(1));  // the axis room is its own mirror target
  EXPECT_EQ(l.rooms[1].link(Lt), Link(7));
  EXPECT_EQ(l.rooms[7].link(Lt), Link(8));
  EXPECT_EQ(l.rooms[8].link(Rt), Link(7));
  EXPECT_EQ(l.rooms[0].link(Lt), std::nullopt);  // the way out stays the way out
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(l.rooms[i].position, untouched.rooms[i].position);
  EXPECT_EQ(l.rooms[5].links, untouched.rooms[5].links);
}

}  // namespace
}  // namespace qn_rando::palaces::gen
