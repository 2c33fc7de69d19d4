#include "qn_core/enh/text.hpp"

#include "qn_core/game.hpp"

namespace qn_core::enh::text {

// This build carries none of the group's hooks, patches or per-frame work yet: its options
// are stored, compared and identified, and change nothing in the running game.
void register_hooks(game::Game&, const TextHudOpts&) {}

}  // namespace qn_core::enh::text
