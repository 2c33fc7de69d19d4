// Locations on a generated land continent: each stands on a 3 x 3 pad laid into the still
// unset grid, so that growth fills the land around it without touching it.

#include <algorithm>

#include "qn_rando/overworld/gen/land.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::land {

using core::DIRS;
using core::thick_line;
using core::UNSET;
using loc::LocKind;

namespace {
// Same values as the styles in land.cpp.
constexpr uint8_t kVanillaLike = 2, kIslands = 3, kMountainous = 6;
RandoStatus fail(const char* why) { return qn_util::err(RandoError::retry(why)); }
int32_t below(rng::Rng& rng, int32_t n) { return static_cast<int32_t>(rng.index(static_cast<uint64_t>(n))); }
// Both kinds count as the coast a connector crosses.
bool is_water(uint8_t v) { return v == core::code(Terrain::Water) || v == core::code(Terrain::WalkableWater); }
}  // namespace

// Draws a random centre at least m cells from every edge and returns the first whose 3 x 3 block
// is all free, making up to tries draws. With m = 2 and 60 rows, r ranges over 2 to 57.
std::optional<Cell> Builder::free_spot(int32_t m, int tries) {
  for (int i = 0; i < tries; ++i) {
    const int32_t r = m + below(rng, rows() - 2 * m);
    const int32_t c = m + below(rng, cols() - 2 * m);
    bool ok = true;
    for (int32_t dr = -1; dr <= 1 && ok; ++dr)
      for (int32_t dc = -1; dc <= 1 && ok; ++dc) ok = work.free(r + dr, c + dc);
    if (ok) return Cell{r, c};
  }
  return std::nullopt;
}

// The tile goes in the centre and climate ground (grass if none) around it. All nine cells are
// fixed before the slot is placed.
void Builder::pad_open(uint8_t slot, Cell at, Terrain tile) {
  const Terrain ground = climate.pick_ground(rng, std::array{tile}).value_or(Terrain::Grass);
  for (int32_t dr = -1; dr <= 1; ++dr)
    for (int32_t dc = -1; dc <= 1; ++dc) work.put(at.first + dr, at.second + dc, dr == 0 && dc == 0 ? tile : ground);
  for (int32_t dr = -1; dr <= 1; ++dr)
    for (int32_t dc = -1; dc <= 1; ++dc) fix(at.first + dr, at.second + dc);
  place(slot, at);
}

// Puts a cave in the centre, the three cells on the facing side as ground and the rest as
// mountain, then fixes all nine. It paints the free row beyond the facing side as ground and
// records the facing cell as the door that block_cave overwrites. VanillaLike uses road for the
// ground.
void Builder::pad_cave(uint8_t slot, Cell at, Cell facing) {
  const Terrain ground =
      style == kVanillaLike ? Terrain::Road : climate.pick_ground(rng, {}).value_or(Terrain::Grass);
  const int32_t dr = facing.first, dc = facing.second;
  // For facing (0,1) the ground side is column j = 1 for i from -1 to 1.
  const auto on_facing_side = [&](int32_t i, int32_t j) { return (dr != 0 && i == dr) || (dc != 0 && j == dc); };
  for (int32_t i = -1; i <= 1; ++i)
    for (int32_t j = -1; j <= 1; ++j) {
      const Terrain t = i == 0 && j == 0 ? Terrain::Cave : on_facing_side(i, j) ? ground : Terrain::Mountain;
      work.put(at.first + i, at.second + j, t);
    }
  for (int32_t i = -1; i <= 1; ++i)
    for (int32_t j = -1; j <= 1; ++j) fix(at.first + i, at.second + j);
  for (int32_t k = -1; k <= 1; ++k) {
    // For facing (0,1) these are (at.first - 1 .. at.first + 1, at.second + 2).
    const int32_t r = dr != 0 ? at.first + 2 * dr : at.first + k;
    const int32_t c = dc != 0 ? at.second + 2 * dc : at.second + k;
    if (work.free(r, c)) paint(r, c, ground);
  }
  doors.emplace_back(slot, Cell{at.first + dr, at.second + dc});
  place(slot, at);
}

RandoStatus Builder::place_cave(uint8_t slot) {
  const std::optional<Cell> spot = free_spot(2, 5000);
  if (!spot) return fail("no room for a cave");
  pad_cave(slot, *spot, DIRS[static_cast<size_t>(rng.index(4))]);
  return qn_util::Status{};
}

// Collects distinct joined groups whose slots are all used and shuffles them. Pairs with both of
// their first two slots unplaced are placed as two separate caves, unless the cave shuffle is
// restricted or it is the West's river town (48) or fairy (17). Those cases put A and B 5 to 14
// cells apart (8 to 16 on Islands or Mountainous), offset up to 3 sideways, across a thick barrier
// line.
RandoStatus Builder::joined_pairs() {
  std::vector<std::vector<uint8_t>> groups;
  for (const loc::LocInfo* row : loc::catalogue_of(continent.cont)) {
    // The same joined list can appear on each member's row, so duplicates are skipped.
    if (row->joined.empty() || std::find(groups.begin(), groups.end(), row->joined) != groups.end()) continue;
    if (std::all_of(row->joined.begin(), row->joined.end(), [&](uint8_t s) { return continent.used[s]; }))
      groups.push_back(row->joined);
  }
  rng.shuffle(groups);
  const bool west = !east();
  for (const std::vector<uint8_t>& g : groups) {
    if (g.size() < 2) continue;
    const uint8_t a = g[0], b = g[1];
    if (placed[a] || placed[b]) continue;
    const bool river = west && a == 48, fairy = west && a == 17;
    if (!river && !fairy && !plan.restrict_cave_shuffle) {
      if (RandoStatus r = place_cave(a); !r) return r;
      if (RandoStatus r = place_cave(b); !r) return r;
      pairs.emplace_back(a, b);
      continue;
    }
    // The two ends face away from each other across a ridge (or, for the river town, water).
    const Terrain barrier_terrain = river ? water : Terrain::Mountain;
    const bool far = style == kIslands || style == kMountainous;
    const int64_t lo = far ? 8 : 5, hi = far ? 16 : 14;
    bool done = false;
    for (int tries = 0; tries < 400 && !done; ++tries) {
      const std::optional<Cell> first = free_spot(4, 50);
      if (!first) continue;
      const Cell A = *first;
      const Cell d = DIRS[static_cast<size_t>(rng.index(4))];
      const int32_t dist = static_cast<int32_t>(rng.range(lo, hi));
      const int32_t off = below(rng, 7) - 3;
      const Cell B = d.first == 0 ? Cell{A.first + off, A.second + d.second * dist}
                                  : Cell{A.first + d.first * dist, A.second + off};
      if (!(B.first > 2 && B.first < rows() - 3 && B.second > 2 && B.second < cols() - 3)) continue;
      bool ok = true;
      for (int32_t i = -1; i <= 1 && ok; ++i)
        for (int32_t j = -1; j <= 1 && ok; ++j) ok = work.free(B.first + i, B.second + j);
      if (!ok) continue;
      // The barrier runs from two cells past A to two short of B, between the two pads.
      const std::vector<Cell> barrier = thick_line(A.first + 2 * d.first, A.second + 2 * d.second,
                                                   B.first - 2 * d.first, B.second - 2 * d.second);
      // Any off-grid or fixed cell on the line discards the try; only free cells are painted
      // afterwards.
      if (!std::all_of(barrier.begin(), barrier.end(),
                       [&](const Cell& p) { return work.inside(p.first, p.second) && !work.is_fixed(p.first, p.second); }))
        continue;
      if (river)
        pad_open(a, A, Terrain::Town);
      else if (fairy)
        pad_open(a, A, continent.icon[17]);
      else
        pad_cave(a, A, {-d.first, -d.second});
      if (river)
        pad_open(b, B, Terrain::Town);
      else
        pad_cave(b, B, d);
      for (const auto& [r, c] : barrier)
        if (work.free(r, c)) paint(r, c, barrier_terrain);
      pairs.emplace_back(a, b);
      done = true;
    }
    if (!done) return fail("no room for a linked pair");
  }
  return qn_util::Status{};
}

// Gathers used, unplaced slots of the kinds placed here (minors only when less_important is 1,
// connectors only 42 and 43), shuffles them, and gives cave icons a cave pad and every other slot
// an open pad with its icon.
RandoStatus Builder::place_locations() {
  std::vector<uint8_t> list;
  for (uint8_t s = 0; s < SLOTS; ++s) {
    const std::optional<LocKind> k = kind(s);
    if (!continent.used[s] || placed[s] || s == 22 || !k) continue;
    const bool wanted = *k == LocKind::Start || *k == LocKind::Palace || *k == LocKind::Town || *k == LocKind::Item ||
                        *k == LocKind::Special || (*k == LocKind::Minor && plan.less_important == 1) ||
                        (*k == LocKind::Connector && (s == 42 || s == 43));
    if (wanted) list.push_back(s);
  }
  rng.shuffle(list);
  for (uint8_t s : list) {
    if (continent.icon[s] == Terrain::Cave) {
      if (RandoStatus r = place_cave(s); !r) return r;
      continue;
    }
    const std::optional<Cell> spot = free_spot(2, 5000);
    if (!spot) return fail("no room for a location");
    pad_open(s, *spot, continent.icon[s]);
  }
  return qn_util::Status{};
}

// Picks a random row and walks inland from the side's edge across 2 to 12 unfixed water cells,
// then up to 10 unfixed mountain cells, and must reach grown, unfixed land below Mountain. The
// mountain cells become road. The connector stands on the last water cell as a fixed bridge, and
// with bridge set the whole water run becomes bridge.
RandoStatus Builder::coast_connector(uint8_t slot, int32_t side, bool bridge) {
  const int32_t inland = -side;
  for (int tries = 0; tries < 300; ++tries) {
    const int32_t r = 2 + below(rng, rows() - 4);
    int32_t c = side == -1 ? 0 : cols() - 1;
    std::vector<Cell> run;
    while (work.inside(r, c) && is_water(work.get(r, c)) && !work.is_fixed(r, c)) {
      run.emplace_back(r, c);
      c += inland;
    }
    if (!work.inside(r, c) || run.size() < 2 || run.size() > 12) continue;
    const auto tunnel_cell = [&](int32_t cc) {
      return r >= 1 && r <= rows() - 2 && cc >= 1 && cc <= cols() - 2 && work.is(r, cc, Terrain::Mountain) &&
             !work.is_fixed(r, cc);
    };
    std::vector<Cell> tunnel;
    while (tunnel.size() < 10 && tunnel_cell(c)) {
      tunnel.emplace_back(r, c);
      c += inland;
    }
    if (!work.inside(r, c) || work.get(r, c) == UNSET || work.get(r, c) >= core::code(Terrain::Mountain) ||
        work.is_fixed(r, c))
      continue;
    for (const auto& [tr, tc] : tunnel) work.put(tr, tc, Terrain::Road);
    const Cell spot = run.back();
    if (crowded(spot)) continue;
    work.put(spot.first, spot.second, Terrain::Bridge);
    fix(spot.first, spot.second);
    if (bridge)
      for (const auto& [br, bc] : run) {
        work.put(br, bc, Terrain::Bridge);
        fix(br, bc);
      }
    place(slot, spot);
    continent.icon[slot] = Terrain::Bridge;
    return qn_util::Status{};
  }
  return fail("no coast for a connector");
}

// Each used, unplaced minor tries up to 2000 random interior cells whose grown terrain equals its
// icon, unfixed and not crowded. It is fixed and placed there with no pad, so it blends into the
// land; it stays hidden if none is found.
void Builder::blend_minor() {
  for (uint8_t s = 0; s < SLOTS; ++s) {
    if (!continent.used[s] || placed[s] || s == 22 || kind(s) != LocKind::Minor) continue;
    const uint8_t t = core::code(continent.icon[s]);
    bool done = false;
    for (int tries = 0; tries < 2000 && !done; ++tries) {
      const int32_t r = 1 + below(rng, rows() - 2), c = 1 + below(rng, cols() - 2);
      if (work.get(r, c) != t || work.is_fixed(r, c) || crowded({r, c})) continue;
      fix(r, c);
      place(s, {r, c});
      done = true;
    }
    if (!done) continent.shown[s] = false;
  }
}

}  // namespace qn_rando::overworld::gen::land
