#pragma once
// Local co-op's trap entries: the second hero runs through the game's own hero routines (ROM
// code and native routines alike) once more each frame, with its state exchanged into RAM
// around each run. Its CPU time is taken back out of the cycle count, so the first hero's game
// runs exactly as without co-op.

#include <cstdint>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::coop {

// Adds the entries at $D5A7, $EBF0 and $E4D9 (cost 0: they run the ROM routine at their own
// address, which counts its own cycles) and wraps whatever entries $D6C1, $E677 and $E558 hold,
// keeping their costs. Does nothing when the entries are installed already.
void register_traps(game::Game& g);

// What one exchange of the heroes' bytes costs the frame's budget (Game::spend_rom_budget): a
// second-hero pass makes two, and with them keeps and restores registers, the first hero's
// sprites and the like, work that takes the host about as long as this many cycles of
// interpreted code. A pass may run ROM code that returns at once, so crafted code calling the
// second hero's display in a loop would otherwise buy each pass for a few cycles.
inline constexpr uint64_t SWAP_COST = 64;
// What the second hero's draw costs the budget at least: its two exchanges.
inline constexpr uint64_t SECOND_HERO_DRAW_COST = 2 * SWAP_COST;

// The registers of a second-hero pass packed in one word: A in bits 0-7, Y in 16-23, P in 24-31.
constexpr uint32_t pack_registers(uint8_t a, uint8_t y, uint8_t p) {
  return static_cast<uint32_t>(a) | static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(p) << 24;
}

// Runs the hero routine `routine` for the second hero as the ROM would after a JSR at
// `call_site`, with X and the packed registers. Its cycles leave the count and go to the
// second hero's counters. The registers stay as the routine left them.
void p2_shim_pass(game::Game& g, uint8_t x, uint32_t packed, uint16_t call_site, traps::Handler routine);

// Runs the ROM body at `addr` for the JSR that fired the current trap, then puts PC and SP back
// so that the firing performs the RTS. ROM code that faults or runs past ROM_CALL_LIMIT
// leaves its error in `Game::trap_fault` (false then).
bool run_rom_in_frame(game::Game& g, uint16_t addr);

// The handlers, fired only by their entries.
// $D5A7 (bank7_code21): the per-frame hook and the second hero's update.
void coop_frame_hook(game::Game& g);
void coop_tovans_display(game::Game& g);   // $EBF0: the hero's sprites, drawn twice
void coop_enemy_collision(game::Game& g);  // $E4D9 (LE4D9): hero against enemy X, tested for both
void coop_tovan_collision(game::Game& g);  // $D6C1: the gate to the hero-hit routine
void coop_sword_hit(game::Game& g);        // $E677
void coop_enemy_contact(game::Game& g);    // $E558 (bank7_code39): pl_enemy_contact for both heroes

}  // namespace qn_core::coop
