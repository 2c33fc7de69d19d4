/*
 * Keeps trap entries by 16-bit address, with a separate untrapped flag per address; each insert,
 * removal or flag change is followed by a refresh of that address. A bounded ring keeps the latest
 * trap records, and a check of the call or jump at the program counter gives its target and
 * whether that target's trap would overrun a cycle budget.
 */
#include "qn_core/traps.hpp"

#include "qn_core/game.hpp"

namespace qn_core::traps {

const TrapInfo* TrapTable::get(uint16_t addr) const {
  const auto it = map_.find(addr);
  return it == map_.end() ? nullptr : &it->second;
}

std::optional<TrapInfo> TrapTable::insert(TrapInfo info) {
  const uint16_t addr = info.addr;
  std::optional<TrapInfo> previous;
  // try_emplace leaves an existing entry in place, so the old entry is copied out before it is
  // overwritten; a fresh insert returns empty.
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
  if (size_ == CAPACITY) {
    // A full ring drops its oldest record by moving the start forward, so the new record always
    // fits.
    start_ = (start_ + 1) % CAPACITY;
    --size_;
  }
  ring_[(start_ + size_) % CAPACITY] = TrapRecord{name, addr, frame};
  ++size_;
}

std::pair<bool, uint16_t> split_trap_target(game::Game& game, uint64_t budget) {
  const uint16_t pc = game.cpu.pc;
  const uint8_t op = game.read(pc);
  uint64_t cost = 0;
  uint16_t target = 0;
  auto operand = [&] { return cpu::bus_read16(game, static_cast<uint16_t>(pc + 1)); };
  switch (op) {
    case 0x20:
      cost = 6;
      target = operand();
      break;
    case 0x4C:
      cost = 3;
      target = operand();
      break;
    case 0x6C: {
      cost = 5;
      const uint16_t pointer = operand();
      const uint8_t lo = game.read(pointer);
      // The high byte comes from the pointer's own page: for pointer $12FF it is read at $1200,
      // not $1300.
      const uint8_t hi = game.read(static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0xFF)));
      target = static_cast<uint16_t>(lo | (hi << 8));
      break;
    }
    default: return {false, 0};
  }
  // A target without a trap gives false, with the target still reported.
  if (!game.traps.is_trapped(target)) return {false, target};
  // True when the cycles so far, plus this instruction's cost and the trap's own cycles, exceed
  // the budget.
  return {game.cpu.cycles + cost + game.traps.get(target)->cycles > budget, target};
}

}  // namespace qn_core::traps
