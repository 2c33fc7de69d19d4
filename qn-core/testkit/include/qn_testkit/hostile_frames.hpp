#pragma once
// Frames of crafted code that make the native routines, or the bus, do costly work over and
// over, for the tests of the frame's budget and its benchmark: the co-op side view of
// coop_scene.hpp whose program, after its first NMI, calls one routine in a loop:
// - the co-op hook $D5A7, whose second-hero update runs a stand-in of 10,302 instructions at
//   $903A, its cycles given back each time;
// - the actor display routine $EF11 under the margin-sprite observer, whose shadow run never
//   returns (the shadow's sprite page, cleared to $F8, sends it into a loop; the live game's
//   returns), idle or making an OAM DMA each round;
// - the actor display routine under the observer when both it and its shadow return at once:
//   a state copy for a few instructions;
// - a native routine that counts 100,000 cycles;
// - a ROM routine making an OAM DMA from RAM ($0200), the picture unit's registers ($2000,
//   256 register reads) or the I/O registers ($4000);
// - a ROM routine writing an APU register, or switching the CHR bank at $0000 back and forth
//   (a reload of pattern memory a call);
// - the hero's display routine $EBF0 with the second hero in play: two runs of a display that
//   returns at once, around the exchange of the heroes' bytes;
// - the overworld's encounter spawn routine $8284 in widescreen play, which runs its ROM body
//   (here one that returns at once) each time.
// The loop is endless when the frame itself calls the routine, whose cycles then bound how many
// times it fires; from inside a native routine's ROM call it fires four times as often as the
// frame's budget allows and then returns, so that a frame without the bound ends, without a
// fault, rather than hanging. Its count stops at zero: the frames after a fault, which go on
// inside the ROM call, and the calls of the native routine after it, run no more rounds.

#include <cstdint>
#include <memory>

#include "qn_core/machine/game.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit::hostile_frames {

enum class Loop : uint8_t {
  CoopUpdate,
  Observer,
  ShadowDma,
  ShadowCopies,
  LongRoutine,
  DmaRam,
  DmaPpu,
  DmaIo,
  ApuWrites,
  ChrReloads,
  SecondHeroDraws,
  EncounterSpawns,
};
enum class From : uint8_t { Frame, NativeRomCall };

// Instructions of the second hero's update stand-in, one run.
inline constexpr uint64_t UPDATE_INSTRUCTIONS = 10'302;
// Cycles the long native routine counts, one firing.
inline constexpr uint64_t LONG_ROUTINE_CYCLES = 100'000;
// RAM word (low byte first) the long routine counts its firings in.
inline constexpr uint16_t LONG_ROUTINE_FIRINGS = 0x0320;

// Whether the loop is a hostile frame when called from `from`. The frame's own cycles bound
// what the frame itself calls of a routine that costs the host no more than its cycles (the
// short display, the long routine, the DMA, the APU and mapper writes, the second hero's
// draws).
bool hostile(Loop loop, From from);

// The game, past power-on, co-op on for the co-op loops and the observer on for its loops; its
// next frame starts the loop. Pairs that are not hostile frames are refused (nullptr).
std::unique_ptr<qn_core::game::Game> game(Loop loop, From from);

// The routine's firings so far: second-hero updates, shadow runs that failed, calls of the short
// display routine, of the DMA, APU or CHR routine or of the encounter spawn's body, long-routine
// firings, or the second hero's draws.
uint64_t firings(const qn_core::game::Game& g, Loop loop);
// At least what one firing and its round of the ROM body's loop cost the frame's budget (the
// shadow's copy, the long routine's cycles, the DMA's, the ROM runs the firing opens).
uint64_t cost_per_firing(Loop loop);

// The margin-sprite pile: the co-op scene with the observer on, and a display routine that puts
// eight sprites of its actor in the sprite page, all in the left margin for the actor of slot 1,
// and writes an APU register.
std::unique_ptr<qn_core::game::Game> pile_game();
// A save state of that game whose program is RAM code: NMI off, then the display routine called
// for slot 1 without end, with an OAM DMA after every 256 calls (about three frames).
qn_util::Bytes pile_state();

}  // namespace qn_testkit::hostile_frames
