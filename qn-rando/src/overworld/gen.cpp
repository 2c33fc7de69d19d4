#include "qn_rando/overworld/gen.hpp"

namespace qn_rando::overworld::gen {

RandoStatus generate(continent::Continent&, const Plan&, rng::Rng&) {
  return qn_util::err(RandoError::other("continent generation is not built yet"));
}

}  // namespace qn_rando::overworld::gen
