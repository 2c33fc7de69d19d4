#pragma once
// The three dispatchers of the boot sequence.

#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::boot {

// The family's entries in registration order.
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

void bt_lc2ca(game::Game& g);  // $C2CA: by the boot stage
void bt_code5(game::Game& g);  // $C2E6: by the game mode
void bt_code6(game::Game& g);  // $C31E: by the game mode

}  // namespace qn_core::routines::boot
