#pragma once
// Jumps through the address tables that follow a call, and the detectors that reset the
// game's sub-state indices when the game mode, the boot stage or the dialog routine changes.

#include <cstdint>

#include "qn_core/machine/game.hpp"

namespace qn_core::routines::dispatch {

// $D385: jumps through the table of words behind the calling JSR, index in A.
void jump_indexed_table(game::Game& g);
// $D382: the same with the index in ROUTINE_INDEX.
void jump_by_routine_index(game::Game& g);
// $D168, $D174, $D15C.
void detect_game_mode_change(game::Game& g);
void detect_boot_stage_change(game::Game& g);
void detect_dialog_change(game::Game& g);
// $D158: A to RAM $0725.
void store_ppu_macro_selector(game::Game& g);

// What jump_indexed_table does once it holds the table's address − 1 (`base`): $0C/$0D =
// base, the word at base + ((2A + 1) mod 256) into $0E/$0F (the second byte's offset wrapping
// to 0 too), A = its high byte, C = bit 7 of the index, Y one past the high byte, and a
// redirect to the word.
void jump_through_table(game::Game& g, uint16_t base);

}  // namespace qn_core::routines::dispatch
