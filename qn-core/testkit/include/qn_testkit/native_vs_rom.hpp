#pragma once
// Testing a native routine against the 6502 code it replaces: the same call from one prepared
// state, once with the trap firing and once with the routine left to its ROM code, and then
// everything the game could observe afterwards compared.
//
//   SyntheticCart cart;
//   rom_routines::add_detectors(cart);  // or the routine's own bytes: cart.code(0xD15C, {...})
//   const auto run = run_native_vs_rom(cart, 0xD15C, [](Game& g, bool native) {
//     if (native) register_traps(g);
//     g.ram[qn_core::routines::ram_map::DIALOG_ROUTINE] = 4;
//   });
//   EXPECT_EQ(run.diff(), "");
//   EXPECT_EQ(run.native.cycles, 6u + 27);
//
// Where a native port knowingly differs (a page-crossing cycle, stale return words below SP),
// the test says so with align_rom_cycles or forget_stale_stack before asking for the diff.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit {

// Every difference between two games' state, one per line under its field path ("" when they
// agree): every field `Game::visit` lists (CPU, mapper, RAM, the picture unit whole, bus
// counters, pads, the APU log, frame counters, faults, OAM DMA copies and the game-added
// enhancement, co-op and widescreen state), and the fault of a native routine's ROM code.
std::string diff_state(const Game& a, const Game& b);

struct NativeVsRom {
  uint16_t target = 0;
  std::unique_ptr<Game> native_game;
  std::unique_ptr<Game> rom_game;
  Probe native;  // run_call with the traps `setup` registered
  Probe rom;     // run_rom: the target's 6502 code
  // Every difference, one per line ("" when the runs agree): a fault, cycle count or
  // continuation that differs, the target's trap not firing natively or firing in the ROM run,
  // and diff_state of the two games.
  std::string diff() const;

  // The PPU-register and mapper accesses of the two runs, one line per difference ("" when
  // alike): the same registers, values and order, each at the same cycle of the call.
  std::string access_diff() const;
  // The same for a routine that by its family's convention makes all its accesses at the cycle
  // count of its entry (a routine that writes the PPU many times adds no cycles between its
  // accesses): the same registers, values and order as the ROM run, and every native access at
  // the routine's entry count, which is the calling JSR's first cycle (the interpreter adds the
  // JSR's 6 after the routine).
  std::string access_diff_at_entry() const;

  // diff() for a routine whose accesses fall at its entry's count by design: without where the
  // picture unit's beam was last brought and its progress through that line (how far it has
  // fetched and drawn, whether a register was written while drawing), which follow from when
  // it was accessed.
  std::string diff_beside_open_line() const;

  // The ROM run's cycle count taken as the native one's, where the port knowingly charges less
  // (check rom.cycles first).
  void align_rom_cycles();
  // The ROM run's A, Y and status flags taken as the native one's, for a routine whose port
  // reproduces its memory, X, S and cycles but leaves those registers to the ROM's own
  // instructions.
  void align_rom_a_y_flags();
  // Stack bytes at and below SP put back as they were before the call in both runs: return
  // words a native port never pushes, which nothing reads.
  void forget_stale_stack();
};

// Builds two games from `cart`; prepares the first with `setup(game, true)` and calls `target`
// in it with run_call, then prepares the second with `setup(game, false)` and calls it with
// run_rom, both up to `stop` when given. `setup` registers the native routines (typically only
// when `native`) and sets the starting state. Afterwards the picture of the run whose lazy
// drawing stopped at an earlier beam position is drawn up to the other's, so that the two are
// compared at one point.
NativeVsRom run_native_vs_rom(const SyntheticCart& cart, uint16_t target,
                              const std::function<void(Game&, bool native)>& setup,
                              std::optional<uint16_t> stop = std::nullopt);

// As run_native_vs_rom, with the ROM run calling the routine's twin at `twin` (placed elsewhere
// in `cart`) through run_call instead of running `target` as ROM code: for entry points too
// close together for their twins to sit at their own addresses.
NativeVsRom run_native_vs_twin_at(const SyntheticCart& cart, uint16_t target, uint16_t twin,
                                  const std::function<void(Game&, bool native)>& setup);

// The common case of one routine returning to its caller: `trap` registered in both games (left
// untrapped in the ROM one, so the table looks the same to both), `prepare` applied to both;
// answers the diff.
std::string native_vs_rom(const SyntheticCart& cart, const qn_core::traps::TrapInfo& trap,
                          const std::function<void(Game&)>& prepare = {});

}  // namespace qn_testkit
