#pragma once
// Mist Isle, generated: a square maze of roads between mountain walls inside a frame of
// shallow water, with its palace, traps in corridors, drops and caves at dead ends and its
// landings on the frame.

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::overworld::gen::maze {

inline constexpr uint32_t MAX_ATTEMPTS = 200;

RandoResult<continent::Continent> attempt(const continent::Continent& c, const Plan& plan, rng::Rng& rng);
RandoResult<continent::Continent> generate(const continent::Continent& c, const Plan& plan, rng::Rng& rng);

}  // namespace qn_rando::overworld::gen::maze
