/*
 * Holds the official NMOS 6502 instruction set as one compile-time table of rows: mnemonic,
 * addressing mode, opcode byte, length and base cycles. Every row is built through detail::op, so
 * a row's length always comes from its mode through addr_mode_size and cannot disagree with it.
 * The rows are sorted by mnemonic and, within one mnemonic, by the order of the AddrMode
 * enumerators, and any row added must keep that order. The lookups declared at the end (by byte,
 * by mnemonic and mode, by mnemonic alone) answer questions over this table.
 */
#pragma once
// The official NMOS 6502 instruction set as one table: what the assembler encodes and
// what every decoder of game code (interpreter tests, trap policy) agrees with.

#include <array>
#include <cstdint>
#include <string_view>

namespace qn_util {

// The order of these enumerators is part of the table's sort rule, so moving one changes where
// rows for that mode must sit in OPCODES.
enum class AddrMode : uint8_t {
  Implied,
  Accumulator,
  Immediate,
  ZeroPage,
  ZeroPageX,
  ZeroPageY,
  Absolute,
  AbsoluteX,
  AbsoluteY,
  Indirect,
  IndirectX,
  IndirectY,
  Relative,
};

// Counted by hand: the 13 enumerators above. Adding a mode means raising this as well, since
// nothing here ties the two together.
inline constexpr int ADDR_MODE_COUNT = 13;

// Instruction length in bytes, opcode included.
constexpr uint8_t addr_mode_size(AddrMode m) {
  // Modes with no operand take 1 byte and modes with a 16-bit address take 3. Every other mode
  // (immediate, the zero-page forms, both indexed-indirect forms, relative) falls to the default
  // of one operand byte. For example, BCC 0x90 is 2 bytes: the opcode, then a signed branch
  // offset.
  switch (m) {
    case AddrMode::Implied:
    case AddrMode::Accumulator:
      return 1;
    case AddrMode::Absolute:
    case AddrMode::AbsoluteX:
    case AddrMode::AbsoluteY:
    case AddrMode::Indirect:
      return 3;
    default:
      return 2;
  }
}

// "ZeroPageX", "IndirectY", ...: the names messages print.
std::string_view addr_mode_name(AddrMode m);

struct Opcode {
  std::string_view mnemonic;  // upper case
  AddrMode mode;
  uint8_t byte;
  // Set by detail::op from the mode, never written by hand, so it always equals
  // addr_mode_size(mode).
  uint8_t length;
  // Cycles without the extra ones for a crossed page or a taken branch.
  uint8_t cycles;
};

// Must equal the number of rows in OPCODES. More initializers than this fails to compile. Fewer
// still compiles, and std::array value-initializes the trailing rows (empty mnemonic, Implied,
// byte 0), which would then pose as real entries. With the 105 bytes outside the set, the 151 rows
// cover all 256 byte values.
inline constexpr int OPCODE_COUNT = 151;

namespace detail {
// The one place a row is made, so the length field can only come from addr_mode_size. For example,
// op("LDA", M::Absolute, 0xAD, 4) yields length 3.
constexpr Opcode op(std::string_view mnemonic, AddrMode mode, uint8_t byte, uint8_t cycles) {
  return Opcode{mnemonic, mode, byte, addr_mode_size(mode), cycles};
}
}  // namespace detail

// Sorted by mnemonic; within a mnemonic in the order of AddrMode.
inline constexpr std::array<Opcode, OPCODE_COUNT> OPCODES = [] {
  using M = AddrMode;
  using detail::op;
  // The outer braces initialize the std::array and the inner ones its built-in array. The lambda
  // runs once at compile time, so the table is a constant with no start-up cost. In the indexed
  // and indirect-indexed modes, stores show one cycle more than loads: STA AbsoluteX is 5 while
  // LDA AbsoluteX is 4, because each row holds only the base count.
  return std::array<Opcode, OPCODE_COUNT>{{
      op("ADC", M::Immediate, 0x69, 2), op("ADC", M::ZeroPage, 0x65, 3), op("ADC", M::ZeroPageX, 0x75, 4),
      op("ADC", M::Absolute, 0x6D, 4), op("ADC", M::AbsoluteX, 0x7D, 4), op("ADC", M::AbsoluteY, 0x79, 4),
      op("ADC", M::IndirectX, 0x61, 6), op("ADC", M::IndirectY, 0x71, 5),
      op("AND", M::Immediate, 0x29, 2), op("AND", M::ZeroPage, 0x25, 3), op("AND", M::ZeroPageX, 0x35, 4),
      op("AND", M::Absolute, 0x2D, 4), op("AND", M::AbsoluteX, 0x3D, 4), op("AND", M::AbsoluteY, 0x39, 4),
      op("AND", M::IndirectX, 0x21, 6), op("AND", M::IndirectY, 0x31, 5),
      op("ASL", M::Accumulator, 0x0A, 2), op("ASL", M::ZeroPage, 0x06, 5), op("ASL", M::ZeroPageX, 0x16, 6),
      op("ASL", M::Absolute, 0x0E, 6), op("ASL", M::AbsoluteX, 0x1E, 7),
      op("BCC", M::Relative, 0x90, 2),
      op("BCS", M::Relative, 0xB0, 2),
      op("BEQ", M::Relative, 0xF0, 2),
      op("BIT", M::ZeroPage, 0x24, 3), op("BIT", M::Absolute, 0x2C, 4),
      op("BMI", M::Relative, 0x30, 2),
      op("BNE", M::Relative, 0xD0, 2),
      op("BPL", M::Relative, 0x10, 2),
      op("BRK", M::Implied, 0x00, 7),
      op("BVC", M::Relative, 0x50, 2),
      op("BVS", M::Relative, 0x70, 2),
      op("CLC", M::Implied, 0x18, 2),
      op("CLD", M::Implied, 0xD8, 2),
      op("CLI", M::Implied, 0x58, 2),
      op("CLV", M::Implied, 0xB8, 2),
      op("CMP", M::Immediate, 0xC9, 2), op("CMP", M::ZeroPage, 0xC5, 3), op("CMP", M::ZeroPageX, 0xD5, 4),
      op("CMP", M::Absolute, 0xCD, 4), op("CMP", M::AbsoluteX, 0xDD, 4), op("CMP", M::AbsoluteY, 0xD9, 4),
      op("CMP", M::IndirectX, 0xC1, 6), op("CMP", M::IndirectY, 0xD1, 5),
      op("CPX", M::Immediate, 0xE0, 2), op("CPX", M::ZeroPage, 0xE4, 3), op("CPX", M::Absolute, 0xEC, 4),
      op("CPY", M::Immediate, 0xC0, 2), op("CPY", M::ZeroPage, 0xC4, 3), op("CPY", M::Absolute, 0xCC, 4),
      op("DEC", M::ZeroPage, 0xC6, 5), op("DEC", M::ZeroPageX, 0xD6, 6), op("DEC", M::Absolute, 0xCE, 6),
      op("DEC", M::AbsoluteX, 0xDE, 7),
      op("DEX", M::Implied, 0xCA, 2),
      op("DEY", M::Implied, 0x88, 2),
      op("EOR", M::Immediate, 0x49, 2), op("EOR", M::ZeroPage, 0x45, 3), op("EOR", M::ZeroPageX, 0x55, 4),
      op("EOR", M::Absolute, 0x4D, 4), op("EOR", M::AbsoluteX, 0x5D, 4), op("EOR", M::AbsoluteY, 0x59, 4),
      op("EOR", M::IndirectX, 0x41, 6), op("EOR", M::IndirectY, 0x51, 5),
      op("INC", M::ZeroPage, 0xE6, 5), op("INC", M::ZeroPageX, 0xF6, 6), op("INC", M::Absolute, 0xEE, 6),
      op("INC", M::AbsoluteX, 0xFE, 7),
      op("INX", M::Implied, 0xE8, 2),
      op("INY", M::Implied, 0xC8, 2),
      op("JMP", M::Absolute, 0x4C, 3), op("JMP", M::Indirect, 0x6C, 5),
      op("JSR", M::Absolute, 0x20, 6),
      op("LDA", M::Immediate, 0xA9, 2), op("LDA", M::ZeroPage, 0xA5, 3), op("LDA", M::ZeroPageX, 0xB5, 4),
      op("LDA", M::Absolute, 0xAD, 4), op("LDA", M::AbsoluteX, 0xBD, 4), op("LDA", M::AbsoluteY, 0xB9, 4),
      op("LDA", M::IndirectX, 0xA1, 6), op("LDA", M::IndirectY, 0xB1, 5),
      op("LDX", M::Immediate, 0xA2, 2), op("LDX", M::ZeroPage, 0xA6, 3), op("LDX", M::ZeroPageY, 0xB6, 4),
      op("LDX", M::Absolute, 0xAE, 4), op("LDX", M::AbsoluteY, 0xBE, 4),
      op("LDY", M::Immediate, 0xA0, 2), op("LDY", M::ZeroPage, 0xA4, 3), op("LDY", M::ZeroPageX, 0xB4, 4),
      op("LDY", M::Absolute, 0xAC, 4), op("LDY", M::AbsoluteX, 0xBC, 4),
      op("LSR", M::Accumulator, 0x4A, 2), op("LSR", M::ZeroPage, 0x46, 5), op("LSR", M::ZeroPageX, 0x56, 6),
      op("LSR", M::Absolute, 0x4E, 6), op("LSR", M::AbsoluteX, 0x5E, 7),
      op("NOP", M::Implied, 0xEA, 2),
      op("ORA", M::Immediate, 0x09, 2), op("ORA", M::ZeroPage, 0x05, 3), op("ORA", M::ZeroPageX, 0x15, 4),
      op("ORA", M::Absolute, 0x0D, 4), op("ORA", M::AbsoluteX, 0x1D, 4), op("ORA", M::AbsoluteY, 0x19, 4),
      op("ORA", M::IndirectX, 0x01, 6), op("ORA", M::IndirectY, 0x11, 5),
      op("PHA", M::Implied, 0x48, 3),
      op("PHP", M::Implied, 0x08, 3),
      op("PLA", M::Implied, 0x68, 4),
      op("PLP", M::Implied, 0x28, 4),
      op("ROL", M::Accumulator, 0x2A, 2), op("ROL", M::ZeroPage, 0x26, 5), op("ROL", M::ZeroPageX, 0x36, 6),
      op("ROL", M::Absolute, 0x2E, 6), op("ROL", M::AbsoluteX, 0x3E, 7),
      op("ROR", M::Accumulator, 0x6A, 2), op("ROR", M::ZeroPage, 0x66, 5), op("ROR", M::ZeroPageX, 0x76, 6),
      op("ROR", M::Absolute, 0x6E, 6), op("ROR", M::AbsoluteX, 0x7E, 7),
      op("RTI", M::Implied, 0x40, 6),
      op("RTS", M::Implied, 0x60, 6),
      op("SBC", M::Immediate, 0xE9, 2), op("SBC", M::ZeroPage, 0xE5, 3), op("SBC", M::ZeroPageX, 0xF5, 4),
      op("SBC", M::Absolute, 0xED, 4), op("SBC", M::AbsoluteX, 0xFD, 4), op("SBC", M::AbsoluteY, 0xF9, 4),
      op("SBC", M::IndirectX, 0xE1, 6), op("SBC", M::IndirectY, 0xF1, 5),
      op("SEC", M::Implied, 0x38, 2),
      op("SED", M::Implied, 0xF8, 2),
      op("SEI", M::Implied, 0x78, 2),
      op("STA", M::ZeroPage, 0x85, 3), op("STA", M::ZeroPageX, 0x95, 4), op("STA", M::Absolute, 0x8D, 4),
      op("STA", M::AbsoluteX, 0x9D, 5), op("STA", M::AbsoluteY, 0x99, 5), op("STA", M::IndirectX, 0x81, 6),
      op("STA", M::IndirectY, 0x91, 6),
      op("STX", M::ZeroPage, 0x86, 3), op("STX", M::ZeroPageY, 0x96, 4), op("STX", M::Absolute, 0x8E, 4),
      op("STY", M::ZeroPage, 0x84, 3), op("STY", M::ZeroPageX, 0x94, 4), op("STY", M::Absolute, 0x8C, 4),
      op("TAX", M::Implied, 0xAA, 2),
      op("TAY", M::Implied, 0xA8, 2),
      op("TSX", M::Implied, 0xBA, 2),
      op("TXA", M::Implied, 0x8A, 2),
      op("TXS", M::Implied, 0x9A, 2),
      op("TYA", M::Implied, 0x98, 2),
  }};
}();

// The row of an opcode byte; null for the 105 bytes outside the official set.
const Opcode* opcode_for_byte(uint8_t byte);
// The row of (mnemonic, mode); the mnemonic is matched exactly (upper case).
const Opcode* find_opcode(std::string_view mnemonic, AddrMode mode);
// Takes no mode, unlike find_opcode; like it, the mnemonic is compared against the upper-case
// names the rows hold.
bool is_mnemonic(std::string_view mnemonic);

}  // namespace qn_util
