/*
 * Looks up rows of the OPCODES table in two ways: by byte, through BY_BYTE, a 256-entry index
 * built at compile time; and by mnemonic and addressing mode, through a binary search over rows
 * grouped by mnemonic.
 */
#include "qn_util/opcode_table.hpp"

#include <algorithm>

namespace qn_util {
namespace {

// Row index + 1 per opcode byte; 0 for a byte outside the official set.
constexpr std::array<uint8_t, 256> BY_BYTE = [] {
  std::array<uint8_t, 256> t{};
  for (size_t i = 0; i < OPCODES.size(); ++i) t[OPCODES[i].byte] = static_cast<uint8_t>(i + 1);
  return t;
}();

// The rows of one mnemonic (empty when it is none).
std::pair<const Opcode*, const Opcode*> rows_of(std::string_view mnemonic) {
  auto less = [](const Opcode& o, std::string_view m) { return o.mnemonic < m; };
  // lower_bound needs OPCODES ordered by mnemonic; the rows of one mnemonic then sit together, and
  // the loop below collects them.
  const Opcode* first = std::lower_bound(OPCODES.begin(), OPCODES.end(), mnemonic, less);
  const Opcode* last = first;
  while (last != OPCODES.end() && last->mnemonic == mnemonic) ++last;
  return {first, last};
}

}  // namespace

std::string_view addr_mode_name(AddrMode m) {
  static constexpr std::array<std::string_view, ADDR_MODE_COUNT> NAMES = {
      "Implied",  "Accumulator", "Immediate", "ZeroPage",  "ZeroPageX", "ZeroPageY", "Absolute",
      "AbsoluteX", "AbsoluteY",  "Indirect",  "IndirectX", "IndirectY", "Relative"};
  // The enum value is the index, so NAMES must follow AddrMode's declared order.
  return NAMES[static_cast<size_t>(m)];
}

const Opcode* opcode_for_byte(uint8_t byte) {
  const uint8_t row = BY_BYTE[byte];
  return row == 0 ? nullptr : &OPCODES[row - 1];
}

const Opcode* find_opcode(std::string_view mnemonic, AddrMode mode) {
  auto [first, last] = rows_of(mnemonic);
  for (const Opcode* o = first; o != last; ++o)
    if (o->mode == mode) return o;
  return nullptr;
}

bool is_mnemonic(std::string_view mnemonic) {
  auto [first, last] = rows_of(mnemonic);
  return first != last;
}

}  // namespace qn_util
