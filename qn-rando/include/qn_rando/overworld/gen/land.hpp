#pragma once
// The West and East continents, generated from nothing: a skeleton by style, landmarks and
// locations on pads, grown terrain, coast connectors, crossings joining the land masses,
// blockers, and a smoothing pass so that the map fits the ROM. One call is one try.

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/gen/core.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando::overworld::gen::land {

using core::Cell;
using map::Terrain;

struct Builder {
  core::Work work;
  continent::Continent continent;
  core::ClimateDef climate;
  std::vector<uint8_t> trap_pool;                // slots that may still get a trap at a crossing
  std::vector<std::pair<uint8_t, Cell>> doors;   // the ground cell in front of each padded cave
  std::vector<std::pair<uint8_t, uint8_t>> pairs;
  std::array<bool, SLOTS> placed{};
  rng::Rng& rng;
  const Plan& plan;
  bool wide = false;
  uint8_t style = 0;
  Terrain water = Terrain::Water;

  Builder(const continent::Continent& c, const Plan& plan, rng::Rng& rng, const core::ClimateDef& climate, int32_t rows,
          int32_t cols);

  int32_t rows() const { return work.rows; }
  int32_t cols() const { return work.cols; }
  bool east() const { return continent.cont == map::Cont::East; }
  std::optional<loc::LocKind> kind(uint8_t slot) const;
  // Inside and not fixed: takes t and is marked as painted before growth.
  void paint(int32_t r, int32_t c, Terrain t);
  void fix(int32_t r, int32_t c);
  void unset(int32_t r, int32_t c);
  void place(uint8_t slot, Cell at);
  // A placed slot on the map at `at` or next to it.
  bool crowded(Cell at) const;
  // The side of the map the raft (−1 west, +1 east) and the bridge use.
  int32_t raft_side() const;
  int32_t bridge_side() const;
  // The ellipse radii of the Volcano and Caldera styles, (rows, columns).
  std::pair<int32_t, int32_t> radii() const;

  // Skeleton.
  void border(Terrain t);
  void ocean(int32_t side);
  void paint_path(const std::vector<Cell>& path, Terrain t, int32_t width);
  std::vector<Cell> wander(int32_t direction, int32_t start);
  void skeleton();

  // Landmarks.
  RandoStatus gilded_palace();
  RandoStatus caldera_contents();
  RandoStatus pellam_woods();
  RandoStatus hidden_places();

  // Locations.
  std::optional<Cell> free_spot(int32_t margin, int tries);
  void pad_open(uint8_t slot, Cell at, Terrain tile);
  void pad_cave(uint8_t slot, Cell at, Cell facing);
  RandoStatus place_cave(uint8_t slot);
  RandoStatus joined_pairs();
  RandoStatus place_locations();
  RandoStatus coast_connector(uint8_t slot, int32_t side, bool bridge);
  void blend_minor();

  // Joining land masses.
  RandoStatus connect();

  // Blockers and finishing.
  bool block_cave(Terrain t, const std::function<bool(uint8_t)>& filter);
  RandoStatus devil_on_path(Terrain t);
  RandoStatus siege();
  RandoStatus blockers();
  void simplify();
  // The encoded size `simplify` aims at, estimated from the runs of the work grid.
  uint32_t estimate() const;
};

// One try on a copy of `c`; `c` is replaced only on success.
RandoStatus generate(continent::Continent& c, const Plan& plan, rng::Rng& rng, const core::ClimateDef& climate,
                     int32_t rows, int32_t cols);

}  // namespace qn_rando::overworld::gen::land
