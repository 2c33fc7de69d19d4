#pragma once
// MMC1 bank switching of the fixed bank: the five serial writes of a register value.

#include "qn_core/machine/game.hpp"

namespace qn_core::routines::mapper_writes {

// $FF9D: A to the control register.
void configure_mmc1(game::Game& g);
// $FFB1: A to CHR bank 0.
void swap_chr(game::Game& g);
// $FFCC: A to the PRG bank register.
void swap_prg(game::Game& g);
// $FFC5: PRG bank 0.
void swap_to_prg0(game::Game& g);
// $FFC9: the PRG bank saved in RAM $0769.
void swap_to_saved_prg(game::Game& g);

}  // namespace qn_core::routines::mapper_writes
