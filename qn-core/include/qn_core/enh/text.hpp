#pragma once
// The text and HUD group: what it installs (it has no per-frame work).

#include "qn_core/enh/text_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::text {

// Installs the group's hooks and patches; called by apply while the group is active.
void register_hooks(game::Game& game, const TextHudOpts& opts);

}  // namespace qn_core::enh::text
