#pragma once
// The four connections between continents (Bridge, Raft, Cave 1, Cave 2), each tied to one
// connector slot (40-43), and what they change in generated continents and in the world.

#include <array>
#include <utility>

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando::rng {
class Rng;
}
namespace qn_rando::world {
struct World;
}

namespace qn_rando::overworld::connect {

using Pair = std::pair<map::Cont, map::Cont>;
using Set = std::array<Pair, 4>;  // Bridge, Raft, Cave 1, Cave 2

Set vanilla_set();
std::string_view connection_name(size_t i);
// The world code of a continent in location records: West 0, Dark Massif 1, East 2, Mist Isle 1.
uint8_t world_code(map::Cont c);

bool joins_all(const Set& s);
Set assign(uint8_t mode, rng::Rng& rng, const Plan& plan);
void apply(std::array<continent::Continent, 4>& continents, const Set& s, const Plan& plan);
// Rebuilds the world's connector passages for a set that is not the vanilla one.
void sync(world::World& w, const std::array<continent::Continent, 4>& continents, const Set& s);

}  // namespace qn_rando::overworld::connect
