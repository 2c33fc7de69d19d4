#include "qn_core/enh/qol.hpp"

#include "qn_core/game.hpp"

namespace qn_core::enh::qol {

// This build carries none of the group's hooks, patches or per-frame work yet: its options
// are stored, compared and identified, and change nothing in the running game.
void register_hooks(game::Game&, const QolOpts&) {}

void end_of_frame(game::Game&, const QolOpts&) {}

}  // namespace qn_core::enh::qol
