#pragma once
// The three dispatchers of the boot sequence.

#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::boot {

// The family's entries in registration order.
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

void bt_stage_jump(game::Game& g);        // $C2CA (LC2CA): by the boot stage
void bt_mode_jump(game::Game& g);         // $C2E6 (bank7_code5): by the game mode, table $C2EC
void bt_second_mode_jump(game::Game& g);  // $C31E (bank7_code6): by the game mode, table $C324

}  // namespace qn_core::routines::boot
