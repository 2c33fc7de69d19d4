#pragma once
// The 6502's flag arithmetic, once: the interpreter, the native routines' kit and the test
// twins all compute results and status flags through these. Each helper takes the status
// register by reference and touches only the flags the instruction defines; decimal mode is
// not implemented (the console's CPU has none). Flags are put together from bits rather than
// set one by one, since the interpreter runs one of these on nearly every instruction.

#include <array>
#include <cstdint>

#include "qn_core/machine/cpu.hpp"

namespace qn_core::alu {

inline void set_flag(uint8_t& p, uint8_t flag, bool on) {
  p = static_cast<uint8_t>(on ? (p | flag) : (p & ~flag));
}

// N and Z of each value.
inline constexpr std::array<uint8_t, 256> NZ_FLAGS = [] {
  std::array<uint8_t, 256> flags{};
  for (unsigned v = 0; v < 256; ++v) flags[v] = static_cast<uint8_t>((v & cpu::FLAG_N) | (v == 0 ? cpu::FLAG_Z : 0));
  return flags;
}();

// The status register with `flags` cleared and `bits` (a subset of them) set.
inline uint8_t with_flags(uint8_t p, uint8_t flags, unsigned bits) {
  return static_cast<uint8_t>((p & ~flags) | bits);
}

// N and Z from a value (loads, transfers, increments, logic); answers the value.
inline uint8_t nz(uint8_t& p, uint8_t v) {
  p = with_flags(p, cpu::FLAG_N | cpu::FLAG_Z, NZ_FLAGS[v]);
  return v;
}

// ADC: A + m + C, with C, V, N and Z.
inline uint8_t adc(uint8_t& p, uint8_t a, uint8_t m) {
  const unsigned sum = a + m + (p & cpu::FLAG_C);
  const auto r = static_cast<uint8_t>(sum);
  const unsigned overflow = ((a ^ r) & (m ^ r) & 0x80) >> 1;  // bit 7 of the test to V, bit 6
  p = with_flags(p, cpu::FLAG_C | cpu::FLAG_V | cpu::FLAG_N | cpu::FLAG_Z, (sum >> 8) | overflow | NZ_FLAGS[r]);
  return r;
}

// SBC: A + (m xor $FF) + C, so C clear borrows one.
inline uint8_t sbc(uint8_t& p, uint8_t a, uint8_t m) { return adc(p, a, static_cast<uint8_t>(m ^ 0xFF)); }

// CMP, CPX, CPY: C when reg >= m, N and Z from reg - m.
inline void compare(uint8_t& p, uint8_t reg, uint8_t m) {
  p = with_flags(p, cpu::FLAG_C | cpu::FLAG_N | cpu::FLAG_Z,
                 (reg >= m ? cpu::FLAG_C : 0u) | NZ_FLAGS[static_cast<uint8_t>(reg - m)]);
}

// BIT: Z from A AND m, N and V from bits 7 and 6 of m.
inline void bit(uint8_t& p, uint8_t a, uint8_t m) {
  p = with_flags(p, cpu::FLAG_N | cpu::FLAG_V | cpu::FLAG_Z,
                 (m & (cpu::FLAG_N | cpu::FLAG_V)) | ((a & m) == 0 ? cpu::FLAG_Z : 0u));
}

// Shifts and rotates: C from the bit shifted out, N and Z from the result.
inline uint8_t shifted(uint8_t& p, unsigned carry_out, uint8_t r) {
  p = with_flags(p, cpu::FLAG_C | cpu::FLAG_N | cpu::FLAG_Z, carry_out | NZ_FLAGS[r]);
  return r;
}
inline uint8_t asl(uint8_t& p, uint8_t v) { return shifted(p, v >> 7, static_cast<uint8_t>(v << 1)); }
inline uint8_t lsr(uint8_t& p, uint8_t v) { return shifted(p, v & 0x01, static_cast<uint8_t>(v >> 1)); }
inline uint8_t rol(uint8_t& p, uint8_t v) {
  return shifted(p, v >> 7, static_cast<uint8_t>((v << 1) | (p & cpu::FLAG_C)));
}
inline uint8_t ror(uint8_t& p, uint8_t v) {
  return shifted(p, v & 0x01, static_cast<uint8_t>((v >> 1) | ((p & cpu::FLAG_C) << 7)));
}
inline uint8_t inc(uint8_t& p, uint8_t v) { return nz(p, static_cast<uint8_t>(v + 1)); }
inline uint8_t dec(uint8_t& p, uint8_t v) { return nz(p, static_cast<uint8_t>(v - 1)); }

}  // namespace qn_core::alu
