// The Game as the interpreter's bus: the one instantiation of the interpreter for it, trap
// firing, and the loops that run ROM code.

#include "qn_core/cpu_exec.hpp"
#include "qn_core/game.hpp"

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
  for (;;) {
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
