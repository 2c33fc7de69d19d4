// The reachability solver on a world the size of the game's: four 64 x 75 continents,
// 138 places, 20 passages and 43 item locations whose items open the way sphere by sphere.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qn_rando/world.hpp"

namespace {

using namespace qn_rando::world;

struct SplitMix {
  uint64_t state;
  uint32_t below(uint32_t n) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) % n);
  }
};

World full_size_world() {
  SplitMix rng{12345};
  World w;
  // Each continent is split into three bands by a column of boots, hammer and flute tiles;
  // mountains (11, 12) scattered over a fifth of the rest.
  for (int m = 0; m < 4; ++m) {
    OverworldMap map;
    map.width = 64;
    map.height = 75;
    for (uint32_t y = 0; y < map.height; ++y) {
      for (uint32_t x = 0; x < map.width; ++x) {
        uint8_t t = static_cast<uint8_t>(rng.below(11));
        if (rng.below(100) < 20) t = static_cast<uint8_t>(11 + rng.below(2));
        if (x == 21) t = OverworldMap::NEEDS_BOOTS;
        if (x == 42) t = (m % 2) ? OverworldMap::NEEDS_FLUTE : OverworldMap::NEEDS_HAMMER;
        map.cells.push_back(t);
      }
    }
    w.maps.push_back(std::move(map));
  }
  const int per_continent[4] = {45, 40, 42, 11};
  for (uint8_t c = 0; c < 4; ++c) {
    for (int i = 0; i < per_continent[c]; ++i) {
      Spot s;
      s.name = "spot " + std::to_string(w.spots.size());
      s.continent = c;
      s.slot = static_cast<uint8_t>(i);
      s.on_map = i % 13 != 12;  // a few places only joined by passages
      s.x = static_cast<uint8_t>(rng.below(64));
      s.y = static_cast<uint8_t>(rng.below(75));
      if (i % 9 == 4) s.requirement = Requirement::any({ItemId::Fairy, ItemId::MagicKey});
      if (i % 11 == 7) s.requirement = Requirement::item(ItemId::Hammer);
      s.required = i % 5 == 0;
      w.spots.push_back(std::move(s));
    }
  }
  // Connectors between continents, and passages inside them.
  auto first_of = [](uint8_t c) { return c == 0 ? 0 : c == 1 ? 45 : c == 2 ? 85 : 127; };
  w.links.push_back({Requirement::item(ItemId::Raft), static_cast<size_t>(first_of(0) + 41), static_cast<size_t>(first_of(2) + 41), false});
  w.links.push_back({{}, static_cast<size_t>(first_of(0) + 42), static_cast<size_t>(first_of(1) + 38), false});
  w.links.push_back({{}, static_cast<size_t>(first_of(0) + 43), static_cast<size_t>(first_of(1) + 39), false});
  w.links.push_back({{}, static_cast<size_t>(first_of(2) + 40), static_cast<size_t>(first_of(3) + 10), false});
  while (w.links.size() < 20) {
    const uint8_t c = static_cast<uint8_t>(rng.below(4));
    const size_t a = first_of(c) + rng.below(per_continent[c]), b = first_of(c) + rng.below(per_continent[c]);
    w.links.push_back({w.links.size() % 3 ? Requirement::always() : olvey_moat(), a, b, w.links.size() % 4 == 0});
  }
  w.start = 0;
  w.spots[0].x = 5;
  // Items in an order that opens the world step by step: three chains, each location
  // needing the item found three places earlier, all on places that the full inventory
  // reaches.
  const std::vector<bool> reachable = w.reach_spots(~0ull, 8, nullptr);
  const uint8_t items[43] = {0,  3,  1,  6,  2,  4,  29, 31, 14, 14, 14, 14, 15, 15, 15, 15, 20, 26, 21, 27, 19, 23,
                             24, 5,  7,  28, 30, 32, 33, 34, 35, 36, 25, 10, 11, 12, 13, 16, 17, 18, 10, 11, 12};
  for (size_t j = 0; j < 43; ++j) {
    ItemLoc l;
    l.name = "location " + std::to_string(j);
    do l.spot = j < 3 ? 0 : rng.below(static_cast<uint32_t>(w.spots.size()));
    while (!reachable[l.spot]);
    l.item = ItemId{items[j]};
    l.vanilla_item = l.item;
    l.required = true;
    size_t k = j;
    while (k >= 3 && (items[k - 3] == 14 || items[k - 3] == 15)) k -= 3;  // containers set no item bit
    if (k >= 3) l.requirement = Requirement::item(ItemId{items[k - 3]});
    if (j % 10 == 9) l.requirement = Requirement::and_(l.requirement, Requirement::containers(static_cast<uint8_t>(4 + j / 10)));
    w.locs.push_back(std::move(l));
  }
  w.start_inventory.heart_containers = 4;
  w.start_inventory.magic_containers = 4;
  w.spell_costs = {0, 2, 0, 4, 0, 4, 4, 0};
  w.check_logic = true;
  w.max_heart_containers = w.max_magic_containers = 8;
  return w;
}

void BM_SolveFrom(benchmark::State& state) {
  const World w = full_size_world();
  size_t spheres = 0, taken = 0;
  for (auto _ : state) {
    Reach r = w.solve_from(w.start_inventory);
    spheres = r.spheres.size();
    taken = 0;
    for (bool t : r.taken) taken += t;
    benchmark::DoNotOptimize(r);
  }
  state.counters["spheres"] = static_cast<double>(spheres);
  state.counters["taken"] = static_cast<double>(taken);
}
BENCHMARK(BM_SolveFrom)->Unit(benchmark::kMicrosecond);

void BM_ReachSpotsAllItems(benchmark::State& state) {
  const World w = full_size_world();
  for (auto _ : state) benchmark::DoNotOptimize(w.reach_spots(~0ull, 8, nullptr));
}
BENCHMARK(BM_ReachSpotsAllItems)->Unit(benchmark::kMicrosecond);

}  // namespace
