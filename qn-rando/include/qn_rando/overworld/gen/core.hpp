#pragma once
// The toolkit the continent generators share: a work grid with per-cell flags, disjoint
// sets, the terrain weights of a climate, seeding and growing terrain regions, and lines.
// Every operation is fixed draw for draw: a seed must give the same map on every machine.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qn_rando/overworld/map.hpp"

namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::overworld::gen::core {

using map::Terrain;
using Cell = std::pair<int32_t, int32_t>;  // (row, column); steps may go negative

inline constexpr uint8_t UNSET = 255;

inline uint8_t code(Terrain t) { return static_cast<uint8_t>(t); }

struct Work {
  std::vector<uint8_t> cells;  // a Terrain code, or UNSET
  std::vector<uint8_t> pre;    // painted by a step before growth
  std::vector<uint8_t> fixed;  // must not change
  int32_t rows = 0, cols = 0;

  Work() = default;
  Work(int32_t rows, int32_t cols);

  bool inside(int32_t r, int32_t c) const { return r >= 0 && c >= 0 && r < rows && c < cols; }
  size_t at(int32_t r, int32_t c) const { return static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c); }
  uint8_t get(int32_t r, int32_t c) const { return cells[at(r, c)]; }
  bool is(int32_t r, int32_t c, Terrain t) const { return inside(r, c) && get(r, c) == code(t); }
  bool is_fixed(int32_t r, int32_t c) const { return fixed[at(r, c)] != 0; }
  // Inside, unset and not fixed.
  bool free(int32_t r, int32_t c) const { return inside(r, c) && get(r, c) == UNSET && !is_fixed(r, c); }
  // Writes t unless the cell is outside or fixed.
  void put(int32_t r, int32_t c, Terrain t) {
    if (inside(r, c) && !is_fixed(r, c)) cells[at(r, c)] = code(t);
  }

  // A lava cell placed before growth; outside or fixed cells are left alone.
  void set_pre(int32_t r, int32_t c);
  map::Grid to_grid(Terrain fill) const;
  std::string dump() const;
};

struct Dsu {
  std::vector<uint32_t> parent;

  explicit Dsu(size_t n);
  uint32_t find(uint32_t x);
  // Whether two different sets were joined; the root of a goes under the root of b.
  bool unite(uint32_t a, uint32_t b);
};

struct ClimateDef {
  std::vector<std::pair<Terrain, uint32_t>> weights;
  std::array<double, 16> factor{};  // how far each terrain spreads in `grow`
  uint32_t seeds = 30;

  std::optional<Terrain> pick(rng::Rng& rng, std::span<const Terrain> allowed) const;
  // Among the six ground terrains (Desert to Road).
  std::optional<Terrain> pick_ground(rng::Rng& rng, std::span<const Terrain> excluded) const;
};

// Codes 0 Classic, 1 Vanilla-weighted, 2 Chaos, 3 Wetlands, 4 Great lakes, 5 Scrubland;
// `counts` are the tiles of each terrain on the continent's current map.
ClimateDef climate(uint8_t code, const std::array<uint32_t, 16>& counts, Terrain sea, bool east);

void place_seeds(Work& work, const ClimateDef& climate, rng::Rng& rng, uint32_t count, std::span<const Terrain> allowed);
// Fills every unset cell with the terrain of its weighted-nearest region border.
void grow(Work& work, const ClimateDef& climate, rng::Rng& rng);

std::vector<Cell> line(int32_t r0, int32_t c0, int32_t r1, int32_t c1);
// As `line`, with the corner cell added at each diagonal step so that the path is 4-connected.
std::vector<Cell> thick_line(int32_t r0, int32_t c0, int32_t r1, int32_t c1);

// The direction table of the generators, as (row step, column step): east, west, south, north.
inline constexpr std::array<Cell, 4> DIRS = {{{0, 1}, {0, -1}, {1, 0}, {-1, 0}}};

}  // namespace qn_rando::overworld::gen::core
