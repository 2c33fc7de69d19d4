// The grower of the grown palace styles: its stages on tiny hand-made pools, the draws of a
// failing grow replayed, recorded digests, and a property sweep over every kind, palace and
// size on the synthetic pool checked by code of its own (not the builder's, not validate's).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>

#include <unistd.h>

#include "qn_rando/palaces/builder.hpp"
#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/sha1.hpp"
#include "qn_util_testkit/program.hpp"

namespace qn_rando::palaces::gen {
namespace {

constexpr Dir Lt = Dir::Left, Rt = Dir::Right, Up = Dir::Up, Dn = Dir::Down, Dp = Dir::Drop;

Room plain(Role role, std::initializer_list<Dir> exits, bool landing = false, uint16_t sideview = 0) {
  Room r;
  r.role = role;
  for (const Dir d : exits) r.exits[index_of(d)] = true;
  if (landing) r.landing = 0;
  r.sideview_ptr = sideview;
  return r;
}

const VanillaPool& pool() {
  static const VanillaPool p = [] {
    const qn_rando_testkit::SyntheticVanilla v;
    return *VanillaPool::read(*rom::Rom::from_body(v.body()));
  }();
  return p;
}

// The palace's own special rooms and its group's normal rooms, in pool order; `extra_item`
// adds a second item room from another palace of the group (the Gilded Palace: its key room).
Parts parts_of(uint8_t palace, bool extra_item = false) {
  Parts parts;
  for (const RoomKey& k : pool().palaces[palace - 1u]) {
    const Room& r = pool().rooms.at(k);
    if (r.role == Role::Entrance) parts.entrance = r;
    if (r.role == Role::Boss) parts.boss = r;
    if (r.role == Role::Item) parts.items.push_back(r);
    if (r.role == Role::Stormwing) parts.stormwing = r;
  }
  for (const auto& [k, r] : pool().rooms) {
    if (k.group != PALACE_GROUP[palace - 1u]) continue;
    if (r.role == Role::Normal) parts.normals.push_back(r);
    if (extra_item && r.role == Role::Item && r.palace != palace && parts.items.size() < 2) parts.items.push_back(r);
  }
  if (extra_item && palace == 7)  // the Gilded Palace has no item room of its own: take its key room
    for (Room r : parts.normals)
      if (r.keys > 0) {
        r.role = Role::Item;
        parts.items.push_back(r);
        break;
      }
  return parts;
}

TEST(PalaceGrow, TooSmallATargetStillGrowsOneRoomOrTwoPastTheBoss) {
  Parts parts;
  parts.entrance = plain(Role::Entrance, {Lt, Rt});
  parts.boss = plain(Role::Boss, {Lt});
  parts.normals = {plain(Role::Normal, {Lt, Rt}, false, 1), plain(Role::Normal, {Lt}, false, 2)};
  GrowSpec request{2, 1, GrowKind::Reconstructed, false, false, false, false};
  auto rng = rng::Rng::from_seed(1);
  Grown g = grow_why(request, parts, rng);
  ASSERT_TRUE(g) << g.error();
  ASSERT_EQ(g->rooms.size(), 3u);
  EXPECT_EQ(g->rooms[1].room.sideview_ptr, 1);
  EXPECT_EQ(g->rooms[0].link(Rt), Link(1));
  EXPECT_EQ(g->rooms[1].link(Rt), Link(2));
  EXPECT_EQ(g->rooms[0].link(Lt), std::nullopt);
  EXPECT_EQ(g->style, "Reconstructed");

  // Past the boss: one corridor before it and one after, closed by the dead end.
  request.boss_exit = true;
  g = grow_why(request, parts, rng);
  ASSERT_TRUE(g) << g.error();
  ASSERT_EQ(g->rooms.size(), 5u);
  EXPECT_TRUE(g->boss_continues);
  EXPECT_EQ(g->rooms[2].room.role, Role::Boss);
  EXPECT_TRUE(g->rooms[2].room.has(Rt));  // the placed copy has its right exit
  EXPECT_EQ(g->rooms[2].link(Rt), Link(3));
  EXPECT_EQ(g->rooms[3].link(Rt), Link(4));
  EXPECT_EQ(g->rooms[4].room.sideview_ptr, 2);
  EXPECT_EQ(validate(*g, {}), std::nullopt);
}

TEST(PalaceGrow, AGrowWithNothingToAttachSpendsOneExitDrawPerAttempt) {
  Parts parts;
  parts.entrance = plain(Role::Entrance, {Lt, Rt, Up});
  parts.boss = plain(Role::Boss, {Lt});
  parts.normals = {plain(Role::Normal, {Up}), plain(Role::Normal, {Rt, Dp})};  // nothing takes a right or an up exit
  for (const GrowKind kind : GROW_KINDS) {
    const GrowSpec request{10, 3, kind, false, false, false, false};
    auto rng = rng::Rng::from_seed(42);
    const Grown g = grow_why(request, parts, rng);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), STAGE_GROW_ONE) << kind_name(kind);
    // 61 attempts, each one bounded draw over the two open exits and nothing else.
    auto replay = rng::Rng::from_seed(42);
    for (int i = 0; i < 61; ++i) replay.index(2);
    EXPECT_EQ(rng.state(), replay.state()) << kind_name(kind);
  }
}

TEST(PalaceGrow, CloseJoinsFreeExitsBeforeAddingDeadEndsAndAddsAtMostEight) {
  Parts parts;
  parts.entrance = plain(Role::Entrance, {Rt});
  parts.normals = {plain(Role::Normal, {Lt, Rt}, false, 7)};
  const GrowSpec request{10, 1, GrowKind::Reconstructed, false, false, false, false};
  auto rng = rng::Rng::from_seed(9);
  Builder b(request, parts, rng);
  b.start();
  b.layout.rooms.push_back({{}, std::nullopt, plain(Role::Normal, {Lt, Rt}), std::nullopt, std::nullopt});
  b.layout.rooms.push_back({{}, std::nullopt, plain(Role::Normal, {Lt, Up}), std::nullopt, std::nullopt});
  b.layout.rooms.push_back({{}, std::nullopt, plain(Role::Normal, {Dn}), std::nullopt, std::nullopt});
  b.layout.ziva(0, Rt, 1);
  b.open = {{1, Rt}, {2, Lt}, {2, Up}, {3, Dn}};
  ASSERT_TRUE(b.close());
  EXPECT_EQ(b.layout.rooms.size(), 4u);
  EXPECT_EQ(b.layout.rooms[1].link(Rt), Link(2));
  EXPECT_EQ(b.layout.rooms[2].link(Up), Link(3));
  EXPECT_FALSE(b.closing);

  // Only corridors to close a right exit with: eight are added, then close gives up.
  Builder endless(request, parts, rng);
  endless.start();
  EXPECT_FALSE(endless.close());
  EXPECT_EQ(endless.layout.rooms.size(), 1u + 8u);
  EXPECT_FALSE(endless.closing);
}

TEST(PalaceGrow, FitsFollowsTheNeighboursExits) {
  Parts parts;
  parts.entrance = plain(Role::Entrance, {Rt, Up});
  const GrowSpec request{10, 1, GrowKind::RandomWalk, false, false, false, false};
  auto rng = rng::Rng::from_seed(1);
  Builder b(request, parts, rng);
  b.start();
  // Right of the entrance (0,0): it has a right exit, so a room there needs a left exit.
  EXPECT_TRUE(b.fits(plain(Role::Normal, {Lt}), 1, 0));
  EXPECT_FALSE(b.fits(plain(Role::Normal, {Rt}), 1, 0));
  EXPECT_FALSE(b.fits(plain(Role::Normal, {Lt}), 0, 0));  // taken
  // Left of it: the entrance has no left exit, so the room must not have a right one.
  EXPECT_FALSE(b.fits(plain(Role::Normal, {Rt}), -1, 0));
  EXPECT_TRUE(b.fits(plain(Role::Normal, {Lt}), -1, 0));
  // Above it: the entrance has an up exit, so the room needs a down exit or a drop.
  EXPECT_TRUE(b.fits(plain(Role::Normal, {Dn}), 0, 1));
  EXPECT_FALSE(b.fits(plain(Role::Normal, {Lt}), 0, 1));
  EXPECT_FALSE(b.fits(plain(Role::Normal, {Dp}), 0, 1));  // a drop needs a landing below
  // Below it: no down exit and no drop, so no up exit either.
  EXPECT_FALSE(b.fits(plain(Role::Normal, {Up}), 0, -1));
  EXPECT_TRUE(b.fits(plain(Role::Normal, {Lt}), 0, -1));

  const GrowSpec mirror_spec{10, 1, GrowKind::Mirror, false, false, false, false};
  Builder m(mirror_spec, parts, rng);
  m.start();
  EXPECT_FALSE(m.fits(plain(Role::Normal, {Rt}), -1, 5));  // left of the axis
  EXPECT_FALSE(m.fits(plain(Role::Normal, {Dn, Rt}), 0, 1));  // on the axis, lopsided
  EXPECT_TRUE(m.fits(plain(Role::Normal, {Dn, Lt, Rt}), 0, 1));
}

// ---- the property sweep ----

struct Sweep {
  std::map<std::string, size_t> failures;  // by stage
  size_t grown = 0, accepted = 0;
};

// Breadth-first over every link, written apart from the layout's own search.
std::vector<bool> reached_from(const Layout& l, size_t start) {
  std::vector<bool> seen(l.rooms.size(), false);
  std::deque<size_t> todo = {start};
  seen[start] = true;
  while (!todo.empty()) {
    const size_t at = todo.front();
    todo.pop_front();
    for (const Link& k : l.rooms[at].links)
      if (k && !seen[*k]) {
        seen[*k] = true;
        todo.push_back(*k);
      }
  }
  return seen;
}

std::pair<int, int> delta(Dir d) {
  switch (d) {
    case Lt:
      return {-1, 0};
    case Rt:
      return {1, 0};
    case Up:
      return {0, 1};
    default:
      return {0, -1};
  }
}

// Facts of every grown layout on a grid kind, accepted or not.
void check_grid(const Layout& l, GrowKind kind, const std::string& where) {
  std::set<std::pair<int, int>> cells;
  bool mirrored = false;
  for (size_t i = 0; i < l.rooms.size(); ++i) {
    const Placed& p = l.rooms[i];
    ASSERT_TRUE(p.position) << where;
    EXPECT_TRUE(cells.insert({p.position->x, p.position->y}).second) << where << ": two rooms share a cell";
    for (size_t d = 0; d < DIR_COUNT; ++d) {
      const Link& k = p.links[d];
      if (!k || DIRS[d] == Dp) continue;
      const auto [dx, dy] = delta(DIRS[d]);
      EXPECT_EQ(l.rooms[*k].position, (GridCell{p.position->x + dx, p.position->y + dy}))
          << where << ": room " << i << " links " << dir_name(DIRS[d]) << " to a cell that does not touch it";
    }
    if (kind == GrowKind::Mirror) {
      // The grown half comes first and lies at x >= 0. Left of the axis stand copies of grown
      // rooms, at (-x, y) of their originals, and the dead ends that close what they left open.
      if (p.position->x < 0) {
        mirrored = true;
        const bool copy = std::any_of(l.rooms.begin(), l.rooms.end(), [&](const Placed& o) {
          return o.position == GridCell{-p.position->x, p.position->y};
        });
        EXPECT_TRUE(copy || new_exits(p.room) == 0) << where << ": room " << i << " is neither a copy nor a dead end";
      } else if (mirrored) {
        EXPECT_EQ(new_exits(p.room), 0u) << where << ": a grown room after the copies";
      }
    }
  }
}

// Facts of every layout validate accepts.
void check_accepted(const Layout& l, GrowKind kind, const std::string& where) {
  ASSERT_FALSE(l.rooms.empty());
  ASSERT_EQ(l.rooms[0].room.role, Role::Entrance) << where;
  const std::vector<bool> seen = reached_from(l, 0);
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << where << ": room " << i << " is not reached";
  EXPECT_EQ(l.rooms[0].link(Lt), std::nullopt) << where << ": the entrance's way out is linked";
  for (size_t i = 0; i < l.rooms.size(); ++i)
    for (size_t d = 0; d < DIR_COUNT; ++d) {
      const Link& k = l.rooms[i].links[d];
      if (!k) continue;
      const Dir dir = DIRS[d];
      const Placed& t = l.rooms[*k];
      if (dir == Dp) {
        EXPECT_TRUE(t.room.landing) << where << ": a fall into a room without landing";
        continue;
      }
      if (t.room.role == Role::Boss || t.room.role == Role::Stormwing) {
        // Entered through its left only; the room past it links back to its right side.
        const bool behind = dir == Lt && t.link(Rt) == Link(static_cast<Index>(i));
        EXPECT_TRUE(dir == Rt || behind) << where << ": room " << i << " enters a boss-like room " << dir_name(dir);
      }
      const Dir back = *opposite(dir);
      if (t.link(back) != Link(static_cast<Index>(i))) {
        // Only Chaos leaves right links one way (and the left link of the old target).
        const bool rewired = kind == GrowKind::Chaos && (dir == Rt || dir == Lt);
        EXPECT_TRUE(rewired) << where << ": room " << i << " " << dir_name(dir) << " is one way";
      }
    }
}

std::string describe(const Layout& l) {
  std::string s = l.style + "|" + std::to_string(l.palace) + "|" + std::to_string(l.boss_continues) + "|";
  for (const Placed& p : l.rooms) {
    s += std::to_string(static_cast<int>(p.room.group)) + "/" + std::to_string(p.room.map) + ":";
    for (const Link& k : p.links) s += k ? std::to_string(*k) + "," : "-,";
    if (p.position) s += "@" + std::to_string(p.position->x) + "," + std::to_string(p.position->y);
    s += ";";
  }
  return s;
}

uint64_t seed_of(GrowKind kind, uint8_t palace, uint64_t size, uint64_t n) {
  return (static_cast<uint64_t>(kind) << 40) ^ (uint64_t{palace} << 32) ^ (size << 16) ^ n;
}

GrowSpec request_of(GrowKind kind, uint8_t palace, uint64_t size, uint64_t n) {
  return {size, palace, kind, (n & 1) != 0, (n & 2) != 0, n % 5 == 4, n % 7 == 6};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kSeedsPerCase = 1, kSizeStep = 5;
#else
constexpr uint64_t kSeedsPerCase = 3, kSizeStep = 1;
#endif

TEST(PalaceGrowProperty, EveryKindPalaceAndSize) {
  std::map<GrowKind, Sweep> sweeps;
  for (const GrowKind kind : GROW_KINDS)
    for (uint8_t palace = 1; palace <= 7; ++palace) {
      const Parts plain_parts = parts_of(palace), two_items = parts_of(palace, true);
      for (uint64_t size = 8; size <= 63; size += kSizeStep)
        for (uint64_t n = 0; n < kSeedsPerCase; ++n) {
          const GrowSpec request = request_of(kind, palace, size, n);
          const Parts& parts = n % 3 == 2 ? two_items : plain_parts;
          auto rng = rng::Rng::from_seed(seed_of(kind, palace, size, n));
          const Grown g = grow_why(request, parts, rng);
          Sweep& s = sweeps[kind];
          if (!g) {
            ++s.failures[std::string(g.error())];
            continue;
          }
          ++s.grown;
          const std::string where = std::string(kind_name(kind)) + " palace " + std::to_string(palace) + " size " +
                                    std::to_string(size) + " #" + std::to_string(n);
          EXPECT_EQ(g->style, kind_name(kind));
          EXPECT_EQ(g->boss_continues, request.boss_exit);
          if (on_grid(kind)) check_grid(*g, kind, where);
          const bool gate = request.stormwing_gate && parts.stormwing;
          if (validate(*g, {0, static_cast<uint8_t>(n % 3), gate})) continue;
          ++s.accepted;
          check_accepted(*g, kind, where);
          if (gate) {
            // Section one holds every item room; section two only normal rooms and the boss.
            const Index storm = g->all(Role::Stormwing).front();
            const std::vector<bool> first = g->reachable_from(0, storm);
            for (size_t i = 0; i < g->rooms.size(); ++i) {
              const Role r = g->rooms[i].room.role;
              EXPECT_TRUE(r != Role::Item || first[i]) << where;
              EXPECT_TRUE(first[i] || i == storm || r == Role::Normal || r == Role::Boss) << where;
            }
          }
        }
    }
  for (const auto& [kind, s] : sweeps) {
    // Every kind grows palaces and gets some past validate.
    EXPECT_GT(s.grown, 0u) << kind_name(kind);
    EXPECT_GT(s.accepted, 0u) << kind_name(kind);
  }
}

// One text for every grow of a small fixed set: layouts, or the stages that failed.
std::string sweep_digest() {
  std::string all;
  for (const GrowKind kind : GROW_KINDS)
    for (const uint8_t palace : {3, 7})
      for (const uint64_t size : {10, 30, 50})
        for (uint64_t n = 0; n < 3; ++n) {
          auto rng = rng::Rng::from_seed(seed_of(kind, palace, size, n));
          const Grown g = grow_why(request_of(kind, palace, size, n), parts_of(palace, n == 2), rng);
          all += g ? describe(*g) : "failed at " + std::string(g.error());
          all += "\n";
        }
  return qn_util::hex_lower(qn_util::sha1(qn_util::as_bytes(all)));
}

TEST(PalaceGrowDigest, PrintForAnotherProcess) {
  if (std::getenv("QN_PALACE_DIGEST") != nullptr) std::printf("palace-digest %s\n", sweep_digest().c_str());
}

TEST(PalaceGrowDigest, SameLayoutsInAnotherProcess) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const auto perturbed = qn_util_testkit::ProgramOptions().with("QN_PALACE_DIGEST=1").with("MALLOC_PERTURB_=165");
  const auto run =
      qn_util_testkit::run_program({self, "--gtest_filter=PalaceGrowDigest.PrintForAnotherProcess"}, perturbed);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("palace-digest " + sweep_digest()), std::string::npos) << run.out;
}

// Digests of a few seeded grows per kind, recorded once: a change here changes palaces that
// players share by seed, and its commit must say why.
TEST(PalaceGrowDigest, RecordedLayouts) {
  struct Known {
    GrowKind kind;
    uint8_t palace;
    uint64_t size, n;
    const char* digest;
  };
  const Known known[] = {
#include "palace_grow_digests.inc"
  };
  for (const Known& k : known) {
    auto rng = rng::Rng::from_seed(seed_of(k.kind, k.palace, k.size, k.n));
    const Grown g = grow_why(request_of(k.kind, k.palace, k.size, k.n), parts_of(k.palace, k.n == 2), rng);
    const std::string text = g ? describe(*g) : "failed at " + std::string(g.error());
    EXPECT_EQ(qn_util::hex_lower(qn_util::sha1(qn_util::as_bytes(text))), k.digest)
        << kind_name(k.kind) << " palace " << int(k.palace) << " size " << k.size << " #" << k.n;
  }
}

}  // namespace
}  // namespace qn_rando::palaces::gen
