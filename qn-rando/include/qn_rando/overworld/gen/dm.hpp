#pragma once
// Dark Massif, generated: open pockets in the mountains joined by cave passages whose
// mouths lie in different pockets, a tree of passages keeping every pocket with a
// special place reachable.

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/gen/core.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando::overworld::gen::dm {

inline constexpr uint32_t MAX_ATTEMPTS = 300;

// One try; the input is left alone.
RandoResult<continent::Continent> attempt(const continent::Continent& c, const Plan& plan, const core::ClimateDef& climate,
                                          rng::Rng& rng);
RandoResult<continent::Continent> generate(const continent::Continent& c, const Plan& plan,
                                           const core::ClimateDef& climate, rng::Rng& rng);

}  // namespace qn_rando::overworld::gen::dm
