#pragma once
// The kit every native routine is written with: flags as the 6502 sets them, memory through
// the bus, the stack page with its wrap, PRG bytes through the current mapping, cycle
// additions, and the ways a routine calls on (or hands over to) ROM code.

#include <cstdint>

#include "qn_core/cpu.hpp"
#include "qn_core/game.hpp"
#include "qn_core/traps.hpp"

namespace qn_core::bank7_common {

using game::Game;
using traps::continue_in_frame;
using traps::inner_jsr_frame;
using traps::sbc_val;

// --- flags ---
inline void set_flag(Game& g, uint8_t flag, bool on) {
  g.cpu.p = static_cast<uint8_t>(on ? (g.cpu.p | flag) : (g.cpu.p & ~flag));
}
// N and Z from a value, as every load, transfer and increment sets them; answers the value.
inline uint8_t nz(Game& g, uint8_t v) {
  g.cpu.p = static_cast<uint8_t>((g.cpu.p & ~(cpu::FLAG_N | cpu::FLAG_Z)) | (v & cpu::FLAG_N) |
                                 (v == 0 ? cpu::FLAG_Z : 0));
  return v;
}
// CMP/CPX/CPY: C = reg >= m, Z = equal, N = bit 7 of the difference.
inline void compare(Game& g, uint8_t reg, uint8_t m) {
  set_flag(g, cpu::FLAG_C, reg >= m);
  nz(g, static_cast<uint8_t>(reg - m));
}
// ADC of m to a with the current carry: sets C, V, N, Z and answers the sum (A is not written).
inline uint8_t adc(Game& g, uint8_t a, uint8_t m) {
  const unsigned sum = a + m + (g.cpu.p & cpu::FLAG_C);
  const auto r = static_cast<uint8_t>(sum);
  set_flag(g, cpu::FLAG_C, sum > 0xFF);
  set_flag(g, cpu::FLAG_V, ((a ^ r) & (m ^ r) & 0x80) != 0);
  return nz(g, r);
}
// SBC of m from a with the current carry (sbc_val on the Game's P).
inline uint8_t sbc(Game& g, uint8_t a, uint8_t m) { return sbc_val(g.cpu.p, a, m); }

// --- memory ---
// Every access goes through the bus, RAM included, so the side effects and the order of
// accesses are the ROM routine's.
inline uint8_t read(Game& g, uint16_t addr) { return g.read(addr); }
inline void write(Game& g, uint16_t addr, uint8_t value) { g.write(addr, value); }
// The byte at a 16-bit pointer plus an offset, the pointer sum wrapping at 16 bits as
// (zp),Y does.
inline uint8_t read_at(Game& g, uint16_t pointer, unsigned offset) {
  return g.read(static_cast<uint16_t>(pointer + offset));
}
// A PRG byte through the current mapping, without bus side effects: ROM tables and operands
// that a patched image may change are read this way on every call.
inline uint8_t prg_byte(const Game& g, uint16_t addr) {
  return g.prg_rom[cpu::Mmc1::map_prg(g.mmc1.control, g.mmc1.prg, addr, g.prg_rom.size())];
}

// --- the stack page ---
// Address of the stack byte k above SP, wrapping within page 1 as the 6502 does.
inline uint16_t stack_addr(uint8_t sp, int k) { return static_cast<uint16_t>(0x0100 | ((sp + k) & 0xFF)); }
inline void push(Game& g, uint8_t v) {
  g.write(stack_addr(g.cpu.sp, 0), v);
  --g.cpu.sp;
}
inline uint8_t pull(Game& g) {
  ++g.cpu.sp;
  return g.read(stack_addr(g.cpu.sp, 0));
}
// Pushes a return word high byte first, as JSR does.
inline void push_word(Game& g, uint16_t w) {
  push(g, static_cast<uint8_t>(w >> 8));
  push(g, static_cast<uint8_t>(w));
}
inline uint16_t pull_word(Game& g) {
  const uint8_t lo = pull(g);
  const uint8_t hi = pull(g);
  return static_cast<uint16_t>(lo | (hi << 8));
}
// Drops a pushed return word without reading it (the callee returned like RTS).
inline void drop_word(Game& g) { g.cpu.sp = static_cast<uint8_t>(g.cpu.sp + 2); }

// --- cycles and control ---
inline void add_cycles(Game& g, uint64_t n) { g.cpu.cycles += n; }
// The ROM goes on at `target` when this routine ends (its return address stays pushed).
inline void redirect(Game& g, uint16_t target) { g.cpu.continue_at = target; }

// "Call T with return R": the ROM's JSR whose return word is R (the JSR's address + 2):
// pushes R and runs T as the JSR would, a trapped T firing with its own cycles.
inline void call_with_return(Game& g, uint16_t target, uint16_t ret) {
  const uint8_t marker = g.cpu.sp;
  push_word(g, ret);
  continue_in_frame(g, target, marker);
}

// A native body called where the ROM makes a JSR whose return word is `ret`: pushes it, runs
// the body, follows a redirect the body sets as ROM code or else pops the word again.
inline void call_body(Game& g, uint16_t ret, traps::Handler body) {
  inner_jsr_frame(g, static_cast<uint16_t>(ret - 2), body);
}

}  // namespace qn_core::bank7_common
