// The solver against the test kit's slow, obvious restatement of its rules on many
// generated worlds.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qn_rando/world.hpp"
#include "qn_rando_testkit/reference_solver.hpp"

namespace qn_rando::world {
namespace {

// Every draw goes through below on one seeded mt19937, so a given seed always yields the same
// sequence of worlds, and changing the order of draws changes every later case.
class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  // Takes the raw 32-bit output modulo n, giving 0..n-1; n must be nonzero, which holds at every
  // call here since each bound is a constant or a count plus at least one.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  // A draw of 0..99 below percent, so chance(45) is true for 45 of the 100 possible values.
  bool chance(uint32_t percent) { return below(100) < percent; }

  // Items the maps and requirements care about, plus the containers.
  ItemId item() {
    static const uint8_t pool[] = {3, 4, 6, 1, 29, 31, 32, 36, 14, 15, 0, 2};
    // sizeof pool equals the element count because the elements are uint8_t, so this picks one of
    // the 12 entries.
    return ItemId{pool[below(sizeof pool)]};
  }

  Requirement requirement() {
    // The empty requirement has no alternatives and holds unconditionally. An alternative drawn
    // with zero tokens also makes the whole requirement trivially true.
    if (chance(45)) return {};
    Requirement r;
    const uint32_t alts = 1 + below(3);
    for (uint32_t a = 0; a < alts; ++a) {
      Requirement::Alternative alt;
      const uint32_t tokens = below(3);
      for (uint32_t t = 0; t < tokens; ++t) {
        const uint32_t k = below(10);
        // k of 0..6 gives a have-item token, 7..8 a kind-1 token with count 0..6, and 9 a kind-2
        // never token.
        alt.push_back(k < 7 ? Token::have(item()) : k < 9 ? Token{1, static_cast<uint8_t>(below(7))} : Token{2, 0});
      }
      r.alternatives.push_back(alt);
    }
    return r;
  }

  World world() {
    World w;
    // Zero maps is possible, which leaves every on-map spot without a map to walk.
    const uint32_t maps = below(4);
    for (uint32_t m = 0; m < maps; ++m) {
      OverworldMap map;
      map.width = 1 + below(9);
      map.height = 1 + below(chance(50) ? 3 : 7);  // low maps make corridors, where blocking matters
      const uint32_t special = 10 + below(50);        // per cent of walls and item-gated tiles
      for (uint32_t c = 0; c < map.width * map.height; ++c)
        map.cells.push_back(static_cast<uint8_t>(chance(special) ? 11 + below(5) : below(11)));
      w.maps.push_back(map);
    }
    const uint32_t spots = below(14);
    for (uint32_t s = 0; s < spots; ++s) {
      Spot spot;
      spot.name = "S" + std::to_string(s);
      spot.on_map = chance(85);
      // The continent can equal maps, which names a map that does not exist. x up to 9 and y up to
      // 7 can also fall outside a small map.
      spot.continent = static_cast<uint8_t>(below(maps + 1));
      spot.x = static_cast<uint8_t>(below(10));
      spot.y = static_cast<uint8_t>(below(chance(70) ? 3 : 8));
      if (s > 0 && chance(25)) {  // shared tiles, where one spot may open the tile for another
        // The reference is read before the push_back below, which is the only step here that can
        // reallocate w.spots.
        const Spot& other = w.spots[below(s)];
        spot.continent = other.continent;
        spot.x = other.x;
        spot.y = other.y;
      }
      spot.requirement = requirement();
      w.spots.push_back(spot);
    }
    const uint32_t links = below(6);
    for (uint32_t l = 0; l < links; ++l)
      w.links.push_back(Ziva{requirement(), below(spots + 2), below(spots + 2), chance(30)});
    const uint32_t locs = below(10);
    for (uint32_t j = 0; j < locs; ++j) {
      ItemLoc loc;
      loc.spot = below(spots + 1);
      loc.requirement = requirement();
      // 10 percent are None. Of the rest, 3 percent are a byte of 64..163, which has no bit in a
      // 64-bit item mask. All others come from the pool.
      loc.item = chance(10) ? ItemId::None : chance(3) ? ItemId{static_cast<uint8_t>(64 + below(100))} : item();
      w.locs.push_back(loc);
    }
    // The start can be past the spot list as well.
    w.start = below(spots + 2);
    for (uint8_t& c : w.spell_costs) c = static_cast<uint8_t>(below(5));
    return w;
  }

  Inventory inventory() {
    Inventory inv;
    for (int i = 0; i < 3; ++i)
      if (chance(40)) inv.items |= uint64_t{1} << item().value;
    // One draw in 20 starts at 254 or 255, so collecting containers has to saturate at the top of
    // uint8_t.
    inv.magic_containers = static_cast<uint8_t>(chance(5) ? 254 + below(2) : below(6));
    inv.heart_containers = static_cast<uint8_t>(chance(5) ? 255 : below(9));
    // Only the first byte varies. The whole inventory, this included, is compared with the
    // reference below.
    inv.extra = {static_cast<uint8_t>(below(256)), 0, 0, 0, 9};
    return inv;
  }

  std::vector<bool> initial(size_t spots) {
    // The length is 0..spots+2, so the list may be shorter than, equal to or longer than the spot
    // list.
    std::vector<bool> v(below(static_cast<uint32_t>(spots) + 3));
    for (size_t i = 0; i < v.size(); ++i) v[i] = chance(20);
    return v;
  }

 private:
  std::mt19937 rng_;
};

TEST(WorldSolverDifferential, AgreesWithReferenceFixpoint) {
  // A fixed seed makes a failing round reproducible from the round number in the message.
  Gen gen(20240611);
  for (int round = 0; round < 10000; ++round) {
    const World w = gen.world();
    const Inventory inv = gen.inventory();
    const std::vector<bool> initial = gen.initial(w.spots.size());

    // reach_spots is checked on its own with the generated seed list before solve_from, which
    // relies on the walk.
    const std::vector<bool> got = w.reach_spots(inv.items, inv.magic_containers, &initial);
    ASSERT_EQ(got, qn_rando_testkit::reference_reach(w, inv.items, inv.magic_containers, initial)) << "reach_spots, round " << round;

    const Reach solved = w.solve_from(inv);
    const Reach want = qn_rando_testkit::reference_solve(w, inv);
    // ASSERT ends the test at the first mismatch, so the reported round is the first one that
    // diverged.
    ASSERT_EQ(solved.reached, want.reached) << "round " << round;
    ASSERT_EQ(solved.taken, want.taken) << "round " << round;
    ASSERT_EQ(solved.spheres, want.spheres) << "round " << round;
    ASSERT_EQ(solved.inventory, want.inventory) << "round " << round;
  }
}

}  // namespace
}  // namespace qn_rando::world
