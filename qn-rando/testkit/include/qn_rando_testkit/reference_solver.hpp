#pragma once
// A slow, obvious restatement of the reachability rules, written apart from the solver:
// every rule is applied over and over to all cells, spots and zivas until nothing changes.
// The solver's differential test and the output checker judge worlds with it.

#include <optional>
#include <string>
#include <vector>

#include "qn_rando/world.hpp"

namespace qn_rando_testkit {

// The spots reached with these items, starting from `initial` (and the start spot).
std::vector<bool> reference_reach(const qn_rando::world::World& w, uint64_t items, uint8_t magic,
                                  std::vector<bool> initial);
// Sphere by sphere, as the game's logic collects items.
qn_rando::world::Reach reference_solve(const qn_rando::world::World& w, qn_rando::world::Inventory inventory);
// The required locations not taken, then the required on-map spots not reached, from the
// world's start inventory; nothing when the world is beatable.
std::optional<std::string> reference_unbeatable(const qn_rando::world::World& w);

}  // namespace qn_rando_testkit
