/*
 * Provides a plain reachability solver. reference_reach floods overworld cells and spots for a
 * fixed inventory. reference_solve repeats that flood while collecting items in spheres.
 * reference_unbeatable reports the required locations and spots that the solve never gets to.
 */
#include "qn_rando_testkit/reference_solver.hpp"

#include <algorithm>

namespace qn_rando_testkit {

using namespace qn_rando::world;

namespace {

// Bits of `items` are indexed by item value, the same bits that reference_solve sets for items
// below 64.
bool walkable(uint8_t terrain, uint64_t items) {
  if (terrain == 11 || terrain == 12) return false;
  if (terrain == 13) return (items >> 3 & 1) != 0;
  if (terrain == 14) return (items >> 6 & 1) != 0;
  if (terrain == 15) return (items >> 4 & 1) != 0;
  return true;
}

}  // namespace

// Iterates to a fixed point. Each pass grows the entered cells, then the reached spots, then
// follows links, and the loop stops after a pass that changes nothing. Values only ever turn true,
// so the loop ends. A reached vector passed in keeps its trues, which lets reference_solve resume
// from its last result.
std::vector<bool> reference_reach(const World& w, uint64_t items, uint8_t magic, std::vector<bool> reached) {
  const auto holds = [&](const Requirement& r) { return r.holds(items, magic, w.spell_costs); };
  if (reached.size() < w.spots.size()) reached.resize(w.spots.size(), false);
  if (w.start < w.spots.size()) reached[w.start] = true;
  // The spots standing on each cell, so that a pass does not look at every spot per cell.
  std::vector<std::vector<std::vector<size_t>>> on_cell(w.maps.size());
  for (size_t m = 0; m < w.maps.size(); ++m) on_cell[m].resize(w.maps[m].cells.size());
  for (size_t s = 0; s < w.spots.size(); ++s) {
    const Spot& spot = w.spots[s];
    // Spots off the map, on a continent index past the maps, or outside the map bounds get no
    // cell; they are reached only as the start or through links.
    if (!spot.on_map || spot.continent >= w.maps.size()) continue;
    const OverworldMap& map = w.maps[spot.continent];
    if (spot.x < map.width && spot.y < map.height) on_cell[spot.continent][spot.x + map.width * spot.y].push_back(s);
  }
  std::vector<std::vector<bool>> entered(w.maps.size());
  for (size_t m = 0; m < w.maps.size(); ++m) entered[m].assign(w.maps[m].cells.size(), false);
  for (bool changed = true, forward = true; changed; forward = !forward) {
    changed = false;
    for (size_t m = 0; m < w.maps.size(); ++m) {
      const OverworldMap& map = w.maps[m];
      const size_t n = size_t{map.width} * map.height;
      // Alternate the scan direction so that walks against it do not take a pass per cell.
      for (size_t k = 0; k < n; ++k) {
        const size_t c = forward ? k : n - 1 - k;
        if (entered[m][c]) continue;
        const uint32_t x = static_cast<uint32_t>(c % map.width), y = static_cast<uint32_t>(c / map.width);
        bool spot_holds = false, seed = false;
        for (size_t s : on_cell[m][c]) {
          spot_holds = spot_holds || holds(w.spots[s].requirement);
          seed = seed || reached[s];
        }
        // A cell with spots is open only if at least one of their requirements holds; a cell
        // without spots is open when its terrain is walkable.
        const bool open = walkable(map.cells[c], items) && (on_cell[m][c].empty() || spot_holds);
        const bool next_to_entered = (x > 0 && entered[m][c - 1]) || (x + 1 < map.width && entered[m][c + 1]) ||
                                     (y > 0 && entered[m][c - map.width]) ||
                                     (y + 1 < map.height && entered[m][c + map.width]);
        // A cell under a reached spot is entered even when it is not open; this is how the flood
        // starts from the start spot and from spots reached through links.
        if (seed || (open && next_to_entered)) entered[m][c] = changed = true;
      }
    }
    for (size_t s = 0; s < w.spots.size(); ++s) {
      const Spot& spot = w.spots[s];
      // A spot is reached once its cell is entered and its own requirement holds.
      if (reached[s] || !spot.on_map || spot.continent >= w.maps.size()) continue;
      const OverworldMap& map = w.maps[spot.continent];
      if (spot.x < map.width && spot.y < map.height && entered[spot.continent][spot.x + map.width * spot.y] &&
          holds(spot.requirement))
        reached[s] = changed = true;
    }
    for (const Ziva& z : w.links) {
      if (z.a >= w.spots.size() || z.b >= w.spots.size() || !holds(z.requirement)) continue;
      // The start spot counts as enterable whatever its requirement.
      auto enterable = [&](size_t s) { return s == w.start || holds(w.spots[s].requirement); };
      // A link carries reach from a to b, and back from b to a unless it is one_way; the spot
      // being left must itself be enterable.
      if (reached[z.a] && enterable(z.a) && !reached[z.b]) reached[z.b] = changed = true;
      if (!z.one_way && reached[z.b] && enterable(z.b) && !reached[z.a]) reached[z.a] = changed = true;
    }
  }
  return reached;
}

// Takes every location open in the current reach at once as one sphere, adds its items to the
// inventory, recomputes reach from the previous result and repeats until a round finds nothing;
// out.spheres lists the location indices taken in each round.
Reach reference_solve(const World& w, Inventory inv) {
  Reach out;
  out.taken.assign(w.locs.size(), false);
  std::vector<bool> reached;
  for (;;) {
    reached = reference_reach(w, inv.items, inv.magic_containers, reached);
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
      // Item 14 adds a magic container and 15 a heart container, each held at 255; other values
      // below 64 set their bit, and larger values change nothing.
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

// Returns nullopt when the world is beatable, otherwise one message. Unreachable required
// locations are reported first; only when there are none are required on-map spots that were never
// reached reported, with names joined by commas.
std::optional<std::string> reference_unbeatable(const World& w) {
  const Reach r = reference_solve(w, w.start_inventory);
  std::string missing;
  for (size_t j = 0; j < w.locs.size(); ++j)
    if (w.locs[j].required && !r.taken[j]) missing += (missing.empty() ? "" : ", ") + w.locs[j].name;
  if (!missing.empty()) return "unreachable: " + missing;
  for (size_t s = 0; s < w.spots.size(); ++s)
    if (w.spots[s].required && w.spots[s].on_map && !r.reached[s]) missing += (missing.empty() ? "" : ", ") + w.spots[s].name;
  if (!missing.empty()) return "unreached: " + missing;
  return std::nullopt;
}

}  // namespace qn_rando_testkit
