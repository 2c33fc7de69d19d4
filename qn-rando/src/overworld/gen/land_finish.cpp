// Obstacles that items remove in play (the river devil, rocks) and the smoothing that makes
// a generated map likely to fit the ROM's map area.

#include <algorithm>

#include "qn_rando/overworld/gen/land.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::land {

using core::UNSET;

namespace {

// Every failure in this file is reported as a retry error carrying its reason.
RandoStatus fail(const char* why) { return qn_util::err(RandoError::retry(why)); }
// Cells that must flank a road or bridge cell for a blocker there to close the way.
bool is_barrier(uint8_t v) {
  return v == core::code(Terrain::Mountain) || v == core::code(Terrain::Water) || v == core::code(Terrain::WalkableWater);
}
// Slots 17 to 20 are kept out of the East's river-devil cave and rock choices.
bool valley_cave(uint8_t s) { return s >= 17 && s <= 20; }
// Size the run estimate must reach or go under before simplify stops.
constexpr uint32_t kTargetBytes = 1376;

}  // namespace

// Picks one door at random among those whose slot passes filter and overwrites that door cell (the
// facing cell pad_cave recorded) with t. Every door entry of that slot is then removed, so a cave
// is never blocked twice. Returns false with the grid unchanged when no door matches.
bool Builder::block_cave(Terrain t, const std::function<bool(uint8_t)>& filter) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < doors.size(); ++i)
    if (filter(doors[i].first)) candidates.push_back(i);
  if (candidates.empty()) return false;
  const std::pair<uint8_t, Cell> picked = doors[candidates[static_cast<size_t>(rng.index(candidates.size()))]];
  const uint8_t slot = picked.first;
  const Cell door = picked.second;
  if (work.inside(door.first, door.second)) work.cells[work.at(door.first, door.second)] = core::code(t);
  std::erase_if(doors, [&](const auto& d) { return d.first == slot; });
  return true;
}

// Candidates are interior road or bridge cells that no shown location stands on or beside, flanked
// by barriers on both sides along one axis. For example, a bridge cell with water above and below
// qualifies, so a blocker there cannot be walked round.
RandoStatus Builder::devil_on_path(Terrain t) {
  std::vector<Cell> candidates;
  for (int32_t r = 1; r <= rows() - 2; ++r)
    for (int32_t c = 1; c <= cols() - 2; ++c) {
      if (!work.is(r, c, Terrain::Road) && !work.is(r, c, Terrain::Bridge)) continue;
      bool taken = false;
      for (uint8_t s = 0; s < SLOTS && !taken; ++s)
        taken = continent.used[s] && continent.shown[s] && continent.locs[s].y - FIRST_MAP_ROW == r &&
                continent.locs[s].x == c;
      if (taken || crowded({r, c})) continue;
      const bool across = is_barrier(work.get(r - 1, c)) && is_barrier(work.get(r + 1, c));
      const bool along = is_barrier(work.get(r, c - 1)) && is_barrier(work.get(r, c + 1));
      if (across || along) candidates.emplace_back(r, c);
    }
  if (candidates.empty()) return fail("no crossing for a blocker");
  const Cell p = candidates[static_cast<size_t>(rng.index(candidates.size()))];
  work.cells[work.at(p.first, p.second)] = core::code(t);
  return qn_util::Status{};
}

// Tries towns 45, 47, 51 and 49 in that order. The first one that is placed and not hidden by a
// reveal, and whose four neighbours are all on the grid and land, gets a river devil on each of
// those four sides.
RandoStatus Builder::siege() {
  for (uint8_t s : {uint8_t{45}, uint8_t{47}, uint8_t{51}, uint8_t{49}}) {
    if (!placed[s] || continent.reveal[s]) continue;
    const int32_t r = continent.locs[s].y - FIRST_MAP_ROW, c = continent.locs[s].x;
    if (r >= map::ROWS) continue;
    const std::array<Cell, 4> around = {{{r, c + 1}, {r, c - 1}, {r + 1, c}, {r - 1, c}}};
    const bool open = std::all_of(around.begin(), around.end(), [&](const Cell& p) {
      // Codes up to Lava count as land, the same rule connect uses.
      return work.inside(p.first, p.second) && work.get(p.first, p.second) <= core::code(Terrain::Lava);
    });
    if (!open) continue;
    for (const auto& [pr, pc] : around) work.cells[work.at(pr, pc)] = core::code(Terrain::RiverDevil);
    return qn_util::Status{};
  }
  return fail("no town to besiege");
}

RandoStatus Builder::blockers() {
  const auto rock_filter = [&](uint8_t s) {
    // Slots 42 and 43 and cave mouths can only take a rock when the plan allows caves to be
    // blocked; every other door always can.
    if (s == 42 || s == 43) return plan.caves_may_block != 0;
    if (kind(s) == loc::LocKind::CaveMouth) return plan.caves_may_block != 0;
    return true;
  };
  if (!east()) {
    // Zero to two rocks; a block_cave that finds no door simply places one fewer.
    const uint64_t n = rng.index(3);
    for (uint64_t i = 0; i < n; ++i) (void)block_cave(Terrain::Rock, rock_filter);
    return qn_util::Status{};
  }
  // A failed river devil fails the run, while the optional East rock below ignores its result.
  switch (plan.river_devil) {
    case 1:
      if (!block_cave(Terrain::RiverDevil, [](uint8_t s) { return !valley_cave(s); }))
        return fail("no cave for the river devil");
      break;
    case 2:
      if (RandoStatus r = siege(); !r) return r;
      break;
    default:
      if (RandoStatus r = devil_on_path(Terrain::RiverDevil); !r) return r;
      break;
  }
  if (plan.east_rocks) {
    if (plan.coin_extra)
      (void)devil_on_path(Terrain::Rock);
    else
      (void)block_cave(Terrain::Rock, [&](uint8_t s) { return !valley_cave(s) && rock_filter(s); });
  }
  return qn_util::Status{};
}

// Counts runs row by row, where a run breaks on a change of value, after 16 cells, or at any fixed
// cell. It also adds padding runs and a constant that depends on the row count.
uint32_t Builder::estimate() const {
  uint32_t runs = 0;
  for (int32_t r = 0; r < rows(); ++r) {
    uint32_t length = 0;
    for (int32_t c = 0; c < cols(); ++c) {
      const bool starts = c == 0 || work.get(r, c) != work.get(r, c - 1) || length == 16 || work.is_fixed(r, c);
      if (starts) {
        ++runs;
        length = 0;
      }
      ++length;
    }
    // Padding runs per row: cols 64 adds 0, while cols 60 adds 0 + 1 = 1.
    runs += static_cast<uint32_t>((64 - cols()) / 16 + (cols() % 16 != 0 ? 1 : 0));
  }
  // Constant term: 60 rows add 300 - 240 = 60.
  return runs + static_cast<uint32_t>(300 - 4 * rows());
}

// Up to six passes while the estimate exceeds kTargetBytes. Each pass overwrites a lone middle
// cell with the ground on both sides of it, shortening runs. Passes 0 and 1 only replace middle
// codes up to Road; later passes go up to Water. Fixed and pre cells never change, and edits feed
// the next window in the same row.
void Builder::simplify() {
  for (int pass = 0; pass < 6; ++pass) {
    if (estimate() <= kTargetBytes) return;
    const uint8_t top = pass >= 2 ? core::code(Terrain::Water) : core::code(Terrain::Road);
    const auto ground = [](uint8_t v) { return v >= core::code(Terrain::Desert) && v <= core::code(Terrain::Road); };
    for (int32_t r = 0; r < rows(); ++r)
      for (int32_t k = 0; k + 2 < cols(); ++k) {
        const size_t m = work.at(r, k + 1);
        const uint8_t left = work.get(r, k), mid = work.cells[m], right = work.get(r, k + 2);
        if (work.fixed[m] || work.pre[m] || mid < core::code(Terrain::Desert) || mid > top) continue;
        // Example: Grass, Forest, Grass becomes three Grass cells, merging three runs into one.
        if (left == right && ground(left) && left != mid) work.cells[m] = left;
      }
  }
}

}  // namespace qn_rando::overworld::gen::land
