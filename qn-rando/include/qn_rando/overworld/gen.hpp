#pragma once
// Generated continents (styles 2 and up).

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::overworld::gen {

// Not built yet: every call fails with "continent generation is not built yet".
RandoStatus generate(continent::Continent& c, const Plan& plan, rng::Rng& rng);

}  // namespace qn_rando::overworld::gen
