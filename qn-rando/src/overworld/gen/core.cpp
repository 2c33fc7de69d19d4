/*
 * Provides the shared pieces the terrain generators build on: a Work grid of cell codes with
 * per-cell pre-placed and fixed flags, a union–find, a terrain climate with weighted picks, and
 * straight and four-connected lines. UNSET marks cells no step has decided yet, and to_grid and
 * dump treat those cells as empty. place_seeds and grow both read a ClimateDef. place_seeds uses
 * its weights to pick each seed's terrain, while grow uses its per-terrain factor to scale how far
 * each terrain spreads.
 */
#include "qn_rando/overworld/gen/core.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::core {

// All three per-cell vectors are sized rows × cols and indexed by at(r, c). Cells start UNSET,
// with both flags clear.
Work::Work(int32_t r, int32_t c)
    : cells(static_cast<size_t>(r) * static_cast<size_t>(c), UNSET),
      pre(cells.size(), 0),
      fixed(cells.size(), 0),
      rows(r),
      cols(c) {}

void Work::set_pre(int32_t r, int32_t c) {
  // Cells outside the grid and fixed cells are left alone. Otherwise the cell becomes Lava and is
  // flagged pre, which makes grow give it the neutral weight 1 instead of a climate factor.
  if (!inside(r, c) || is_fixed(r, c)) return;
  cells[at(r, c)] = code(Terrain::Lava);
  pre[at(r, c)] = 1;
}

map::Grid Work::to_grid(Terrain fill) const {
  map::Grid g;
  g.fill(fill);
  // Only the part inside map::ROWS × map::COLUMNS is copied. Unset cells, and everything beyond
  // the work size, get fill.
  for (int32_t r = 0; r < std::min(rows, map::ROWS); ++r)
    for (int32_t c = 0; c < std::min(cols, map::COLUMNS); ++c)
      if (get(r, c) != UNSET) g[static_cast<size_t>(r) * map::COLUMNS + static_cast<size_t>(c)] = static_cast<Terrain>(get(r, c));
  return g;
}

std::string Work::dump() const {
  std::string out;
  // Reserves one character per cell plus one newline per row.
  out.reserve(cells.size() + static_cast<size_t>(rows));
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c)
      out += get(r, c) == UNSET ? ' ' : terrain::dump_char(static_cast<Terrain>(get(r, c)));
    out += '\n';
  }
  return out;
}

Dsu::Dsu(size_t n) : parent(n) {
  for (size_t i = 0; i < n; ++i) parent[i] = static_cast<uint32_t>(i);
}

uint32_t Dsu::find(uint32_t x) {
  // Uses path halving: each visited node is relinked to its grandparent, which shortens later
  // finds.
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

bool Dsu::unite(uint32_t a, uint32_t b) {
  const uint32_t ra = find(a), rb = find(b);
  if (ra == rb) return false;
  // No rank or size is kept; a's root simply goes under b's root. Returns false when both were
  // already in one set.
  parent[ra] = rb;
  return true;
}

namespace {

// Ground means a code from Desert's to Road's, inclusive, so the result depends on the order of
// the Terrain codes.
bool is_ground(Terrain t) { return code(t) >= code(Terrain::Desert) && code(t) <= code(Terrain::Road); }

template <class Keep>
std::optional<Terrain> pick_where(const ClimateDef& c, rng::Rng& rng, Keep keep) {
  // The filtered copy lives in a fixed 16-entry array, so a climate must hold at most 16 weights;
  // climate() builds eight or nine.
  std::array<std::pair<Terrain, uint32_t>, 16> list{};
  size_t n = 0;
  for (const auto& w : c.weights)
    if (keep(w.first)) list[n++] = w;
  std::span<std::pair<Terrain, uint32_t>> some(list.data(), n);
  const Terrain* t = rng.weighted_pick(some);
  // A null pick becomes nullopt; the callers in these files fall back to Grass.
  return t ? std::optional<Terrain>(*t) : std::nullopt;
}

}  // namespace

std::optional<Terrain> ClimateDef::pick(rng::Rng& rng, std::span<const Terrain> allowed) const {
  return pick_where(*this, rng, [&](Terrain t) {
    // An empty allowed list means any terrain in the climate may be picked.
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), t) != allowed.end();
  });
}

std::optional<Terrain> ClimateDef::pick_ground(rng::Rng& rng, std::span<const Terrain> excluded) const {
  return pick_where(*this, rng, [&](Terrain t) {
    // Candidates are only ground terrains that are not listed in excluded.
    return is_ground(t) && std::find(excluded.begin(), excluded.end(), t) == excluded.end();
  });
}

// Starts the six ground terrains, Mountain and the sea at weight 10, plus Lava at 4 on the east,
// with every factor at 1.0. It then adjusts these per climate code, and unknown codes keep the
// defaults. Index 7 is always the sea, which is why some cases set d.weights[7] directly.
ClimateDef climate(uint8_t climate_code, const std::array<uint32_t, 16>& counts, Terrain sea, bool east) {
  ClimateDef d;
  for (Terrain t : {Terrain::Desert, Terrain::Grass, Terrain::Forest, Terrain::Swamp, Terrain::Graveyard, Terrain::Road,
                    Terrain::Mountain, sea})
    d.weights.emplace_back(t, 10);
  if (east) d.weights.emplace_back(Terrain::Lava, 4);
  d.factor.fill(1.0);
  // Returns a reference to the weight of t. It is only called with terrains added above, so the
  // search always finds an entry.
  const auto weight = [&](Terrain t) -> uint32_t& {
    return std::find_if(d.weights.begin(), d.weights.end(), [&](const auto& w) { return w.first == t; })->second;
  };
  switch (climate_code) {
    case 1:
      for (size_t i = 0; i < d.weights.size(); ++i) {
        const Terrain t = d.weights[i].first;
        // The eighth entry is the sea, counted over both waters.
        const bool is_sea = i == 7;
        const uint32_t n = is_sea ? counts[code(Terrain::Water)] + counts[code(Terrain::WalkableWater)] : counts[code(t)];
        // Weights follow the existing map at one per 20 tiles, with a minimum of 1. For example,
        // 130 forest tiles give 6 and 10 tiles give 1. On the east, the lava entry is counted from
        // lava tiles the same way.
        d.weights[i].second = std::max<uint32_t>(n / 20, 1);
      }
      // This is set after the loop, so Mountain's weight is 12 whatever its count.
      weight(Terrain::Mountain) = 12;
      break;
    case 2:
      d.weights[7].second = 3;
      // A factor below 1 makes grow inflate that terrain's distances: 0.2 gives weight 1/0.04 =
      // 25, so roads spread much less. A factor of 2.5 gives 0.16, so that terrain spreads
      // further.
      d.factor[code(Terrain::Road)] = 0.2;
      d.seeds = 200;
      break;
    case 3:
      weight(Terrain::Desert) = 0;
      d.factor[code(Terrain::Swamp)] = 2.5;
      d.weights[7].second = 16;
      weight(Terrain::Road) = 14;
      weight(Terrain::Swamp) = 14;
      break;
    case 4:
      weight(Terrain::Desert) = 0;
      d.factor[code(sea)] = 2.5;
      d.factor[code(Terrain::Grass)] = 1.5;
      d.factor[code(Terrain::Forest)] = 1.5;
      break;
    case 5:
      d.factor[code(Terrain::Forest)] = 0.6;
      d.factor[code(Terrain::Swamp)] = 0.5;
      d.factor[code(Terrain::Graveyard)] = 0.5;
      d.factor[code(sea)] = 0.4;
      weight(Terrain::Desert) = 16;
      weight(Terrain::Grass) = 14;
      break;
    default:
      break;
  }
  return d;
}

// Places up to count seeds on random cells that are unset and not fixed. Each seed's terrain comes
// from climate.pick limited to allowed, or Grass when nothing can be picked.
void place_seeds(Work& work, const ClimateDef& climate, rng::Rng& rng, uint32_t count, std::span<const Terrain> allowed) {
  for (uint32_t seed = 0; seed < count; ++seed) {
    bool found = false;
    int32_t r = 0, c = 0;
    for (int tries = 0; tries < 300 && !found; ++tries) {
      r = static_cast<int32_t>(rng.index(static_cast<uint64_t>(work.rows)));
      c = static_cast<int32_t>(rng.index(static_cast<uint64_t>(work.cols)));
      found = work.get(r, c) == UNSET && !work.is_fixed(r, c);
    }
    // Missing 300 times ends the whole call, so the remaining seeds are not placed either; on a
    // nearly full grid, fewer than count seeds appear.
    if (!found) return;
    work.cells[work.at(r, c)] = code(climate.pick(rng, allowed).value_or(Terrain::Grass));
  }
}

// Fills every unset, unfixed cell in one pass, in weighted-Voronoi fashion. Each cell takes the
// terrain of the source cell with the smallest weight × squared distance.
void grow(Work& work, const ClimateDef& climate, rng::Rng& rng) {
  struct Source {
    int32_t r, c;
    uint8_t terrain;
    double weight;
  };
  std::vector<Source> sources;
  for (int32_t r = 0; r < work.rows; ++r)
    for (int32_t c = 0; c < work.cols; ++c) {
      const uint8_t t = work.get(r, c);
      if (t == UNSET) continue;
      bool border = false;
      for (const Cell& d : DIRS) {
        const int32_t nr = r + d.first, nc = c + d.second;
        if (work.inside(nr, nc) && work.get(nr, nc) == UNSET) border = true;
      }
      // Only set cells next to an in-bounds unset cell act as sources; cells surrounded by set
      // cells are skipped.
      if (!border) continue;
      double w = 1.0;
      if (!work.pre[work.at(r, c)]) {
        // Flooring the factor at 0.05 caps the weight at 400. Pre-placed cells keep weight 1
        // whatever their terrain.
        const double f = std::max(climate.factor[t & 15], 0.05);
        w = 1.0 / (f * f);
      }
      sources.push_back({r, c, t, w});
    }
  // With nothing set yet there is no source, so every free cell becomes Grass.
  if (sources.empty()) {
    for (size_t i = 0; i < work.cells.size(); ++i)
      if (work.cells[i] == UNSET && !work.fixed[i]) work.cells[i] = code(Terrain::Grass);
    return;
  }
  // Cells are decided against the borders as they stood, then written together.
  std::vector<std::pair<size_t, uint8_t>> decided;
  std::vector<uint8_t> ties;
  ties.reserve(sources.size());
  // Scores within 1e-9 of each other count as equal. Every tied source's terrain is collected, and
  // one entry is drawn uniformly.
  constexpr double kTie = 0.000000001;
  for (int32_t r = 0; r < work.rows; ++r)
    for (int32_t c = 0; c < work.cols; ++c) {
      if (work.get(r, c) != UNSET) continue;
      double best = DBL_MAX;
      ties.clear();
      for (const Source& s : sources) {
        const int64_t dr = r - s.r, dc = c - s.c;
        // For example, a weight-1 source at squared distance 9 scores 9, while a weight-0.16
        // source at squared distance 25 scores 4 and wins.
        const double d = s.weight * static_cast<double>(dr * dr + dc * dc);
        if (d < best - kTie) {
          ties.clear();
          ties.push_back(s.terrain);
          best = d;
        } else if (std::fabs(d - best) <= kTie) {
          ties.push_back(s.terrain);
        }
      }
      // ties is never empty here, because the first source's score is always below DBL_MAX.
      const uint8_t t = ties.size() >= 2 ? ties[static_cast<size_t>(rng.index(ties.size()))] : ties[0];
      decided.emplace_back(work.at(r, c), t);
    }
  // Fixed cells get a decision but it is not written, so a fixed cell that was unset stays UNSET.
  for (const auto& [i, t] : decided)
    if (!work.fixed[i]) work.cells[i] = t;
}

// Draws a Bresenham line from (r0,c0) to (r1,c1) with both ends included. A step may change row
// and column together, so consecutive cells can touch only at a corner.
std::vector<Cell> line(int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
  std::vector<Cell> out;
  const int32_t dr = std::abs(r1 - r0), dc = std::abs(c1 - c0);
  const int32_t sr = r1 > r0 ? 1 : -1, sc = c1 > c0 ? 1 : -1;
  int32_t err = dr - dc, r = r0, c = c0;
  while (true) {
    out.emplace_back(r, c);
    if (r == r1 && c == c1) break;
    const int32_t e2 = 2 * err;
    if (e2 >= -dc) {
      err -= dc;
      r += sr;
    }
    if (e2 <= dr) {
      err += dr;
      c += sc;
    }
  }
  return out;
}

// Inserts (new row, previous column) before each diagonal step, so every consecutive pair shares
// an edge. For example, (0,0)→(2,2) becomes (0,0),(1,0),(1,1),(2,1),(2,2).
std::vector<Cell> thick_line(int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
  const std::vector<Cell> thin = line(r0, c0, r1, c1);
  std::vector<Cell> out;
  out.reserve(thin.size() * 2);
  for (size_t i = 0; i < thin.size(); ++i) {
    if (i > 0 && thin[i].first != thin[i - 1].first && thin[i].second != thin[i - 1].second)
      out.emplace_back(thin[i].first, thin[i - 1].second);
    out.push_back(thin[i]);
  }
  return out;
}

}  // namespace qn_rando::overworld::gen::core
