/*
 * Runs ROM code around native trap handlers. inner_jsr_frame pushes a return word as a JSR would
 * and runs the native body. If the body left a continue address, continue_in_frame steps real
 * instructions until SP is back at the frame's marker. Any failure restores PC and records a
 * fault.
 */
#include "qn_core/bank7_common.hpp"

namespace qn_core::bank7_common {

uint8_t sbc_val(uint8_t& p, uint8_t a, uint8_t value) {
  Cpu c;
  c.p = p;
  // SBC as ADC of the inverted operand, using a scratch Cpu so only flags return through p; with C
  // set, 5 minus 3 is 5 + $FC + 1, which gives 2 with C set.
  const uint8_t r = adc(c, a, static_cast<uint8_t>(value ^ 0xFF));
  p = c.p;
  return r;
}

namespace {

bool fail(Game& g, uint16_t saved_pc, const cpu::ExecError& error) {
  g.cpu.pc = saved_pc;
  record_fault(g, error);
  return false;
}

}  // namespace

bool continue_in_frame(Game& g, uint16_t target, uint8_t marker) {
  if (g.is_trapped(target)) {
    const cpu::TrapAnswer answer = g.fire_trap(target);
    if (answer.fault) return fail(g, g.cpu.pc, *answer.fault);
    if (!answer.cont) {
      // The routine's RTS pops the frame's return word.
      if (g.cpu.sp != marker) drop_word(g);
      return true;
    }
    target = answer.addr;
  }
  if (g.cpu.sp == marker) {
    // Already closed: the caller's own firing goes on there.
    redirect(g, target);
    return true;
  }
  const uint16_t saved = g.cpu.pc;
  g.cpu.pc = target;
  if (auto error = g.cpu.service_pending(g)) return fail(g, saved, *error);
  // Steps until an RTS returns SP to the marker, servicing pending interrupts after each
  // instruction; past ROM_CALL_LIMIT instructions it faults rather than spinning.
  for (uint64_t executed = 0; g.cpu.sp != marker; ++executed) {
    if (executed == ROM_CALL_LIMIT) return fail(g, saved, cpu::ExecError::budget_exhausted(saved));
    if (const cpu::StepResult step = cpu::step_instruction(g); !step.ok()) return fail(g, saved, step.error());
    if (auto error = g.cpu.service_pending(g)) return fail(g, saved, *error);
  }
  g.cpu.pc = saved;
  return true;
}

bool inner_jsr_frame(Game& g, uint16_t jsr_addr, traps::Handler body) {
  const uint8_t marker = g.cpu.sp;
  // jsr_addr + 2 is the word a JSR at jsr_addr pushes, so an RTS lands at jsr_addr + 3.
  push_word(g, static_cast<uint16_t>(jsr_addr + 2));
  body(g);
  if (faulted(g)) return false;
  if (g.cpu.continue_at) {
    const uint16_t target = *g.cpu.continue_at;
    g.cpu.continue_at.reset();
    return continue_in_frame(g, target, marker);
  }
  drop_word(g);
  return true;
}

}  // namespace qn_core::bank7_common
