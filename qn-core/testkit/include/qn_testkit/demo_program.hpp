#pragma once
// A small complete program in the game's shape, for frame-level tests and benchmarks:
// a reset routine that sets up the picture, a main loop that keeps the CPU busy calling a
// subroutine, and an NMI handler that does OAM DMA, reads pad 1 through $4016 as the game
// does and scrolls.
//
// RAM cells: $10/$11 accumulated by the subroutine, $20 main-loop passes, $21 pad 1 as read
// (bit 7 A ... bit 0 Right), $22 running XOR of the pads, $23 NMI count; page 2 is the OAM
// page, filled by reset with 64 sprites spread over the picture.

#include <cstdint>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::demo {

// The subroutine the main loop calls: $10 += $11; $11 += $21 + carry; RTS.
inline constexpr uint16_t MIX = 0xD000;
// Cycles of MIX after the JSR's own 6, up to and including its RTS.
inline constexpr uint64_t MIX_CYCLES = 26;

struct Options {
  bool rendering = true;  // background and sprites on
  bool nmi = true;        // NMI with DMA, pad read and scroll
  bool busy = true;       // main loop calls MIX; otherwise it spins on one JMP
};

SyntheticCart cart(const Options& options = {});

// MIX as a native routine, cycle for cycle (register it with cost MIX_CYCLES).
void native_mix(qn_core::game::Game& game);

// The pad byte of frame f for scripted runs.
inline uint8_t pad_for_frame(uint64_t f) { return static_cast<uint8_t>((f * 37) ^ (f >> 3) ^ 0x5A); }

}  // namespace qn_testkit::demo
