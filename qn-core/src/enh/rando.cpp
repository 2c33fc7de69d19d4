#include "qn_core/enh/rando.hpp"

#include "qn_core/game.hpp"

namespace qn_core::enh::rando {

// This build carries none of the group's hooks, patches or per-frame work yet: its options
// are stored, compared and identified, and change nothing in the running game.
void register_hooks(game::Game&, const RandoOpts&) {}

void end_of_frame(game::Game&, const RandoOpts&) {}

}  // namespace qn_core::enh::rando
