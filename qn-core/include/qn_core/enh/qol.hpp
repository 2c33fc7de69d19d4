#pragma once
// The quality-of-life group: what it installs and its per-frame work.

#include "qn_core/enh/qol_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::qol {

// Installs the group's hooks and patches; called by apply while the group is active.
void register_hooks(game::Game& game, const QolOpts& opts);
// The group's per-frame work; called by end_of_frame while the group is active.
void end_of_frame(game::Game& game, const QolOpts& opts);

// The hooks. Each runs the layer below its address exactly once through call_original.
void hook_gameover_choice(game::Game& game);  // $CA85, after the game-over menu
void hook_restart(game::Game& game);          // $C34F, at every start of play
void hook_die(game::Game& game);              // $CA24, the hero's death
void hook_area_entry(game::Game& game);       // $CB35, a side-view area entered from the overworld
void hook_get_item(game::Game& game);         // $E771, the item of object X handed to the hero

}  // namespace qn_core::enh::qol
