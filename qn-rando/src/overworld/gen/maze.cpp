/*
 * Generates the Mist Isle as a square maze and places its locations on it. attempt lays out a
 * water grid with a walkable-water frame and a lattice of road cells separated by mountain, then
 * carves a spanning tree with a depth-first search. It then puts the palace, traps, drops,
 * connectors and caves on carved cells, writing each slot's position, icon and visibility into a
 * copy of the input continent. The shared Attempt keeps every placed spot at least Manhattan
 * distance 2 from the others. generate reruns attempt while it fails with a retry error.
 */
#include "qn_rando/overworld/gen/maze.hpp"

#include <algorithm>

#include "qn_rando/overworld/gen/core.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::maze {

using continent::Continent;
using core::Cell;
using core::DIRS;
using core::Work;
using map::Terrain;

namespace {

// Candidate trap slots; only those marked used in the input are placed.
constexpr std::array<uint8_t, 7> kTraps = {37, 38, 57, 58, 59, 60, 61};

RandoError fail(const char* why) { return RandoError::retry(why); }

// Holds the spots placed so far. place appends to taken, so later far_enough and take checks avoid
// every earlier spot.
struct Attempt {
  Work& work;
  Continent& out;
  std::vector<Cell> taken;

  // Distance 2 rules out the same cell and orthogonal neighbours but allows diagonal ones (1+1).
  bool far_enough(const Cell& p) const {
    return std::all_of(taken.begin(), taken.end(), [&](const Cell& t) {
      return std::abs(t.first - p.first) + std::abs(t.second - p.second) >= 2;
    });
  }
  void place(uint8_t slot, const Cell& p, Terrain icon) {
    // locs.y holds the grid row shifted by FIRST_MAP_ROW.
    out.locs[slot].y = static_cast<uint8_t>(p.first + FIRST_MAP_ROW);
    out.locs[slot].x = static_cast<uint8_t>(p.second);
    out.shown[slot] = true;
    out.icon[slot] = icon;
    taken.push_back(p);
  }
  // The first listed cell far enough from every taken spot, taken out of the list.
  std::optional<Cell> take(std::vector<Cell>& list) const {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Cell& p) { return far_enough(p); });
    if (it == list.end()) return std::nullopt;
    const Cell p = *it;
    list.erase(it);
    return p;
  }
};

}  // namespace

RandoResult<Continent> attempt(const Continent& in, const Plan& plan, rng::Rng& rng) {
  // s is the maze size capped at 2. With s=0, n=29, m=10 and far=25; with s=2, n=21, m=6 and
  // far=17.
  const int32_t s = std::min<int32_t>(plan.maze_size, 2);
  const int32_t n = 29 - 4 * s, m = 10 - 2 * s, far = 25 - 4 * s;
  Work work(n, n);
  std::fill(work.cells.begin(), work.cells.end(), core::code(Terrain::Water));
  // Lattice cell (i, j) sits at grid (2i+5, 2j+5); for s=0, that is rows 5..23. The mountain cells
  // between lattice cells are the walls.
  for (int32_t r = 3; r <= far; ++r)
    for (int32_t c = 3; c <= far; ++c) {
      if (r == 3 || r == far || c == 3 || c == far)
        work.cells[work.at(r, c)] = core::code(Terrain::WalkableWater);
      else
        work.cells[work.at(r, c)] = core::code((r - 3) % 2 == 0 && (c - 3) % 2 == 0 ? Terrain::Road : Terrain::Mountain);
    }

  // Depth-first carving: the maze is a spanning tree of its cells.
  std::vector<uint8_t> visited(static_cast<size_t>(m * m), 0);
  // The search starts at a random row of lattice column 0.
  std::vector<Cell> stack = {{static_cast<int32_t>(rng.index(static_cast<uint64_t>(m))), 0}};
  visited[static_cast<size_t>(stack.back().first * m)] = 1;
  std::vector<Cell> next;
  while (!stack.empty()) {
    const Cell top = stack.back();
    next.clear();
    for (const Cell& d : DIRS) {
      const int32_t a = top.first + d.first, b = top.second + d.second;
      if (a >= 0 && b >= 0 && a < m && b < m && !visited[static_cast<size_t>(a * m + b)]) next.emplace_back(a, b);
    }
    if (next.empty()) {
      stack.pop_back();
      continue;
    }
    rng.shuffle(next);
    const Cell to = next[0];
    // Opens the wall midway between the two lattice cells. From (2,3) to (2,4), grid (9,11) and
    // (9,13) are joined through (9, 3+4+5) = (9,12).
    work.cells[work.at(top.first + to.first + 5, top.second + to.second + 5)] = core::code(Terrain::Road);
    visited[static_cast<size_t>(to.first * m + to.second)] = 1;
    stack.push_back(to);
  }

  Continent out = in;
  // Every slot starts hidden with no reveal, so only slots placed below end up shown.
  for (uint8_t slot = 0; slot < SLOTS; ++slot) {
    out.shown[slot] = false;
    out.reveal[slot].reset();
  }
  Attempt at{work, out, {}};

  bool palace = false;
  for (int tries = 0; tries < 200 && !palace; ++tries) {
    // a and b are accepted only within 1..9-2s, so the 3x3 clearing stays inside the frame. The
    // palace at the clearing's centre opens four neighbouring lattice cells to one another.
    const int32_t a = static_cast<int32_t>(rng.index(static_cast<uint64_t>(11 - 2 * s)));
    const int32_t b = static_cast<int32_t>(rng.index(static_cast<uint64_t>(11 - 2 * s)));
    if (a < 1 || a > 9 - 2 * s || b < 1 || b > 9 - 2 * s) continue;
    for (int32_t r = 2 * a + 3; r <= 2 * a + 5; ++r)
      for (int32_t c = 2 * b + 3; c <= 2 * b + 5; ++c) work.cells[work.at(r, c)] = core::code(Terrain::Road);
    work.cells[work.at(2 * a + 4, 2 * b + 4)] = core::code(Terrain::Palace);
    at.place(52, {2 * a + 4, 2 * b + 4}, Terrain::Palace);
    palace = true;
  }
  if (!palace) return qn_util::err(fail("no room for the maze palace"));

  std::vector<uint8_t> traps;
  for (uint8_t t : kTraps)
    if (in.used[t]) traps.push_back(t);
  rng.shuffle(traps);
  // Drops s of the shuffled traps, so smaller mazes hold fewer. The min prevents the size from
  // going below zero.
  traps.resize(traps.size() - std::min<size_t>(traps.size(), static_cast<size_t>(s)));

  std::vector<Cell> corridors, dead_ends;
  // Any terrain whose code is not above Lava's counts as passable.
  const auto passable = [&](int32_t r, int32_t c) { return work.inside(r, c) && work.get(r, c) <= core::code(Terrain::Lava); };
  for (int32_t r = 4; r <= 24 - 4 * s; ++r)
    for (int32_t c = 4; c <= 24 - 4 * s; ++c) {
      if (!work.is(r, c, Terrain::Road)) continue;
      int count = 0;
      for (const Cell& d : DIRS) count += passable(r + d.first, c + d.second);
      const bool across = work.is(r, c - 1, Terrain::Road) && work.is(r, c + 1, Terrain::Road);
      const bool along = work.is(r - 1, c, Terrain::Road) && work.is(r + 1, c, Terrain::Road);
      // A corridor is a road with exactly two passable neighbours that are opposite roads. A dead
      // end has exactly one passable neighbour.
      if ((across || along) && count == 2)
        corridors.emplace_back(r, c);
      else if (count == 1)
        dead_ends.emplace_back(r, c);
    }
  rng.shuffle(corridors);
  rng.shuffle(dead_ends);

  for (uint8_t t : traps) {
    // take removes only the chosen cell; candidates skipped as too close stay in the list for
    // later slots.
    const std::optional<Cell> p = at.take(corridors);
    if (!p) return qn_util::err(fail("no corridor for a trap"));
    at.place(t, *p, Terrain::Road);
    out.locs[t].bit6 = 1;
  }
  for (uint8_t d : {uint8_t{39}, uint8_t{55}}) {
    if (!in.used[d]) continue;
    const std::optional<Cell> p = at.take(dead_ends);
    if (!p) return qn_util::err(fail("no dead end for a drop"));
    at.place(d, *p, Terrain::Road);
  }
  for (uint8_t slot : {uint8_t{40}, uint8_t{41}}) {
    if (!in.used[slot]) continue;
    bool done = false;
    for (int tries = 0; tries < 200 && !done; ++tries) {
      uint64_t side = 0;
      // For slot 41, raft_dock 0 forces the right edge and raft_dock 1 the left edge; otherwise
      // any of the four edges is drawn.
      if (slot == 41 && in.raft_dock == 0)
        side = 1;
      else if (slot == 41 && in.raft_dock == 1)
        side = 0;
      else
        side = rng.index(4);
      const int32_t k = static_cast<int32_t>(rng.index(static_cast<uint64_t>(m)));
      constexpr std::array<Cell, 4> kInward = {{{0, 1}, {0, -1}, {1, 0}, {-1, 0}}};
      // The landing is a frame cell level with lattice row or column k; kInward[side] points into
      // the maze.
      const std::array<Cell, 4> landing = {{{2 * k + 5, 3}, {2 * k + 5, far}, {3, 2 * k + 5}, {far, 2 * k + 5}}};
      const Cell a = landing[side], in_step = kInward[side];
      const Cell b = {a.first + in_step.first, a.second + in_step.second};
      if (!at.far_enough(a) || !at.far_enough(b)) continue;
      // The wall cell just inside becomes road, joining the lattice to the frame. The landing and
      // the cell outside it become bridge. For side 0, b=(2k+5,4) and the bridges are at columns 3
      // and 2.
      work.cells[work.at(b.first, b.second)] = core::code(Terrain::Road);
      work.cells[work.at(a.first, a.second)] = core::code(Terrain::Bridge);
      work.cells[work.at(a.first - in_step.first, a.second - in_step.second)] = core::code(Terrain::Bridge);
      at.place(slot, a, Terrain::Bridge);
      out.locs[slot].bit6 = slot == 40 ? 1 : 0;
      done = true;
    }
    if (!done) return qn_util::err(fail("no spot for a maze connector"));
  }
  for (uint8_t slot : {uint8_t{42}, uint8_t{43}}) {
    if (!in.used[slot]) continue;
    const std::optional<Cell> p = at.take(dead_ends);
    if (!p) return qn_util::err(fail("no dead end for a cave"));
    work.cells[work.at(p->first, p->second)] = core::code(Terrain::Cave);
    at.place(slot, *p, Terrain::Cave);
  }

  // The maze grid replaces the continent's, filled with water, and the map and table are flagged
  // dirty.
  out.grid = work.to_grid(Terrain::Water);
  out.rows = out.cols = static_cast<uint32_t>(n);
  out.bank7_row.reset();
  out.map_dirty = out.table_dirty = true;
  return out;
}

RandoResult<Continent> generate(const Continent& c, const Plan& plan, rng::Rng& rng) {
  std::string last;
  // Success and non-retry errors return at once. After MAX_ATTEMPTS retries, only the last reason
  // is kept, prefixed with the continent name.
  for (uint32_t i = 0; i < MAX_ATTEMPTS; ++i) {
    RandoResult<Continent> r = attempt(c, plan, rng);
    if (r || !r.error().is_retry()) return r;
    last = r.error().text;
  }
  return qn_util::err(RandoError::retry("Mist Isle: " + last));
}

}  // namespace qn_rando::overworld::gen::maze
