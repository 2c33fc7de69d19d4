#pragma once
// The abilities group: what it installs and its per-frame work.

#include <cstdint>

#include "qn_core/enh/ability_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::abilities {

// Installs the group's hooks and patches; called by apply while the group is active.
void register_hooks(game::Game& game, const AbilityOpts& opts);
// The group's per-frame work; called by end_of_frame while the group is active.
void end_of_frame(game::Game& game, const AbilityOpts& opts);

// The hooks. The first four sit over bank-0 routines and act only while bank 0 is mapped at
// $8000 and their option is on; otherwise they only run the layer below.
void double_jump_hook(game::Game& game);  // $94C5
void frenzy_hook(game::Game& game);       // $959C
void dash_hook(game::Game& game);         // $93BC
void flute_hook(game::Game& game);        // $8558
void reflect_hook(game::Game& game);      // $E3B9

// The flute's warp to the next visited town of the region; false, with nothing changed, when
// there is none.
bool try_warp(game::Game& game);

// The damage table with every entry reduced by `pct` percent (above 100 as 100), a non-zero
// entry never below 1; one guarded patch.
void patch_damage(game::Game& game, uint8_t pct);

}  // namespace qn_core::enh::abilities
