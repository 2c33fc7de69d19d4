// The Game as the interpreter's bus: the one instantiation of the interpreter for it, trap
// firing, and the loops that run ROM code.

#include <algorithm>
#include <limits>

#include "qn_core/machine/cpu_exec.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::cpu {
template std::optional<ExecError> Cpu::service_pending<game::Game>(game::Game&);
template std::optional<ExecError> Cpu::reset<game::Game>(game::Game&);
template StepResult step_instruction<game::Game>(game::Game&);
}  // namespace qn_core::cpu

namespace qn_core::game {

void Game::reset() {
  if (auto fault = cpu.reset(*this)) {
    ++faults;
    last_fault = fault;
  }
}

cpu::TrapAnswer Game::fire_trap(uint16_t addr) {
  if (trap_depth == traps::MAX_TRAP_NESTING) return cpu::TrapAnswer::failed(cpu::ExecError::budget_exhausted(addr));
  ++trap_depth;
  const cpu::TrapAnswer answer = fire_chain(addr);
  --trap_depth;
  return answer;
}

cpu::TrapAnswer Game::fire_chain(uint16_t addr) {
  for (size_t chained = 0;; ++chained) {
    // The game's own dispatch chains a few routines; a chain that never ends (a jump table
    // in crafted RAM or ROM that leads back to itself) is a fault of the emulated game, not
    // a hang of the program.
    if (chained == traps::MAX_TRAP_CHAIN) return cpu::TrapAnswer::failed(cpu::ExecError::budget_exhausted(addr));
    const traps::TrapInfo* found = traps.get(addr);
    if (!found) return {false, addr, std::nullopt};
    // A handler may re-register its own address; keep what is being fired.
    const traps::TrapInfo entry = *found;
    trap_log.push(addr, entry.name, frame);
    if (entry.handler) entry.handler(*this);
    cpu.cycles += entry.cycles;
    if (trap_fault) {
      const cpu::ExecError error = *trap_fault;
      trap_fault.reset();
      // A redirect the failed routine left would otherwise divert the next trap that fires.
      cpu.continue_at.reset();
      return cpu::TrapAnswer::failed(error);
    }
    const std::optional<uint16_t> next = cpu.continue_at;
    cpu.continue_at.reset();
    if (!next) return cpu::TrapAnswer::returned();
    if (!traps.is_trapped(*next)) return cpu::TrapAnswer::go_on(*next);
    addr = *next;
  }
}

}  // namespace qn_core::game

namespace qn_core::game {

void Game::record_fault(const cpu::ExecError& error) {
  ++faults;
  last_fault = error;
}

bool Game::service_recorded() {
  if (!cpu.interrupt_raised()) return true;
  if (auto fault = cpu.service_pending(*this)) {
    record_fault(*fault);
    return false;
  }
  return true;
}

bool Game::run_budget(uint64_t end) {
  // The budget rule is applied inside the step: a JSR or JMP whose trapped target would
  // carry the count past `end` runs the ROM routine, exactly as if the target were
  // untrapped for this one instruction.
  if (const uint32_t fault = cpu::detail::run_until(*this, end)) {
    record_fault(cpu::detail::decode_fault(fault));
    return false;
  }
  return true;
}

void Game::step(uint8_t p1) {
  const uint64_t c = frame_base;
  const uint64_t n = frame;
  auto& ppu = ppu_bind.ppu;
  pad1 = p1;
  // Everything this frame runs as ROM code on behalf of native routines shares one budget.
  rom_runs = {0, 0, 0, 0, frame_rom_limit, true};

  bool ok = service_recorded();
  uint64_t end = 0;
  if (ok && cpu.cycles < FIRST_FRAME_CYCLES && n == 0) {
    // Power-on: the first frame ends early and has no vertical blank.
    end = FIRST_FRAME_CYCLES;
    frame_base = 3 * FIRST_FRAME_CYCLES;
  } else if (ok && 3 * cpu.cycles >= c + DOTS_PER_FRAME) {
    // The CPU is already past this frame's end (a very long native routine).
    end = cpu.cycles + LATE_FRAME_CYCLES;
    frame_base = 3 * end;
  } else if (ok) {
    const uint64_t vblank = (c + 342) / 3;  // dot 1 of line 241
    const uint64_t prerender = c + 7161;    // dot 0 of the pre-render line
    ok = run_budget(vblank);
    if (ok) {
      if (n != 1) {
        ppu.status |= 0x80;
        const bool nmi_enabled = ppu.ctrl & 0x80;
        ok = run_budget(vblank + 2);
        if (ok && nmi_enabled) cpu.nmi_pending = true;
      } else {
        // The second frame after power-on raises neither the flag nor the NMI.
        ok = run_budget(vblank + 2);
      }
    }
    if (ok) ok = service_recorded();
    if (ok) ok = run_budget(prerender / 3);
    if (ok && n != 1) {
      ppu.status &= 0x1F;
      ppu.sprite0_hit.reset();
      ppu.mark_probe_stale();
    }
    ppu_bind.render_start = prerender;
    ppu_bind.prerender_len = 341;
    if (ok) ok = run_budget((c + 7500) / 3);  // dot 339 of the pre-render line
    const uint64_t skip = (ppu.rendering_enabled() && (n & 1)) ? 1 : 0;
    ppu_bind.prerender_len = static_cast<uint16_t>(341 - skip);
    frame_base = c + DOTS_PER_FRAME - skip;
    end = frame_base / 3;
  }
  if (ok) ok = run_budget(end);
  if (ok) end_frame(end);

  if (add_on_calls.after_frame) {
    add_on_calls.after_frame(*this);
    // ROM code the add-ons ran outside any trap firing has no instruction to fail: its error
    // is this frame's fault, not the next trap's.
    if (trap_fault) {
      record_fault(*trap_fault);
      trap_fault.reset();
    }
  }
  rom_runs.in_frame = false;
  ++frame;
}

void Game::end_frame(uint64_t end) {
  auto& ppu = ppu_bind.ppu;
  ppu_bind.sync_from_mapper(chr_rom, mmc1);
  const ppu_bind::Beam beam = ppu_bind.beam_at(3 * end);
  ppu.set_beam(beam.line, beam.dot);
  ppu.finish_frame_into(frame_buffer);
  const auto& hit = ppu.sprite0_hit;
  ppu_bind.sprite0_at_frame_end =
      hit && (beam.line > hit->line || (beam.line == hit->line && beam.dot >= hit->x + 2) || beam.line >= 240);
  std::copy(ppu.oam.begin(), ppu.oam.end(), oam_palette_snapshot.begin());
  std::copy(ppu.palette.begin(), ppu.palette.end(), oam_palette_snapshot.begin() + 256);
}

qn_util::Result<uint64_t, cpu::ExecError> Game::try_call_asm(uint16_t addr, uint64_t limit) {
  const uint8_t marker = cpu.sp;
  // A return address of $FFFF that the routine's RTS pops; it is never used.
  for (int i = 0; i < 2; ++i) {
    write(static_cast<uint16_t>(cpu::STACK_PAGE | cpu.sp), 0xFF);
    --cpu.sp;
  }
  const uint16_t saved_pc = cpu.pc;
  cpu.pc = addr;
  return run_until_sp(marker, limit, saved_pc);
}

qn_util::Result<uint64_t, cpu::ExecError> Game::run_until_sp(uint8_t marker, uint64_t limit, uint16_t return_pc) {
  // Crafted RAM or PRG can lead ROM code back into a routine that runs the same code again;
  // fire_trap bounds how deep, and every round draws on the outermost run's budget rather than
  // getting one of its own. Within a frame the outermost runs draw on the frame's: crafted
  // code can fire a routine that runs ROM code thousands of times a frame, and the second
  // hero's runs give their cycles back, so the frame's cycles would not end them.
  if (rom_runs.depth == 0 && !rom_runs.in_frame) rom_runs = {0, 0, 0, 0, std::numeric_limits<uint64_t>::max(), false};
  // Opening the run is host work of the enclosing runs, or of the frame; a run it leaves
  // nothing for stops before its first instruction.
  spend_rom_budget(ROM_RUN_COST);
  const RomRuns outer = rom_runs;
  // What the enclosing runs have left; none once they are at their limit (an interrupt taken
  // after their last instruction may open this run).
  const uint64_t left = outer.stop_at - std::min(outer.stop_at, outer.charged);
  rom_runs.stop_at = outer.charged + std::min(limit, left);
  ++rom_runs.depth;
  auto run = run_rom_code(marker, return_pc);
  // The enclosing run goes on from the count this one reached.
  rom_runs.depth = outer.depth;
  rom_runs.stop_at = outer.stop_at;
  return run;
}

uint64_t Game::rom_budget_left() const {
  if (rom_runs.depth == 0 && !rom_runs.in_frame) return ROM_CALL_LIMIT;
  return rom_runs.stop_at - std::min(rom_runs.stop_at, rom_runs.charged);
}

void Game::charge_since(const ChargeMark& mark) {
  // A shadow's run on its own machine added no cycles here: its routine charged it as work
  // beside. Runs inside charged their own cycles, given back or not.
  const uint64_t spent = cpu.cycles - std::min(mark.cycles, cpu.cycles) + (rom_runs.given_back - mark.given_back);
  const uint64_t beside = rom_runs.beside - mark.beside;
  const uint64_t runs = rom_runs.charged - mark.charged - beside;
  if (spent > runs) rom_runs.charged += spent - runs;
}

qn_util::Result<uint64_t, cpu::ExecError> Game::run_rom_code(uint8_t marker, uint16_t return_pc) {
  ChargeMark mark = charge_mark();
  if (auto fault = cpu.service_pending(*this)) return qn_util::err(*fault);
  uint64_t executed = 0;
  for (;;) {
    charge_since(mark);
    if (cpu.sp == marker) break;
    if (rom_runs.charged >= rom_runs.stop_at) {
      cpu.pc = return_pc;
      return qn_util::err(cpu::ExecError::budget_exhausted(return_pc));
    }
    mark = charge_mark();
    if (const cpu::StepResult step = cpu::detail::execute(*this); !step) return qn_util::err(step.error());
    ++executed;
    // A runaway spends the frame's whole budget in this loop: it calls the service only when
    // there is something to take.
    if (cpu.interrupt_raised()) {
      if (auto fault = cpu.service_pending(*this)) return qn_util::err(*fault);
    }
  }
  cpu.pc = return_pc;
  return executed;
}

}  // namespace qn_core::game
