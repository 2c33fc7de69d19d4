#pragma once
// Test support for native routines.
//
// probe_jsr performs one JSR into a routine, with whatever the trap table holds, and reports
// the whole change: registers, flags, RAM, cycles and where the ROM goes on. run_rom makes the
// same call with the routine left to its 6502 code, so that a hand-written ROM version of a
// routine (assembled into the SyntheticCart) can be compared with the native one: both must
// leave identical state and cycle counts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qn_core/cpu.hpp"
#include "qn_core/game.hpp"

namespace qn_core::natives_test {

// The calling JSR sits here in the fixed bank; a routine that returns lands at HARNESS + 3.
inline constexpr uint16_t HARNESS = 0xFFE0;
inline constexpr uint16_t HARNESS_RETURN = HARNESS + 3;

// Everything a routine can change, without the picture unit's beam.
struct Machine {
  cpu::Cpu cpu;
  std::array<uint8_t, 2048> ram{};
  std::array<uint8_t, game::PRG_RAM_SIZE> prg_ram{};
  cpu::Mmc1 mmc1;
  std::array<uint8_t, 2048> nametables{};
  std::array<uint8_t, 32> palette{};
  std::array<uint8_t, 256> oam{};
  uint8_t ppu_ctrl = 0, ppu_mask = 0, write_toggle = 0, fine_x = 0;
  uint16_t ppu_v = 0, ppu_t = 0;
  bool strobe = false;
  uint8_t pad1_shift = 0, pad2_shift = 0;
  std::vector<game::ApuWrite> apu_log;
  std::optional<cpu::ExecError> trap_fault;

  static Machine of(const game::Game& g);
  friend bool operator==(const Machine&, const Machine&) = default;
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
  uint64_t cycles = 0;  // the JSR's and the routine's together
  std::vector<RamChange> ram_changes;
  std::optional<uint16_t> continue_at;  // set when the routine did not return to the caller
  std::optional<cpu::ExecError> fault;

  // RAM at `addr` after the call.
  uint8_t ram(uint16_t addr) const { return after.ram[addr & 0x7FF]; }
  bool flag(uint8_t f) const { return (after.cpu.p & f) != 0; }
  // "A=.. X=.. Y=.. SP=.. P=.." of the state after, for failure messages.
  std::string registers() const;
};

// One JSR to `target` from HARNESS (PRG mode 3: the fixed bank at $C000). SP, registers and
// memory are the game's as the test set them; PC is replaced.
Probe probe_jsr(game::Game& g, uint16_t target);

// The same call with `target` untrapped, run as 6502 code until the routine returns to
// HARNESS + 3 with SP back, or until PC reaches `stop` (a routine that jumps away).
Probe run_rom(game::Game& g, uint16_t target, std::optional<uint16_t> stop = std::nullopt,
              uint64_t limit = 1'000'000);

// Expects the two runs to leave the same state, cycle count and continuation.
void expect_same_run(const Probe& native, const Probe& rom);

}  // namespace qn_core::natives_test
