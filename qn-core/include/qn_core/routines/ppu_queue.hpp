#pragma once
// Writes to video memory: filling nametables, draining the game's queue of pending PPU
// updates, and writing a column of side-view attribute bytes.
//
// These routines make all their PPU accesses at the cycle count of their entry: they add no
// cycles between accesses.

#include <cstdint>

#include "qn_core/machine/game.hpp"

namespace qn_core::routines::ppu_queue {

// Queue entries one drain processes at most. A frame holds a few hundred; the links are the
// game's own RAM, and a crafted save state can make them circular. Ten times what the game
// needs, not more: each entry may write 63 bytes, and a drain that has to reach the bound
// should cost a frame's worth of host time, not seconds.
inline constexpr uint64_t MAX_QUEUE_ENTRIES = 4096;
inline constexpr uint16_t DRAIN_ADDR = 0xD2EC;

// $D2BE: the nametable whose high address byte is A: 960 tiles $F4, 64 attribute bytes 0.
void fill_screen(game::Game& g);
// $D263, $D261: nametable $2000, $2400.
void erase_name_table_0(game::Game& g);
void erase_name_table_1(game::Game& g);
// $D266: both, then scroll 0 and the next routine index in RAM $073D.
void erase_both_name_tables(game::Game& g);
// $D2EC: the update queue at the pointer in RAM $00/$01. More than MAX_QUEUE_ENTRIES entries
// record an "instruction budget exhausted" fault at DRAIN_ADDR.
void drain_update_queue(game::Game& g);
// $FD82: seven attribute bytes of RAM $0471-$0477 down one attribute-table column.
void load_sideview_palette(game::Game& g);

}  // namespace qn_core::routines::ppu_queue
