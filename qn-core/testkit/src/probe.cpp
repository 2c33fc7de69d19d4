/*
 * Drives a Game through one called routine and records what it did. place_jsr writes a JSR into
 * the PRG at CALL_STUB and points PC there. call then steps one instruction at a time until the
 * routine returns to CALL_RETURN at its starting stack depth, reaches the stop address, faults or
 * uses up its instruction budget. Along the way it takes Machine snapshots before and after, logs
 * I/O accesses with cycles counted from the start, and lists every changed RAM byte. The public
 * entry points differ only in the Run options they pass.
 */
#include "qn_testkit/probe.hpp"

#include "qn_core/machine/cpu_exec.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit {

namespace {
// The calling JSR's cycles, taken off so routine_cycles counts from the routine's first
// instruction.
constexpr uint64_t JSR_CYCLES = 6;
}  // namespace

using qn_core::cpu::ExecError;
using qn_core::cpu::StepResult;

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
  const auto& c = after.cpu;
  using qn_util::hex_upper;
  return "A=" + hex_upper(c.a, 2) + " X=" + hex_upper(c.x, 2) + " Y=" + hex_upper(c.y, 2) + " SP=" + hex_upper(c.sp, 2) +
         " P=" + hex_upper(c.p, 2);
}

namespace {

// Writes JSR target into whatever PRG the mapper shows at CALL_STUB, so the call works in any
// PRG mode, and points PC at it.
void place_jsr(Game& g, uint16_t target) {
  // prg_window[1] is where the PRG mapped at $C000 starts, so the three bytes land wherever
  // CALL_STUB currently reads from.
  const size_t at = g.prg_window[1] + (CALL_STUB - 0xC000u);
  g.prg_rom[at] = 0x20;
  g.prg_rom[at + 1] = static_cast<uint8_t>(target);
  g.prg_rom[at + 2] = static_cast<uint8_t>(target >> 8);
  g.cpu.pc = CALL_STUB;
}

struct Run {
  bool jsr_only = false;  // stop after the calling JSR
  bool rom = false;       // the target untrapped for the entering JSR
  std::optional<uint16_t> stop;
  // Instruction budget; reaching it ends the run with a budget_exhausted fault.
  uint64_t limit = 1;
};

Probe call(Game& g, uint16_t target, const Run& run) {
  place_jsr(g, target);
  // Untrapped for the entering JSR only: traps the ROM code reaches fire as usual.
  const bool was_untrapped = g.traps.is_untrapped(target);
  if (run.rom) g.set_untrapped(target, true);
  Probe p;
  p.before = Machine::of(g);
  const uint64_t start = g.cpu.cycles;
  const uint8_t sp = g.cpu.sp;
  std::vector<qn_core::bus::IoAccess>* const outer_log = g.io_log;
  // I/O accesses go into the probe for this call only; the outer log is put back afterwards.
  g.io_log = &p.accesses;
  while (true) {
    // Checked before each step, so a routine that returns on its last allowed instruction ends
    // normally, without a fault.
    if (p.instructions == run.limit) {
      p.fault = ExecError::budget_exhausted(g.cpu.pc);
      break;
    }
    const StepResult step = qn_core::cpu::step_instruction(g);
    // After the first instruction, the entering JSR, the trap setting goes back, so a trap the
    // routine reaches later fires as usual.
    if (p.instructions++ == 0) g.set_untrapped(target, was_untrapped);
    if (!step.ok()) {
      p.fault = step.error();
      break;
    }
    if (run.jsr_only) break;
    // The SP check keeps a deeper RTS that happens to land on CALL_RETURN from ending the call
    // early.
    if ((g.cpu.pc == CALL_RETURN && g.cpu.sp == sp) || (run.stop && g.cpu.pc == *run.stop)) break;
  }
  g.set_untrapped(target, was_untrapped);
  g.io_log = outer_log;
  // Cycles become relative to the call's start, so 0 is the JSR's first cycle.
  for (auto& access : p.accesses) access.cycle -= start;
  p.cycles = g.cpu.cycles - start;
  // Set only when the run ended somewhere other than the normal return.
  if (g.cpu.pc != CALL_RETURN) p.continue_at = g.cpu.pc;
  p.after = Machine::of(g);
  for (uint16_t a = 0; a < p.after.ram.size(); ++a)
    if (p.before.ram[a] != p.after.ram[a]) p.ram_changes.push_back({a, p.before.ram[a], p.after.ram[a]});
  return p;
}

}  // namespace

Probe probe_jsr(Game& g, uint16_t target) { return call(g, target, {.jsr_only = true, .rom = false, .stop = std::nullopt, .limit = 1}); }

Probe run_call(Game& g, uint16_t target, std::optional<uint16_t> stop, uint64_t limit) {
  return call(g, target, {.jsr_only = false, .rom = false, .stop = stop, .limit = limit});
}

Probe run_rom(Game& g, uint16_t target, std::optional<uint16_t> stop, uint64_t limit) {
  return call(g, target, {.jsr_only = false, .rom = true, .stop = stop, .limit = limit});
}

uint64_t routine_cycles(Game& g, uint16_t target) {
  const Probe run = run_call(g, target);
  // Any fault is fatal here, so the count returned always comes from a completed call.
  if (run.fault) qn_util::fatal(run.fault->message());
  return run.cycles - JSR_CYCLES;
}

}  // namespace qn_testkit
