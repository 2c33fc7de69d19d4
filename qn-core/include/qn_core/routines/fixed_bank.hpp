#pragma once
// Registration of the fixed-bank utility routines.

#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::fixed_bank {

// The family's entries in registration order; each entry's cycles are its routine's usual path.
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

}  // namespace qn_core::routines::fixed_bank
