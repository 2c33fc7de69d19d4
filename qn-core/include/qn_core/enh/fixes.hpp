#pragma once
// The engine-fixes group: what it installs and its per-frame work.

#include "qn_core/enh/fixes_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::fixes {

// Installs the group's hooks and patches; called by apply while the group is active.
void register_hooks(game::Game& game, const FixesOpts& opts);
// The group's per-frame work; called by end_of_frame while the group is active.
void end_of_frame(game::Game& game, const FixesOpts& opts);

// The hooks. The first two sit at free fixed-bank bytes that the group's patches call.
void levelup_gate(game::Game& game);  // $D3BB: requests the level-up window unless one is pending
void jump_rule(game::Game& game);     // $D3BE: the jump speed without the stale carry
void shield_box(game::Game& game);    // $E9D8, over the hero's shield box: the right-facing one 2 pixels in
// $E079, over the hazard check under the hero: crumbling tiles react to either foot too.
void crumble_feet(game::Game& game);

}  // namespace qn_core::enh::fixes
