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
constexpr int32_t kUnvisited = -1;

constexpr uint8_t kBrk = 0x00, kPhp = 0x08, kJsr = 0x20, kPlp = 0x28, kRti = 0x40, kPha = 0x48, kJmpAbs = 0x4C,
                  kRts = 0x60, kPla = 0x68, kJmpInd = 0x6C;
// A zero-page pointer whose high byte is this or more may read the fixed bank ($BFxx + Y
// crosses into $C0xx).
constexpr uint8_t kFixedBankPointerHigh = 0xBF;

enum Reg : uint8_t { A, X, Y };

bool in_bank(uint32_t addr) { return addr >= FIXED_BANK_CPU && addr < kBankEnd; }
uint32_t index_of(uint32_t addr) { return addr - FIXED_BANK_CPU; }

// The fixed bank's padding, which no routine reads and no routine's extent runs into.
const Bits& padding() {
  static const Bits bits = [] {
    Bits b;
    for (const rom::FreeRange& r : rom::FREE_SPACE)
      if (r.bank == 7)
        for (uint32_t a = r.start; a < r.end && a < kBankEnd; ++a) b.set(index_of(a));
    return b;
  }();
  return bits;
}

// A table read through an indexed operand reaches at most 256 bytes, and never into the
// fixed bank's padding.
uint32_t indexed_end(uint32_t base) {
  uint32_t end = base + kIndexedReach;
  for (const rom::FreeRange& r : rom::FREE_SPACE)
    if (r.bank == 7 && r.start > base) end = std::min<uint32_t>(end, r.start);
  return end;
}

void mark(Bits& bits, uint32_t start, uint32_t end) {
  end = std::min(end, kBankEnd);
  for (uint32_t a = std::max<uint32_t>(start, FIXED_BANK_CPU); a < end; ++a) bits.set(index_of(a));
}

// The register an immediate load fills, a store writes out, and a transfer reads and fills.
std::optional<Reg> loaded_immediate(uint8_t opcode) {
  switch (opcode) {
    case 0xA9: return A;
    case 0xA2: return X;
    case 0xA0: return Y;
    default: return std::nullopt;
  }
}
std::optional<Reg> stored(std::string_view mnemonic) {
  if (mnemonic == "STA") return A;
  if (mnemonic == "STX") return X;
  if (mnemonic == "STY") return Y;
  return std::nullopt;
}
std::optional<std::pair<Reg, Reg>> transfer(uint8_t opcode) {
  switch (opcode) {
    case 0xAA: return std::pair{A, X};
    case 0xA8: return std::pair{A, Y};
    case 0x8A: return std::pair{X, A};
    case 0x98: return std::pair{Y, A};
    default: return std::nullopt;
  }
}

// What the walk from one trap found.
struct Walk {
  Bits covered;                // instruction bytes and the bank bytes their operands name
  Bits decoded;                // the first byte of every instruction decoded
  std::vector<uint32_t> ends;  // the address after each RTS, RTI and JMP
  // For reads through a zero-page pointer: registers that may hold an immediate addressing
  // the fixed bank, the zero-page cells registers are stored to, the transfers between
  // registers, and the pointers read through (cell, X-indexed).
  std::array<bool, 3> high_immediate{};
  std::vector<std::pair<Reg, uint8_t>> stores;
  std::vector<std::pair<Reg, Reg>> transfers;
  std::vector<std::pair<uint8_t, bool>> pointer_reads;
};

// A read through a zero-page pointer whose high byte the walked code builds from an
// immediate addressing the fixed bank: the bytes it reads depend on the index and on how the
// pointer moves, so what it covers cannot be told.
bool reads_through_built_pointer(const Walk& w) {
  std::array<bool, 3> high = w.high_immediate;
  for (size_t pass = 0; pass < high.size(); ++pass)
    for (const auto& [from, to] : w.transfers) high[to] = high[to] || high[from];
  std::bitset<256> cells;
  for (const auto& [reg, cell] : w.stores)
    if (high[reg]) cells.set(cell);
  for (const auto& [cell, x_indexed] : w.pointer_reads)
    if (x_indexed ? cells.any() : cells.test(static_cast<uint8_t>(cell + 1))) return true;
  return false;
}

struct Path {
  uint32_t pc;
  int32_t depth;  // bytes the routine now running pushed and has not pulled
};

// Every instruction reachable from `addr` inside the bank and every bank byte their operands
// name (the tables a routine reads). Calls and jumps into switchable banks are not followed:
// the policy compares the fixed banks only. Nothing when the walk cannot tell what the code
// reaches: an opcode outside the official set, BRK, a runaway walk, an indirect jump through
// a pointer outside the bank, a return through an address the routine pushed (or after it
// pulled its own return address), a stack that differs by the road taken, or a read through a
// pointer built from an immediate addressing the bank.
std::optional<Walk> walk(uint16_t addr, qn_util::ByteView bank) {
  Walk w;
  std::vector<int32_t> depth_at(FIXED_BANK_SIZE, kUnvisited);
  std::vector<Path> work{{addr, 0}};
  uint32_t count = 0;
  const auto byte = [&](uint32_t a) { return bank[index_of(a)]; };
  while (!work.empty()) {
    const Path path = work.back();
    work.pop_back();
    if (!in_bank(path.pc)) continue;
    int32_t& seen = depth_at[index_of(path.pc)];
    if (seen != kUnvisited) {
      if (seen != path.depth) return std::nullopt;
      continue;
    }
    seen = path.depth;
    if (++count > MAX_WALK_INSTRUCTIONS) return std::nullopt;
    const uint32_t pc = path.pc;
    const uint8_t opcode = byte(pc);
    const qn_util::Opcode* op = qn_util::opcode_for_byte(opcode);
    if (op == nullptr || opcode == kBrk || pc + op->length > kBankEnd) return std::nullopt;
    w.decoded.set(index_of(pc));
    mark(w.covered, pc, pc + op->length);
    const uint32_t next = pc + op->length;
    uint32_t operand = 0;
    if (op->length == 2) operand = byte(pc + 1);
    if (op->length == 3) operand = byte(pc + 1) | byte(pc + 2) << 8;

    int32_t depth = path.depth;
    if (opcode == kPha || opcode == kPhp) ++depth;
    if (opcode == kPla || opcode == kPlp) {
      if (depth == 0) return std::nullopt;
      --depth;
    }
    if ((opcode == kRts || opcode == kRti) && depth != 0) return std::nullopt;
    if (std::optional<std::pair<Reg, Reg>> t = transfer(opcode)) w.transfers.push_back(*t);

    switch (op->mode) {
      case AddrMode::Immediate:
        if (std::optional<Reg> r = loaded_immediate(opcode); r && operand >= kFixedBankPointerHigh)
          w.high_immediate[*r] = true;
        break;
      case AddrMode::ZeroPage:
      case AddrMode::Absolute:
        if (op->mode == AddrMode::Absolute) mark(w.covered, operand, operand + 1);
        if (std::optional<Reg> r = stored(op->mnemonic); r && operand < 0x100)
          w.stores.emplace_back(*r, static_cast<uint8_t>(operand));
        break;
      case AddrMode::AbsoluteX:
      case AddrMode::AbsoluteY:
        mark(w.covered, operand, indexed_end(operand));
        break;
      case AddrMode::Indirect: {
        // JMP ($xxFF) takes its high byte from $xx00, as the processor does.
        const uint32_t high_at = (operand & 0xFF00) | ((operand + 1) & 0xFF);
        if (!in_bank(operand) || !in_bank(high_at)) return std::nullopt;
        mark(w.covered, operand, operand + 1);
        mark(w.covered, high_at, high_at + 1);
        work.push_back({static_cast<uint32_t>(byte(operand) | byte(high_at) << 8), depth});
        break;
      }
      case AddrMode::IndirectX:
      case AddrMode::IndirectY:
        if (!stored(op->mnemonic)) w.pointer_reads.emplace_back(static_cast<uint8_t>(operand), op->mode == AddrMode::IndirectX);
        break;
      case AddrMode::Relative: {
        const auto offset = static_cast<int8_t>(operand);
        work.push_back({static_cast<uint32_t>(static_cast<int32_t>(next) + offset) & 0xFFFF, depth});
        break;
      }
      default:
        break;
    }
    if (opcode == kJsr) work.push_back({operand, 0});
    if (opcode == kJmpAbs) work.push_back({operand, depth});
    if (opcode == kJmpAbs || opcode == kJmpInd || opcode == kRts || opcode == kRti)
      w.ends.push_back(next);
    else
      work.push_back({next, depth});
  }
  if (reads_through_built_pointer(w)) return std::nullopt;
  return w;
}

// A routine's extent runs on past its last instruction up to where the next routine begins
// (its data follows its code): after every RTS, RTI and JMP the walk covers the bytes up to
// the next instruction it decoded, the next of `starts`, or the bank's padding.
void cover_gaps(Walk& w, const Bits& starts) {
  for (uint32_t a : w.ends)
    for (; a < kBankEnd; ++a) {
      const uint32_t i = index_of(a);
      if (w.decoded.test(i) || starts.test(i) || padding().test(i)) break;
      w.covered.set(i);
    }
}

Bits starts_of(std::span<const uint16_t> addrs) {
  Bits b;
  for (uint16_t a : addrs)
    if (in_bank(a)) b.set(index_of(a));
  return b;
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

std::optional<std::vector<Range>> trap_coverage(uint16_t addr, qn_util::ByteView vanilla_bank,
                                                std::span<const uint16_t> routine_starts) {
  if (addr < FIXED_BANK_CPU) return std::vector<Range>{{addr, addr + 1u}};
  if (vanilla_bank.size() != FIXED_BANK_SIZE) return std::nullopt;
  std::optional<Walk> w = walk(addr, vanilla_bank);
  if (!w) return std::nullopt;
  cover_gaps(*w, starts_of(routine_starts));
  return ranges_of(w->covered);
}

std::vector<uint16_t> untrap_list(std::span<const uint16_t> traps, qn_util::ByteView old_body,
                                  qn_util::ByteView new_body) {
  const std::optional<qn_util::ByteView> old_bank = fixed_bank(old_body);
  const std::optional<qn_util::ByteView> new_bank = fixed_bank(new_body);
  if (!old_bank || !new_bank) return {};
  Bits changed;
  for (uint16_t a : changed_fixed_bank_addrs(*old_bank, *new_bank))
    if (std::ranges::find(UNTRAP_EXCEPTIONS, a) == UNTRAP_EXCEPTIONS.end()) changed.set(index_of(a));
  if (changed.none()) return {};

  std::vector<uint16_t> candidates;
  for (uint16_t t : traps)
    if (t >= FIXED_BANK_CPU) candidates.push_back(t);
  std::ranges::sort(candidates);
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  // Every trap and every instruction any walk decoded begins code, which no routine's data
  // runs into.
  std::vector<std::optional<Walk>> walks;
  Bits starts = starts_of(candidates);
  for (uint16_t t : candidates) {
    walks.push_back(walk(t, *old_bank));
    if (walks.back()) starts |= walks.back()->decoded;
  }
  std::vector<uint16_t> out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Code the walk cannot follow might be anything: only the ROM's own code is sure to be right.
    if (walks[i]) cover_gaps(*walks[i], starts);
    if (!walks[i] || (walks[i]->covered & changed).any()) out.push_back(candidates[i]);
  }
  return out;
}

}  // namespace qn_rando::trap_policy
