#pragma once
// Calling one routine of a game the way the game's own code does — a JSR from the fixed bank —
// and reporting what the call changed: registers, flags, RAM, cycles, where the ROM goes on
// and any fault.
//
//   auto g = cart.game();
//   register_traps(*g);
//   g->cpu.a = 9;
//   const Probe p = probe_jsr(*g, 0xD158);
//   EXPECT_EQ(p.ram(0x725), 9);
//   EXPECT_EQ(p.cycles, 6u + 10);  // the JSR and the routine
//
// Three ways to make the call: probe_jsr (the JSR alone, so a native routine runs whole inside
// it), run_call (the trap table as it stands, until the routine returns) and run_rom (the
// routine left to its 6502 code). native_vs_rom.hpp compares a native run with a ROM run.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qn_core/machine/bus.hpp"
#include "qn_core/machine/cpu.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_testkit {

using qn_core::game::Game;

// The calling JSR is written into the PRG bytes mapped at $FFE0-$FFE2 (SyntheticCart keeps them
// free); a routine that returns lands at CALL_RETURN.
inline constexpr uint16_t CALL_STUB = 0xFFE0;
inline constexpr uint16_t CALL_RETURN = CALL_STUB + 3;

// What a routine can change, without the picture unit's beam: the probe's before and after.
struct Machine {
  qn_core::cpu::Cpu cpu;
  std::array<uint8_t, 2048> ram{};
  std::array<uint8_t, qn_core::game::PRG_RAM_SIZE> prg_ram{};
  qn_core::cpu::Mmc1 mmc1;
  std::array<uint8_t, 2048> nametables{};
  std::array<uint8_t, 32> palette{};
  std::array<uint8_t, 256> oam{};
  uint8_t ppu_ctrl = 0, ppu_mask = 0, write_toggle = 0, fine_x = 0;
  uint16_t ppu_v = 0, ppu_t = 0;
  bool strobe = false;
  uint8_t pad1_shift = 0, pad2_shift = 0;
  std::vector<qn_core::game::ApuWrite> apu_log;
  std::optional<qn_core::cpu::ExecError> trap_fault;

  static Machine of(const Game& g);
};

struct RamChange {
  uint16_t addr = 0;
  uint8_t before = 0;
  uint8_t after = 0;
  friend bool operator==(const RamChange&, const RamChange&) = default;
};

struct Probe {
  Machine before;
  Machine after;
  uint64_t cycles = 0;        // the JSR's and the routine's together
  uint64_t instructions = 0;  // interpreter steps, the JSR included
  std::vector<RamChange> ram_changes;
  std::optional<uint16_t> continue_at;  // where PC ended when not back at CALL_RETURN
  std::optional<qn_core::cpu::ExecError> fault;
  // Every PPU-register and mapper access of the call, in order, with cycles counted from the
  // calling JSR's first cycle (so the routine's entry is at 6).
  std::vector<qn_core::bus::IoAccess> accesses;

  // RAM at `addr` after the call.
  uint8_t ram(uint16_t addr) const { return after.ram[addr & 0x7FF]; }
  bool flag(uint8_t f) const { return (after.cpu.p & f) != 0; }
  // "A=.. X=.. Y=.. SP=.. P=.." of the state after, for failure messages.
  std::string registers() const;
};

// The JSR to `target` alone, with the trap table as it stands. SP, registers and memory are the
// game's as the test set them; PC is replaced and left where the call ended.
Probe probe_jsr(Game& g, uint16_t target);

// The call with the trap table as it stands, run until the routine returns to CALL_RETURN with
// SP back, PC reaches `stop` (a routine that goes on elsewhere), or `limit` instructions pass
// (a budget fault). Pending interrupts are left pending: the call is measured on its own.
Probe run_call(Game& g, uint16_t target, std::optional<uint16_t> stop = std::nullopt,
               uint64_t limit = 1'000'000);

// As run_call, with `target` untrapped for the call itself, so its 6502 code runs; traps that
// code calls fire as usual.
Probe run_rom(Game& g, uint16_t target, std::optional<uint16_t> stop = std::nullopt,
              uint64_t limit = 1'000'000);

// The cycles of one call through run_call without the calling JSR's 6: the routine's own cost.
// A fault is a broken fixture and stops the test program.
uint64_t routine_cycles(Game& g, uint16_t target);

}  // namespace qn_testkit
