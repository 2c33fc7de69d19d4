/*
 * Builds one land continent's overworld on a work grid and writes it back into the continent.
 * generate runs the Builder's stages in a fixed order: the skeleton and edge oceans, then the
 * landmark shapes, the linked pairs and the ordinary location pads on the still unset grid, then
 * seeding and growth to fill the land around them. After growth come the coast connectors, the
 * joining of land masses, the blockers and the smoothing. paint and fix share the pre and fixed
 * marks: fixed cells refuse later paint and unset, and pre cells are kept by simplify. Each stage
 * that can fail returns its retry status at once, and c is only assigned when every stage
 * succeeds.
 */
#include "qn_rando/overworld/gen/land.hpp"

#include <algorithm>

#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::land {

using continent::Continent;

namespace {
// Values of plan.style_east and plan.style_west; only the ones named here are compared.
enum Style : uint8_t { VanillaLike = 2, Islands = 3, Canyon = 4, DryCanyon = 5, Mountainous = 6, Volcano = 7, Caldera = 8 };
}

Builder::Builder(const Continent& c, const Plan& p, rng::Rng& r, const core::ClimateDef& cl, int32_t rows, int32_t cols)
    : work(rows, cols), continent(c), climate(cl), rng(r), plan(p) {
  style = east() ? plan.style_east : plan.style_west;
  // A wide continent swaps the ellipse proportions in radii; both canyon styles are always wide,
  // whatever the coin says.
  wide = (east() ? plan.coin_east : plan.coin_west) != 0 || style == Canyon || style == DryCanyon;
  // With good boots the water this builder lays itself, such as the caldera pool and the river
  // town's barrier, can be walked on.
  water = plan.good_boots ? Terrain::WalkableWater : Terrain::Water;
  // Each slot starts hidden and unrevealed so only slots placed in this run end up shown. Used
  // trap slots go into trap_pool for connect to set on crossings, except East slots 30 to 32,
  // which gilded_palace puts on its lava road.
  for (uint8_t s = 0; s < SLOTS; ++s) {
    continent.shown[s] = false;
    continent.reveal[s].reset();
    if (continent.used[s] && kind(s) == loc::LocKind::Trap && !(east() && s >= 30 && s <= 32)) trap_pool.push_back(s);
  }
}

// Empty when the continent's catalogue has no row for this slot, so callers comparing with a kind
// get false for such slots.
std::optional<loc::LocKind> Builder::kind(uint8_t slot) const {
  const loc::LocInfo* row = loc::catalogue_row(continent.cont, slot);
  return row ? std::optional(row->kind) : std::nullopt;
}

// Out-of-grid and fixed cells are skipped silently; a painted cell is marked pre, which simplify
// never overwrites.
void Builder::paint(int32_t r, int32_t c, Terrain t) {
  if (!work.inside(r, c) || work.is_fixed(r, c)) return;
  work.cells[work.at(r, c)] = core::code(t);
  work.pre[work.at(r, c)] = 1;
}

void Builder::fix(int32_t r, int32_t c) {
  if (work.inside(r, c)) work.fixed[work.at(r, c)] = 1;
}

// Undoes paint on an unfixed cell, returning it to UNSET so growth can fill it.
void Builder::unset(int32_t r, int32_t c) {
  if (!work.inside(r, c) || work.is_fixed(r, c)) return;
  work.cells[work.at(r, c)] = core::UNSET;
  work.pre[work.at(r, c)] = 0;
}

void Builder::place(uint8_t slot, Cell at) {
  // Rows are stored offset by FIRST_MAP_ROW, and every reader subtracts it again.
  continent.locs[slot].y = static_cast<uint8_t>(at.first + FIRST_MAP_ROW);
  continent.locs[slot].x = static_cast<uint8_t>(at.second);
  continent.shown[slot] = true;
  placed[slot] = true;
}

// True when any placed slot lies at Manhattan distance 0 or 1: a slot at (5,5) makes (5,6) crowded
// but not (6,6). Slots stored below map::ROWS are ignored.
bool Builder::crowded(Cell at) const {
  for (uint8_t s = 0; s < SLOTS; ++s) {
    if (!placed[s] || continent.locs[s].y - FIRST_MAP_ROW >= map::ROWS) continue;
    const int32_t r = continent.locs[s].y - FIRST_MAP_ROW, c = continent.locs[s].x;
    if (std::abs(r - at.first) + std::abs(c - at.second) < 2) return true;
  }
  return false;
}

int32_t Builder::raft_side() const { return continent.raft_dock == 1 ? -1 : 1; }
// The bridge takes side -1 only when slot 41 is used and the raft is on side 1, so with a raft the
// two connectors sit on opposite edges.
int32_t Builder::bridge_side() const { return continent.used[41] && raft_side() == 1 ? -1 : 1; }

std::pair<int32_t, int32_t> Builder::radii() const {
  // Without wide, rows 60 and cols 64 give a = 15, b = 10; with wide, a = 10, b = 16. Any value
  // under 10 becomes 9.
  int32_t a = wide ? rows() / 6 : rows() / 4, b = wide ? cols() / 4 : cols() / 6;
  if (a < 10) a = 9;
  if (b < 10) b = 9;
  return {a, b};
}

RandoStatus generate(Continent& c, const Plan& plan, rng::Rng& rng, const core::ClimateDef& climate, int32_t rows,
                     int32_t cols) {
  Builder b(c, plan, rng, climate, rows, cols);
  b.skeleton();
  // Oceans are laid first so the coast connectors later find water runs at those edges.
  if (c.used[41]) b.ocean(b.raft_side());
  if (c.used[40]) b.ocean(b.bridge_side());
  if (b.east())
    if (RandoStatus r = b.gilded_palace(); !r) return r;
  if (b.style == Caldera)
    if (RandoStatus r = b.caldera_contents(); !r) return r;
  if (!b.east() && plan.pellam_woods)
    if (RandoStatus r = b.pellam_woods(); !r) return r;
  if (b.east())
    if (RandoStatus r = b.hidden_places(); !r) return r;
  if (RandoStatus r = b.joined_pairs(); !r) return r;
  if (RandoStatus r = b.place_locations(); !r) return r;
  // Seeding and growth come only after every pad and landmark is fixed, so growth fills the unset
  // cells around them without touching them.
  core::place_seeds(b.work, b.climate, rng, b.climate.seeds, {});
  core::grow(b.work, b.climate, rng);
  // Connectors need the grown coast, water then mountain then land, so they run after growth.
  if (c.used[41])
    if (RandoStatus r = b.coast_connector(41, b.raft_side(), false); !r) return r;
  if (c.used[40])
    if (RandoStatus r = b.coast_connector(40, b.bridge_side(), true); !r) return r;
  if (RandoStatus r = b.connect(); !r) return r;
  if (RandoStatus r = b.blockers(); !r) return r;
  // When less_important is 1, place_locations has already given Minor slots their own pads.
  if (plan.less_important == 0) b.blend_minor();
  // Traps that connect did not use stay hidden.
  for (uint8_t s : b.trap_pool) b.continent.shown[s] = false;
  b.simplify();

  // The style picks the terrain passed to to_grid: mountain for Mountainous, water for every other
  // style.
  b.continent.grid = b.work.to_grid(b.style == Mountainous ? Terrain::Mountain : Terrain::Water);
  b.continent.bank7_row = static_cast<uint8_t>(rows / 2 + FIRST_MAP_ROW);
  b.continent.map_dirty = b.continent.table_dirty = true;
  // Reached only on success; a failure return above leaves c without this assignment.
  c = std::move(b.continent);
  return qn_util::Status{};
}

}  // namespace qn_rando::overworld::gen::land
