// The solver against a slow, obvious restatement of its rules on many generated worlds:
// every rule is applied over and over to all cells, spots and zivas until nothing changes.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qn_rando/world.hpp"

namespace qn_rando::world {
namespace {

struct Reference {
  const World& w;
  uint64_t items;
  uint8_t magic;

  bool holds(const Requirement& r) const { return r.holds(items, magic, w.spell_costs); }

  bool walkable(uint8_t terrain) const {
    if (terrain == 11 || terrain == 12) return false;
    if (terrain == 13) return (items >> 3 & 1) != 0;
    if (terrain == 14) return (items >> 6 & 1) != 0;
    if (terrain == 15) return (items >> 4 & 1) != 0;
    return true;
  }

  bool on_cell(const Spot& s, size_t m, uint32_t x, uint32_t y) const {
    return s.on_map && s.continent == m && s.x == x && s.y == y;
  }

  std::vector<bool> reach(std::vector<bool> reached) const {
    if (reached.size() < w.spots.size()) reached.resize(w.spots.size(), false);
    if (w.start < w.spots.size()) reached[w.start] = true;
    std::vector<std::vector<bool>> entered(w.maps.size());
    for (size_t m = 0; m < w.maps.size(); ++m) entered[m].assign(w.maps[m].cells.size(), false);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t m = 0; m < w.maps.size(); ++m) {
        const OverworldMap& map = w.maps[m];
        for (uint32_t y = 0; y < map.height; ++y) {
          for (uint32_t x = 0; x < map.width; ++x) {
            const size_t c = x + map.width * y;
            if (entered[m][c]) continue;
            bool has_spot = false, spot_holds = false, seed = false;
            for (size_t s = 0; s < w.spots.size(); ++s) {
              if (!on_cell(w.spots[s], m, x, y)) continue;
              has_spot = true;
              spot_holds = spot_holds || holds(w.spots[s].requirement);
              seed = seed || reached[s];
            }
            const bool open = walkable(map.cells[c]) && (!has_spot || spot_holds);
            const bool next_to_entered = (x > 0 && entered[m][c - 1]) || (x + 1 < map.width && entered[m][c + 1]) ||
                                         (y > 0 && entered[m][c - map.width]) ||
                                         (y + 1 < map.height && entered[m][c + map.width]);
            if (seed || (open && next_to_entered)) entered[m][c] = changed = true;
          }
        }
      }
      for (size_t s = 0; s < w.spots.size(); ++s) {
        const Spot& spot = w.spots[s];
        if (reached[s] || !spot.on_map || spot.continent >= w.maps.size()) continue;
        const OverworldMap& map = w.maps[spot.continent];
        if (spot.x < map.width && spot.y < map.height && entered[spot.continent][spot.x + map.width * spot.y] &&
            holds(spot.requirement))
          reached[s] = changed = true;
      }
      for (const Ziva& z : w.links) {
        if (z.a >= w.spots.size() || z.b >= w.spots.size() || !holds(z.requirement)) continue;
        auto enterable = [&](size_t s) { return s == w.start || holds(w.spots[s].requirement); };
        if (reached[z.a] && enterable(z.a) && !reached[z.b]) reached[z.b] = changed = true;
        if (!z.one_way && reached[z.b] && enterable(z.b) && !reached[z.a]) reached[z.a] = changed = true;
      }
    }
    return reached;
  }
};

Reach reference_solve(const World& w, Inventory inv) {
  Reach out;
  out.taken.assign(w.locs.size(), false);
  std::vector<bool> reached;
  for (;;) {
    reached = Reference{w, inv.items, inv.magic_containers}.reach(reached);
    std::vector<size_t> sphere;
    for (size_t j = 0; j < w.locs.size(); ++j) {
      const ItemLoc& l = w.locs[j];
      if (!out.taken[j] && l.spot < reached.size() && reached[l.spot] &&
          l.requirement.holds(inv.items, inv.magic_containers, w.spell_costs))
        sphere.push_back(j);
    }
    if (sphere.empty()) break;
    for (size_t j : sphere) {
      out.taken[j] = true;
      const uint8_t item = w.locs[j].item.value;
      if (item == 14) inv.magic_containers = static_cast<uint8_t>(std::min(255, inv.magic_containers + 1));
      else if (item == 15) inv.heart_containers = static_cast<uint8_t>(std::min(255, inv.heart_containers + 1));
      else if (item < 64) inv.items |= uint64_t{1} << item;
    }
    out.spheres.push_back(sphere);
  }
  out.reached = reached;
  out.inventory = inv;
  return out;
}

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }

  // Items the maps and requirements care about, plus the containers.
  ItemId item() {
    static const uint8_t pool[] = {3, 4, 6, 1, 29, 31, 32, 36, 14, 15, 0, 2};
    return ItemId{pool[below(sizeof pool)]};
  }

  Requirement requirement() {
    if (chance(45)) return {};
    Requirement r;
    const uint32_t alts = 1 + below(3);
    for (uint32_t a = 0; a < alts; ++a) {
      Requirement::Alternative alt;
      const uint32_t tokens = below(3);
      for (uint32_t t = 0; t < tokens; ++t) {
        const uint32_t k = below(10);
        alt.push_back(k < 7 ? Token::have(item()) : k < 9 ? Token{1, static_cast<uint8_t>(below(7))} : Token{2, 0});
      }
      r.alternatives.push_back(alt);
    }
    return r;
  }

  World world() {
    World w;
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
      spot.continent = static_cast<uint8_t>(below(maps + 1));
      spot.x = static_cast<uint8_t>(below(10));
      spot.y = static_cast<uint8_t>(below(chance(70) ? 3 : 8));
      if (s > 0 && chance(25)) {  // shared tiles, where one spot may open the tile for another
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
      loc.item = chance(10) ? ItemId::None : chance(3) ? ItemId{static_cast<uint8_t>(64 + below(100))} : item();
      w.locs.push_back(loc);
    }
    w.start = below(spots + 2);
    for (uint8_t& c : w.spell_costs) c = static_cast<uint8_t>(below(5));
    return w;
  }

  Inventory inventory() {
    Inventory inv;
    for (int i = 0; i < 3; ++i)
      if (chance(40)) inv.items |= uint64_t{1} << item().value;
    inv.magic_containers = static_cast<uint8_t>(chance(5) ? 254 + below(2) : below(6));
    inv.heart_containers = static_cast<uint8_t>(chance(5) ? 255 : below(9));
    inv.extra = {static_cast<uint8_t>(below(256)), 0, 0, 0, 9};
    return inv;
  }

  std::vector<bool> initial(size_t spots) {
    std::vector<bool> v(below(static_cast<uint32_t>(spots) + 3));
    for (size_t i = 0; i < v.size(); ++i) v[i] = chance(20);
    return v;
  }

 private:
  std::mt19937 rng_;
};

TEST(WorldSolverDifferential, AgreesWithReferenceFixpoint) {
  Gen gen(20240611);
  for (int round = 0; round < 10000; ++round) {
    const World w = gen.world();
    const Inventory inv = gen.inventory();
    const std::vector<bool> initial = gen.initial(w.spots.size());

    const std::vector<bool> got = w.reach_spots(inv.items, inv.magic_containers, &initial);
    ASSERT_EQ(got, (Reference{w, inv.items, inv.magic_containers}.reach(initial))) << "reach_spots, round " << round;

    const Reach solved = w.solve_from(inv);
    const Reach want = reference_solve(w, inv);
    ASSERT_EQ(solved.reached, want.reached) << "round " << round;
    ASSERT_EQ(solved.taken, want.taken) << "round " << round;
    ASSERT_EQ(solved.spheres, want.spheres) << "round " << round;
    ASSERT_EQ(solved.inventory, want.inventory) << "round " << round;
  }
}

}  // namespace
}  // namespace qn_rando::world
