#pragma once
// Hand-written 6502 versions of fixed-bank routines, placed at their own addresses of a
// SyntheticCart: the ROM side of native-versus-ROM runs, and the code a frame's budget rule
// leaves a routine to near a frame boundary. Each is written from the routine's described
// behaviour and cycle count, as plain bytes with their mnemonics; where a routine jumps into
// shared code, that code sits where the routines' entry points leave room for it.

#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::rom_routines {

// The five MMC1 routines, $FF9D-$FFDF: serial writes to $8000, $A000 and $E000, and the PRG
// switch by A ($FFCC), by 0 ($FFC5) or by RAM $0769 ($FFC9).
void add_mmc1(SyntheticCart& cart);
// The controller read $D346 (two agreeing captures, then the press edges) and the capture $D367.
void add_input(SyntheticCart& cart);
// The sprite hide routines $D24C (all 64 sprites) and $D250 (all but sprite 0).
void add_sprite_hide(SyntheticCart& cart);
// The dialog ($D15C) and game-mode ($D168) change detectors, with their change paths at $D188.
void add_detectors(SyntheticCart& cart);
// The table jumps $D382 (index RAM $073D) and $D385 (index A) through the words after the call.
void add_table_jump(SyntheticCart& cart);

}  // namespace qn_testkit::rom_routines
