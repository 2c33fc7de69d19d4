#pragma once
// Registration of the fixed-bank utility routines.

#include "qn_core/game.hpp"

namespace qn_core::bank7_traps {

// Inserts the 23 entries in their fixed order (a later registration at an address replaces
// an earlier one).
void register_bank7_traps(game::Game& g);

}  // namespace qn_core::bank7_traps
