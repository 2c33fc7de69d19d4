#pragma once
// The boot sequence's three dispatchers.

#include "qn_core/game.hpp"

namespace qn_core::boot_traps {

void bt_lc2ca(game::Game& g);  // $C2CA: by boot stage ($076C), table at $C2D8
void bt_code5(game::Game& g);  // $C2E6: by game mode ($0736), table at $C2EC
void bt_code6(game::Game& g);  // $C31E: by game mode ($0736), table at $C324

// Inserts the three entries in their fixed order.
void register_boot_traps(game::Game& g);

}  // namespace qn_core::boot_traps
