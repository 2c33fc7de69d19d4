/*
 * Keeps the address-to-routine table and a ring of recent firings, and lets a native routine run
 * ROM code as if it came from a JSR. inner_jsr_frame pushes a return address and runs the body. It
 * then either pops that address or hands a redirect to continue_in_frame. continue_in_frame fires
 * a trap chain, leaves a redirect for the enclosing firing, or runs ROM until the stack pointer
 * returns to the marker.
 */
#include "qn_core/machine/traps.hpp"

#include "qn_core/machine/game.hpp"

namespace qn_core::traps {

const TrapInfo* TrapTable::get(uint16_t addr) const {
  const auto it = map_.find(addr);
  return it == map_.end() ? nullptr : &it->second;
}

std::optional<TrapInfo> TrapTable::insert(TrapInfo info) {
  const uint16_t addr = info.addr;
  std::optional<TrapInfo> previous;
  // A duplicate address replaces the stored entry and returns the one it held.
  auto [it, inserted] = map_.try_emplace(addr, info);
  if (!inserted) {
    previous = it->second;
    it->second = info;
  }
  refresh(addr);
  return previous;
}

std::optional<TrapInfo> TrapTable::remove(uint16_t addr) {
  const auto it = map_.find(addr);
  if (it == map_.end()) return std::nullopt;
  TrapInfo previous = it->second;
  map_.erase(it);
  refresh(addr);
  return previous;
}

void TrapTable::set_untrapped(uint16_t addr, bool on) {
  untrapped_.set(addr, on);
  refresh(addr);
}

void TrapLog::push(uint16_t addr, std::string_view name, uint64_t frame) {
  // A full ring drops its oldest record to make room for the new one.
  if (size_ == CAPACITY) {
    start_ = (start_ + 1) % CAPACITY;
    --size_;
  }
  ring_[(start_ + size_) % CAPACITY] = TrapRecord{name, addr, frame};
  ++size_;
}

void continue_in_frame(game::Game& game, uint16_t target, uint8_t marker) {
  if (game.trap_fault) return;
  auto& cpu = game.cpu;
  if (game.traps.is_trapped(target)) {
    const cpu::TrapAnswer answer = game.fire_trap(target);
    if (answer.fault) {
      game.trap_fault = answer.fault;
      return;
    }
    if (!answer.cont) {
      // The routine returned like an RTS that pops the frame's return address.
      if (cpu.sp != marker) cpu.sp = static_cast<uint8_t>(cpu.sp + 2);
      return;
    }
    target = answer.addr;
  }
  // At the marker, the redirect is left in continue_at for the enclosing fire_chain to follow.
  if (cpu.sp == marker) {
    cpu.continue_at = target;
    return;
  }
  // The caller is itself inside a trap firing whose answer decides PC, so PC is put back.
  const uint16_t saved_pc = cpu.pc;
  cpu.pc = target;
  if (auto run = game.run_until_sp(marker, game::ROM_CALL_LIMIT, saved_pc); !run) game.trap_fault = run.error();
}

void inner_jsr_frame(game::Game& game, uint16_t jsr_addr, Handler body) {
  auto& cpu = game.cpu;
  const uint8_t marker = cpu.sp;
  // As a 6502 JSR does, the pushed address is the JSR's last byte, so an RTS resumes at jsr_addr +
  // 3.
  const auto ret = static_cast<uint16_t>(jsr_addr + 2);
  game.write(static_cast<uint16_t>(cpu::STACK_PAGE | cpu.sp), static_cast<uint8_t>(ret >> 8));
  --cpu.sp;
  game.write(static_cast<uint16_t>(cpu::STACK_PAGE | cpu.sp), static_cast<uint8_t>(ret));
  --cpu.sp;
  body(game);
  if (cpu.continue_at) {
    const uint16_t target = *cpu.continue_at;
    cpu.continue_at.reset();
    continue_in_frame(game, target, marker);
  } else {
    cpu.sp = static_cast<uint8_t>(cpu.sp + 2);
  }
}

}  // namespace qn_core::traps
