/*
 * Plants a JSR to the routine at HARNESS in the fixed bank, snapshots the machine, runs either the
 * single JSR step with traps as they stand (probe_jsr) or 6502 steps until the routine returns
 * (run_rom), then snapshots again. finish turns the two snapshots into cycles, continuation and a
 * RAM diff, and expect_same_run compares a native probe with a ROM one.
 */
#include "natives_probe.hpp"

#include <gtest/gtest.h>

#include "qn_util/bytes.hpp"

namespace qn_core::natives_test {

using game::Game;

Machine Machine::of(const Game& g) {
  Machine m;
  m.cpu = g.cpu;
  m.ram = g.ram.bytes;
  m.prg_ram = g.prg_ram;
  m.mmc1 = g.mmc1;
  const auto& ppu = g.ppu_bind.ppu;
  m.nametables = ppu.nametables;
  m.palette = ppu.palette;
  m.oam = ppu.oam;
  m.ppu_ctrl = ppu.ctrl;
  m.ppu_mask = ppu.mask;
  m.write_toggle = ppu.write_toggle;
  m.fine_x = ppu.fine_x;
  m.ppu_v = ppu.v;
  m.ppu_t = ppu.t;
  m.strobe = g.strobe;
  m.pad1_shift = g.pad1_shift;
  m.pad2_shift = g.pad2_shift;
  m.apu_log = g.apu_log;
  m.trap_fault = g.trap_fault;
  return m;
}

std::string Probe::registers() const {
  const cpu::Cpu& c = after.cpu;
  return "A=" + qn_util::hex_upper(c.a, 2) + " X=" + qn_util::hex_upper(c.x, 2) + " Y=" + qn_util::hex_upper(c.y, 2) +
         " SP=" + qn_util::hex_upper(c.sp, 2) + " P=" + qn_util::hex_upper(c.p, 2);
}

namespace {

void place_jsr(Game& g, uint16_t target) {
  // A mismatch is only reported; the JSR is still written.
  if (g.prg_window[1] != g.prg_rom.size() - game::PRG_BANK_SIZE) ADD_FAILURE() << "probe needs the fixed bank at $C000";
  // HARNESS $FFE0 lies $3FE0 bytes into the bank mapped at $C000.
  const size_t at = g.prg_window[1] + (HARNESS - 0xC000u);
  g.prg_rom[at] = 0x20;
  g.prg_rom[at + 1] = static_cast<uint8_t>(target);
  g.prg_rom[at + 2] = static_cast<uint8_t>(target >> 8);
  g.cpu.pc = HARNESS;
}

Probe finish(Game& g, Probe p, uint64_t start_cycles, std::optional<cpu::ExecError> fault) {
  p.fault = fault;
  p.cycles = g.cpu.cycles - start_cycles;
  // PC at HARNESS + 3 means the routine returned; any other PC, after a jump away or a fault, is
  // the continuation.
  if (g.cpu.pc != HARNESS_RETURN) p.continue_at = g.cpu.pc;
  p.after = Machine::of(g);
  // Covers the 2048 bytes of internal RAM, giving changes in rising address order.
  for (uint16_t a = 0; a < 2048; ++a)
    if (p.before.ram[a] != p.after.ram[a]) p.ram_changes.push_back({a, p.before.ram[a], p.after.ram[a]});
  return p;
}

}  // namespace

Probe probe_jsr(Game& g, uint16_t target) {
  place_jsr(g, target);
  Probe p;
  p.before = Machine::of(g);
  const uint64_t start = g.cpu.cycles;
  const cpu::StepResult step = cpu::step_instruction(g);
  return finish(g, std::move(p), start, step.ok() ? std::nullopt : std::optional(step.error()));
}

Probe run_rom(Game& g, uint16_t target, std::optional<uint16_t> stop, uint64_t limit) {
  place_jsr(g, target);
  const bool was_untrapped = g.traps.is_untrapped(target);
  // Untrapped so that the JSR step enters the 6502 code rather than a native routine.
  g.set_untrapped(target, true);
  Probe p;
  p.before = Machine::of(g);
  const uint64_t start = g.cpu.cycles;
  const uint8_t sp = g.cpu.sp;
  std::optional<cpu::ExecError> fault;
  for (uint64_t n = 0;; ++n) {
    // The limit counts instructions, and the fault carries the PC reached.
    if (n == limit) {
      fault = cpu::ExecError::budget_exhausted(g.cpu.pc);
      break;
    }
    const cpu::StepResult step = cpu::step_instruction(g);
    if (!step.ok()) {
      fault = step.error();
      break;
    }
    // Untrapped only for the call itself: traps it makes inside fire as usual.
    if (n == 0) g.set_untrapped(target, was_untrapped);
    // Needing SP back as well keeps a deeper return to the same address from ending the run.
    if ((g.cpu.pc == HARNESS_RETURN && g.cpu.sp == sp) || (stop && g.cpu.pc == *stop)) break;
  }
  g.set_untrapped(target, was_untrapped);
  return finish(g, std::move(p), start, fault);
}

void expect_same_run(const Probe& native, const Probe& rom) {
  EXPECT_EQ(native.fault, rom.fault);
  EXPECT_EQ(native.cycles, rom.cycles);
  EXPECT_EQ(native.continue_at, rom.continue_at);
  EXPECT_EQ(native.registers(), rom.registers());
  EXPECT_EQ(native.ram_changes, rom.ram_changes);
  // Also catches differences in PPU, mapper, pad, APU log and trap-fault state.
  EXPECT_TRUE(native.after == rom.after) << "machine state differs beyond registers and RAM";
}

}  // namespace qn_core::natives_test
