#pragma once
// The enemies' routines.

#include "qn_core/game.hpp"

namespace qn_core::enemy_traps {

// $DC91: which side of enemy X the hero is on. Takes the carry as an extra to the hero's X;
// leaves the enemy's facing (1: hero to its right, 2: left) in RAM and, less one, in Y. Adds
// its cycles (the routine body, its RTS included) itself.
void en_facing(game::Game& g);

}  // namespace qn_core::enemy_traps
