#pragma once
// Fixed-bank routines that clear RAM and hide sprites.

#include "qn_core/game.hpp"

namespace qn_core::bank7_mem {

void reset_memory_ranges(game::Game& g);           // $D281: pages 7, 6, 5, then as $D29C
void clear_0300_04ff_and_zeropage(game::Game& g);  // $D29C
void remove_all_sprites(game::Game& g);            // $D24C: Y byte $F8 in all 64 sprites
void remove_sprites_keep_sprite0(game::Game& g);   // $D250: sprites 1-63

// The body of remove_all_sprites for callers that run it inline (no cycles added).
void hide_sprites_from(game::Game& g, uint8_t first_offset);

}  // namespace qn_core::bank7_mem
