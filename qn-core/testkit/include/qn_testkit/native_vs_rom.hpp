#pragma once
// Testing a native routine against the 6502 code it replaces: run both from one prepared
// state and compare everything the game could observe afterwards.
//
//   SyntheticCart cart;
//   cart.code(0xD000, {0xA5, 0x10, 0x18, 0x65, 0x11, 0x85, 0x12, 0x60});  // the ROM routine
//   const TrapInfo trap{"add_cells", native_add_cells, 17, 0xD000, 7};
//   EXPECT_EQ(native_vs_rom(cart, trap, [](Game& g) { g.ram[0x10] = 0x70; g.ram[0x11] = 0x90; }), "");
//
// The ROM run keeps the trap registered but untrapped, so the table looks the same to both.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qn_core/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit {

using qn_core::game::Game;

// The bytes $FFE0-$FFE2 of the fixed bank that call_routine overwrites with its JSR.
inline constexpr uint16_t CALL_STUB = 0xFFE0;

struct RoutineRun {
  uint64_t cycles = 0;        // from the JSR's first cycle to the return
  uint64_t instructions = 0;  // interpreter steps, the JSR included
};

// Calls the routine at `target` by a JSR placed at CALL_STUB (written into the current PRG
// image), as the game's code would, and runs until it returns there. PC is put back afterwards.
// Fails with the interpreter's error, or with a budget error past `limit` instructions.
qn_util::Result<RoutineRun, qn_core::cpu::ExecError> call_routine(Game& game, uint16_t target,
                                                                 uint64_t limit = 1'000'000);

// Every observable difference between two games, one per line ("" when they agree): CPU
// registers and cycles, RAM, cartridge RAM, mapper, pads, the APU log, the picture unit's
// memory and registers, the frame buffer, frame counters and faults.
std::string diff_state(const Game& a, const Game& b);

struct NativeVsRom {
  std::unique_ptr<Game> native;
  std::unique_ptr<Game> rom;
  std::string diff;  // "" when the two runs agree
};

// Builds two games from `cart` with `traps` registered, leaves them untrapped in the second,
// applies `prepare` to both, calls `target` in both and compares. It is a difference, too,
// when no trap fired in the native run or one fired in the ROM run, or a call failed.
NativeVsRom run_native_vs_rom(const SyntheticCart& cart, const std::vector<qn_core::traps::TrapInfo>& traps,
                              uint16_t target, const std::function<void(Game&)>& prepare = {});

// The common case: one trap at its own address; answers the difference text.
std::string native_vs_rom(const SyntheticCart& cart, const qn_core::traps::TrapInfo& trap,
                          const std::function<void(Game&)>& prepare = {});

}  // namespace qn_testkit
