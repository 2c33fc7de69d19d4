#pragma once
// The 6502's flag arithmetic, once: the interpreter, the native routines' kit and the test
// twins all compute results and status flags through these. Each helper takes the status
// register by reference and touches only the flags the instruction defines; decimal mode is
// not implemented (the console's CPU has none).

#include <cstdint>

#include "qn_core/cpu.hpp"

namespace qn_core::alu {

inline void set_flag(uint8_t& p, uint8_t flag, bool on) {
  p = static_cast<uint8_t>(on ? (p | flag) : (p & ~flag));
}

// N and Z from a value (loads, transfers, increments, logic); answers the value.
inline uint8_t nz(uint8_t& p, uint8_t v) {
  p = static_cast<uint8_t>((p & ~(cpu::FLAG_N | cpu::FLAG_Z)) | (v & cpu::FLAG_N) | (v == 0 ? cpu::FLAG_Z : 0));
  return v;
}

// ADC: A + m + C, with C, V, N and Z.
inline uint8_t adc(uint8_t& p, uint8_t a, uint8_t m) {
  const unsigned sum = a + m + (p & cpu::FLAG_C);
  const auto r = static_cast<uint8_t>(sum);
  set_flag(p, cpu::FLAG_C, sum > 0xFF);
  set_flag(p, cpu::FLAG_V, ((a ^ r) & (m ^ r) & 0x80) != 0);
  return nz(p, r);
}

// SBC: A + (m xor $FF) + C, so C clear borrows one.
inline uint8_t sbc(uint8_t& p, uint8_t a, uint8_t m) { return adc(p, a, static_cast<uint8_t>(m ^ 0xFF)); }

// CMP, CPX, CPY: C when reg >= m, N and Z from reg - m.
inline void compare(uint8_t& p, uint8_t reg, uint8_t m) {
  set_flag(p, cpu::FLAG_C, reg >= m);
  nz(p, static_cast<uint8_t>(reg - m));
}

// BIT: Z from A AND m, N and V from bits 7 and 6 of m.
inline void bit(uint8_t& p, uint8_t a, uint8_t m) {
  p = static_cast<uint8_t>((p & ~(cpu::FLAG_N | cpu::FLAG_V | cpu::FLAG_Z)) | (m & (cpu::FLAG_N | cpu::FLAG_V)) |
                           ((a & m) == 0 ? cpu::FLAG_Z : 0));
}

inline uint8_t asl(uint8_t& p, uint8_t v) {
  set_flag(p, cpu::FLAG_C, (v & 0x80) != 0);
  return nz(p, static_cast<uint8_t>(v << 1));
}
inline uint8_t lsr(uint8_t& p, uint8_t v) {
  set_flag(p, cpu::FLAG_C, (v & 0x01) != 0);
  return nz(p, static_cast<uint8_t>(v >> 1));
}
inline uint8_t rol(uint8_t& p, uint8_t v) {
  const uint8_t carry_in = p & cpu::FLAG_C;
  set_flag(p, cpu::FLAG_C, (v & 0x80) != 0);
  return nz(p, static_cast<uint8_t>((v << 1) | carry_in));
}
inline uint8_t ror(uint8_t& p, uint8_t v) {
  const uint8_t carry_in = (p & cpu::FLAG_C) ? 0x80 : 0;
  set_flag(p, cpu::FLAG_C, (v & 0x01) != 0);
  return nz(p, static_cast<uint8_t>((v >> 1) | carry_in));
}
inline uint8_t inc(uint8_t& p, uint8_t v) { return nz(p, static_cast<uint8_t>(v + 1)); }
inline uint8_t dec(uint8_t& p, uint8_t v) { return nz(p, static_cast<uint8_t>(v - 1)); }

}  // namespace qn_core::alu
