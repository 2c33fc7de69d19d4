#pragma once
// The overworld routines: the terrain lookup behind the boundary check, the hammer, hidden
// places and stone palaces, the divide by 15 with its caller, one step of the map-row decoder,
// and the two entries shared with the side view. Every routine counts its own cycles: the
// entries' base cost is 0.

#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::overworld {

// The family's entries from its table of ROM labels: the bank-7 labels it knows, in the table's
// order ("bank7_code18" is known by no handler and skipped).
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

void ow_go_outside(game::Game& g);  // $CCB3: sv_go_outside and nothing else
void ow_boundaries(game::Game& g);  // $DFEF: the terrain lookup under the saved bank
void ow_hidden(game::Game& g);      // $DFF8
void ow_stone(game::Game& g);       // $E01B
void ow_chop(game::Game& g);        // $DF79: the hammer
// $DF01 (LDF01): the cell RAM $75 as packed row and column ($0A, $77) and its nametable address.
void ow_cell_address(game::Game& g);
void ow_divide_by_15(game::Game& g);        // $DF3F (LDF3F): Y quotient, A remainder
void ow_chop_in_saved_bank(game::Game& g);  // $DFD2 (LDFD2): the hammer under the saved bank
void ow_decode_step(game::Game& g);         // $E001 (LE001): one step of the map-row decoder
void ow_saved_bank_call(game::Game& g);     // $E024 (LE024): bank 1's $83A1 under the saved bank
void ow_scroll_gate(game::Game& g);         // $E16F (LE16F): the side view's scroll gate
// The terrain lookup, the body of $83CF (bank1_overworld_limit_check_jmp_from_bank7): RAM $02 =
// the terrain of map column RAM $00 in row RAM $01 - $1E ($0C outside the map), leaving the
// row's address in RAM $0E/$0F and the run's index in Y.
void ow_terrain_lookup(game::Game& g);

}  // namespace qn_core::routines::overworld
