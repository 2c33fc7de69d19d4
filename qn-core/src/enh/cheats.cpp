#include "qn_core/enh/cheats.hpp"

#include "qn_core/game.hpp"

namespace qn_core::enh::cheats {

// This build carries none of the group's hooks, patches or per-frame work yet: its options
// are stored, compared and identified, and change nothing in the running game.
void end_of_frame(game::Game&, const CheatOpts&) {}

}  // namespace qn_core::enh::cheats
