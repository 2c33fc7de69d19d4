#pragma once
// Fixed-bank routines that program the MMC1 through its serial port.

#include "qn_core/game.hpp"

namespace qn_core::bank7_mmc1 {

void configure_mmc1(game::Game& g);     // $FF9D: A to the control register
void swap_chr(game::Game& g);           // $FFB1: A to CHR bank 0
void swap_to_prg0(game::Game& g);       // $FFC5: PRG bank 0
void swap_to_saved_prg(game::Game& g);  // $FFC9: the PRG bank saved at $0769
void swap_prg(game::Game& g);           // $FFCC: A to the PRG bank

}  // namespace qn_core::bank7_mmc1
