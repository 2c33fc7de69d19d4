#include "qn_rando/trap_policy.hpp"

#include <algorithm>
#include <bitset>

#include "qn_rando/free_space.hpp"
#include "qn_util/opcode_table.hpp"

namespace qn_rando::trap_policy {

namespace {

using qn_util::AddrMode;
using Bits = std::bitset<FIXED_BANK_SIZE>;

constexpr size_t kBody8 = 262144;
constexpr size_t kBody16 = 393216;
constexpr size_t kFixedBank8 = 0x1C000;
constexpr size_t kFixedBank16 = 0x3C000;
constexpr uint32_t kBankEnd = 0x10000;
constexpr uint32_t kIndexedReach = 256;  // what an indexed operand can name from its base

constexpr uint8_t kBrk = 0x00, kJsr = 0x20, kRti = 0x40, kJmpAbs = 0x4C, kRts = 0x60, kJmpInd = 0x6C;

bool in_bank(uint32_t addr) { return addr >= FIXED_BANK_CPU && addr < kBankEnd; }

// A table read through an indexed operand reaches at most 256 bytes, and never into the
// fixed bank's padding, which no routine reads.
uint32_t indexed_end(uint32_t base) {
  uint32_t end = base + kIndexedReach;
  for (const rom::FreeRange& r : rom::FREE_SPACE)
    if (r.bank == 7 && r.start > base) end = std::min<uint32_t>(end, r.start);
  return end;
}

void mark(Bits& bits, uint32_t start, uint32_t end) {
  end = std::min(end, kBankEnd);
  for (uint32_t a = std::max<uint32_t>(start, FIXED_BANK_CPU); a < end; ++a) bits.set(a - FIXED_BANK_CPU);
}

// Every byte of every instruction reachable from `addr` inside the bank, and every bank byte
// their absolute operands name (the tables a routine reads). Calls into switchable banks are
// not followed: the policy compares the fixed banks only.
std::optional<Bits> walk(uint16_t addr, qn_util::ByteView bank) {
  Bits covered;
  Bits visited;
  std::vector<uint32_t> work{addr};
  uint32_t count = 0;
  while (!work.empty()) {
    const uint32_t pc = work.back();
    work.pop_back();
    if (!in_bank(pc) || visited.test(pc - FIXED_BANK_CPU)) continue;
    visited.set(pc - FIXED_BANK_CPU);
    if (++count > MAX_WALK_INSTRUCTIONS) return std::nullopt;
    const uint8_t opcode = bank[pc - FIXED_BANK_CPU];
    const qn_util::Opcode* op = qn_util::opcode_for_byte(opcode);
    if (op == nullptr || opcode == kBrk || pc + op->length > kBankEnd) return std::nullopt;
    mark(covered, pc, pc + op->length);
    const uint32_t next = pc + op->length;
    uint32_t operand = 0;
    if (op->length == 3) operand = bank[pc + 1 - FIXED_BANK_CPU] | bank[pc + 2 - FIXED_BANK_CPU] << 8;
    switch (op->mode) {
      case AddrMode::Absolute:
        mark(covered, operand, operand + 1);
        break;
      case AddrMode::AbsoluteX:
      case AddrMode::AbsoluteY:
        mark(covered, operand, indexed_end(operand));
        break;
      case AddrMode::Indirect:
        mark(covered, operand, operand + 2);
        break;
      case AddrMode::Relative: {
        const auto offset = static_cast<int8_t>(bank[pc + 1 - FIXED_BANK_CPU]);
        work.push_back(static_cast<uint32_t>(static_cast<int32_t>(next) + offset) & 0xFFFF);
        break;
      }
      default:
        break;
    }
    if (opcode == kJsr || opcode == kJmpAbs) work.push_back(operand);
    if (opcode != kJmpAbs && opcode != kJmpInd && opcode != kRts && opcode != kRti) work.push_back(next);
  }
  return covered;
}

std::vector<Range> ranges_of(const Bits& bits) {
  std::vector<Range> out;
  uint32_t i = 0;
  while (i < FIXED_BANK_SIZE) {
    if (!bits.test(i)) {
      ++i;
      continue;
    }
    uint32_t j = i + 1;
    while (j < FIXED_BANK_SIZE && bits.test(j)) ++j;
    out.push_back({static_cast<uint16_t>(FIXED_BANK_CPU + i), FIXED_BANK_CPU + j});
    i = j;
  }
  return out;
}

}  // namespace

std::optional<qn_util::ByteView> fixed_bank(qn_util::ByteView body) {
  if (body.size() == kBody8) return body.subspan(kFixedBank8, FIXED_BANK_SIZE);
  if (body.size() == kBody16) return body.subspan(kFixedBank16, FIXED_BANK_SIZE);
  return std::nullopt;
}

std::vector<uint16_t> changed_fixed_bank_addrs(qn_util::ByteView old_bank, qn_util::ByteView new_bank) {
  std::vector<uint16_t> out;
  const size_t n = std::min({old_bank.size(), new_bank.size(), size_t{FIXED_BANK_SIZE}});
  for (size_t i = 0; i < n; ++i)
    if (old_bank[i] != new_bank[i]) out.push_back(static_cast<uint16_t>(FIXED_BANK_CPU + i));
  return out;
}

std::optional<std::vector<Range>> trap_coverage(uint16_t addr, qn_util::ByteView vanilla_bank) {
  if (addr < FIXED_BANK_CPU) return std::vector<Range>{{addr, addr + 1u}};
  if (vanilla_bank.size() != FIXED_BANK_SIZE) return std::nullopt;
  const std::optional<Bits> bits = walk(addr, vanilla_bank);
  if (!bits) return std::nullopt;
  return ranges_of(*bits);
}

std::vector<uint16_t> untrap_list(std::span<const uint16_t> traps, qn_util::ByteView old_body,
                                  qn_util::ByteView new_body) {
  const std::optional<qn_util::ByteView> old_bank = fixed_bank(old_body);
  const std::optional<qn_util::ByteView> new_bank = fixed_bank(new_body);
  if (!old_bank || !new_bank) return {};
  Bits changed;
  for (uint16_t a : changed_fixed_bank_addrs(*old_bank, *new_bank))
    if (std::ranges::find(UNTRAP_EXCEPTIONS, a) == UNTRAP_EXCEPTIONS.end()) changed.set(a - FIXED_BANK_CPU);
  if (changed.none()) return {};

  std::vector<uint16_t> candidates;
  for (uint16_t t : traps)
    if (t >= FIXED_BANK_CPU) candidates.push_back(t);
  std::ranges::sort(candidates);
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::vector<uint16_t> out;
  for (uint16_t t : candidates) {
    const std::optional<Bits> covered = walk(t, *old_bank);
    // Code the walk cannot follow might be anything: only the ROM's own code is sure to be right.
    if (!covered || (*covered & changed).any()) out.push_back(t);
  }
  return out;
}

}  // namespace qn_rando::trap_policy
