#pragma once
// Fixed-bank jump tables and the detectors that reset the game's sub-state indices.

#include "qn_core/game.hpp"

namespace qn_core::bank7_dispatch {

void jump_routine_073d(game::Game& g);         // $D382: the table after the call, index $073D
void jump_indexed_table(game::Game& g);        // $D385: the table after the call, index A
void detect_game_mode_change(game::Game& g);   // $D168
void detect_boot_stage_change(game::Game& g);  // $D174
void store_ppu_macro_selector(game::Game& g);  // $D158
void detect_dialog_change(game::Game& g);      // $D15C

}  // namespace qn_core::bank7_dispatch
