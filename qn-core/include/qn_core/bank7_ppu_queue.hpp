#pragma once
// Fixed-bank routines that write the picture unit: nametable fills, the update-queue drain,
// and a column of side-view attribute bytes. Their PPU accesses all happen at the cycle
// count of their entry.

#include <cstdint>

#include "qn_core/game.hpp"

namespace qn_core::bank7_ppu_queue {

// Cycles a single drain may account for before the queue counts as runaway: a crafted
// save state can link the queue into a loop, and a frame holds about 30,000 cycles.
inline constexpr uint64_t QUEUE_CYCLE_LIMIT = 1'000'000;

void fill_screen(game::Game& g);             // $D2BE: nametable A<<8 to $F4, attributes 0
void erase_name_table_1(game::Game& g);      // $D261
void erase_name_table_0(game::Game& g);      // $D263
void erase_both_name_tables(game::Game& g);  // $D266
void drain_update_queue(game::Game& g);      // $D2EC
void load_sideview_palette(game::Game& g);   // $FD82

}  // namespace qn_core::bank7_ppu_queue
