#pragma once
// A cartridge whose main loop calls a list of routines once per frame, the way the game's own
// code calls them: each call is a JSR to a trampoline whose JMP (ind) enters the routine, so
// traps and enhancement hooks fire exactly as from a JSR of the game. Tests set the list, plant
// 6502 stand-ins at the called addresses (place_asm) or register natives and hooks, poke RAM
// between frames and call Game::step.
//
//   auto cart = scripted::cart();
//   place_asm(cart, ".org $D000\n INC $0300\n RTS\n");
//   auto g = cart.game();
//   scripted::start(*g);
//   scripted::set_calls(*g, {0xD000});
//   g->step(0);  // one pass over the list
//
// The loop and its list live in RAM $06E0-$06FD, which no routine of the game that a test
// stands in for uses.

#include <cstdint>
#include <initializer_list>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::scripted {

inline constexpr uint16_t PASSES = 0x06E0;      // passes over the list per frame (0: none)
inline constexpr uint16_t CALL_COUNT = 0x06E1;  // entries in the list
inline constexpr uint16_t VECTOR = 0x06E2;      // the trampoline's pointer, 2 bytes
inline constexpr uint16_t INDEX = 0x06E4;       // the entry being called
inline constexpr uint16_t PASSES_LEFT = 0x06E5;
inline constexpr uint16_t NMI_SEEN = 0x06E6;     // set by the NMI handler
inline constexpr uint16_t FRAMES_DONE = 0x06E7;  // frames whose passes all finished
inline constexpr uint16_t CALL_LIST = 0x06E8;    // addresses, low byte first
inline constexpr unsigned MAX_CALLS = 11;

// The JMP (ind) that enters each routine. A call that fails with "instruction budget
// exhausted" leaves PC just after it, where the cart resets its stack and waits for the next
// frame.
inline constexpr uint16_t TRAMPOLINE = 0xC080;
inline constexpr uint16_t AFTER_TRAMPOLINE = TRAMPOLINE + 3;

// The cartridge, with its main loop in the fixed bank at $C000-$C0FF; the rest of the PRG is
// free for stand-ins.
SyntheticCart cart();

// Resets the CPU and steps past power-on (whose second frame has no NMI), so that from here
// every Game::step makes exactly one round of passes over the list.
void start(qn_core::game::Game& game);

// The routines each frame calls, in order, `passes` times over.
void set_calls(qn_core::game::Game& game, std::initializer_list<uint16_t> calls, uint8_t passes = 1);

// Sets the mapper's control and PRG registers as the game's serial writes would leave them,
// for tests of hooks that look at which bank is mapped.
inline void map_bank(qn_core::game::Game& game, uint8_t control, uint8_t prg) {
  game.mmc1.control = control;
  game.mmc1.prg = prg;
  game.sync_prg_map();
}

}  // namespace qn_testkit::scripted
