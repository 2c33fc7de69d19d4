#pragma once
// Clearing RAM areas and hiding sprites.

#include "qn_core/machine/game.hpp"

namespace qn_core::routines::memory_clear {

// $D281: pages $07, $06, $05, then as clear_0300_04ff_and_zeropage.
void reset_memory_ranges(game::Game& g);
// $D29C: pages $04 and $03, zero page $00-$DF; $0302 and $0363 become $FF.
void clear_0300_04ff_and_zeropage(game::Game& g);
// $D24C: the Y byte of all 64 sprites of the sprite buffer becomes $F8.
void remove_all_sprites(game::Game& g);
// $D250: the same for sprites 1-63.
void remove_sprites_keep_sprite0(game::Game& g);

}  // namespace qn_core::routines::memory_clear
