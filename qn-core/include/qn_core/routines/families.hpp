#pragma once
// The seven native routine families together, as every driver of a whole game registers them.

#include "qn_core/machine/game.hpp"

namespace qn_core::routines::families {

// Registers the fixed-bank utilities, the side view, the overworld, the hero, the enemies, the
// title screens and the boot dispatchers, in this order: a later family's entry at an address
// replaces an earlier one's, so the overworld's at $CCB3 and $E16F and the enemies' at $D6C1,
// $D8C2 and $D991 are the ones that stay. Called after the game is built and before its reset.
void register_all(game::Game& g);

}  // namespace qn_core::routines::families
