#pragma once
// Applying an options record to the running game, and the end-of-frame pass. Both fix the
// order in which the groups act, which matters where groups share a hooked address or a RAM
// byte: text, qol, fixes, enemies, abilities, rando, cheats, content.

#include "qn_core/enh/enhancements.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh {

// Removes everything the previous options installed, then installs the hooks and patches of
// every active group of `options`. The options become the Game's applied options and decide
// whether the end-of-frame pass runs. EnhState is never touched.
void apply(game::Game& game, const Enhancements& options);

// Once per frame while some group is active: counts the pass in EnhState.frame and gives each
// active group its per-frame work.
void end_of_frame(game::Game& game);

}  // namespace qn_core::enh
