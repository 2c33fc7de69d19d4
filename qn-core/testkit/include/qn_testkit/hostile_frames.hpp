#pragma once
// Frames of crafted code that make the native routines run ROM code over and over, for the tests
// of the frame's instruction budget and its benchmark: the co-op side view of coop_scene.hpp
// whose program, after its first NMI, calls one routine in a loop:
// - the co-op hook $D5A7, whose second-hero update runs a stand-in of 10,302 instructions at
//   $903A, its cycles given back each time;
// - the actor display routine $EF11 under the margin-sprite observer, whose shadow run never
//   returns (the shadow's sprite page, cleared to $F8, sends it into a loop; the live game's
//   returns);
// - the actor display routine under the observer when both it and its shadow return at once:
//   a state copy for a few instructions (only from a ROM call, as the next);
// - a native routine that counts 100,000 cycles (only from a ROM call: the frame's own cycles
//   end a frame that calls it).
// The loop is endless when the frame itself calls the routine, whose cycles then bound how many
// times it fires; from inside a native routine's ROM call it fires twice as often as the frame's
// budget allows and then returns, so that a frame without the bound ends, without a fault,
// rather than hanging.

#include <cstdint>
#include <memory>

#include "qn_core/machine/game.hpp"

namespace qn_testkit::hostile_frames {

enum class Loop : uint8_t { CoopUpdate, Observer, ShadowCopies, LongRoutine };
enum class From : uint8_t { Frame, NativeRomCall };

// Instructions of the second hero's update stand-in, one run.
inline constexpr uint64_t UPDATE_INSTRUCTIONS = 10'302;
// Cycles the long native routine counts, one firing.
inline constexpr uint64_t LONG_ROUTINE_CYCLES = 100'000;
// RAM word (low byte first) the long routine counts its firings in.
inline constexpr uint16_t LONG_ROUTINE_FIRINGS = 0x0320;
// Instructions of the ROM body's loop around one call, the call's JSR included (the count's
// upper bytes taken down once in 256 calls aside).
inline constexpr uint64_t BODY_LOOP_INSTRUCTIONS = 9;

// The game, past power-on, co-op on for the co-op loop and the observer on for its loops; its
// next frame starts the loop. ShadowCopies and LongRoutine with From::Frame are not hostile
// frames and are refused (nullptr).
std::unique_ptr<qn_core::game::Game> game(Loop loop, From from);

// The routine's firings so far: second-hero updates, shadow runs that failed, calls of the short
// display routine, or long-routine firings.
uint64_t firings(const qn_core::game::Game& g, Loop loop);
// What one firing costs the frame's budget, in instructions (the shadow's copy and the long
// routine's cycles as the budget counts them).
uint64_t cost_per_firing(Loop loop);

}  // namespace qn_testkit::hostile_frames
