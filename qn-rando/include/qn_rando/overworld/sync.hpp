#pragma once
// After an attempt's continents are final: the palace swap, the raft-dock clash check,
// copying maps and places into the world model, and the two reachability checks.

#include <array>
#include <optional>
#include <string>

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando::rng {
class Rng;
}
namespace qn_rando::world {
struct World;
struct Spot;
}  // namespace qn_rando::world

namespace qn_rando::overworld {

void swap_palaces(std::array<continent::Continent, 4>& continents, const Plan& plan, rng::Rng& rng);
std::optional<std::string> dock_clash(const std::array<continent::Continent, 4>& continents);
// "unreachable with every item: {}" when a required place or location cannot be reached
// even with everything.
std::optional<std::string> impossible(const world::World& w);
// "almost nothing is reachable from the start" when the start takes at most two locations.
std::optional<std::string> start_check(const world::World& w);

namespace sync {

// A spot's position and table bytes from its slot (nothing hidden).
void place_spot(world::Spot& spot, const continent::Continent& c, uint8_t slot);
void sync(world::World& w, const std::array<continent::Continent, 4>& continents);

}  // namespace sync
}  // namespace qn_rando::overworld
