#pragma once
// The kit every native routine is written with: 6502 flag arithmetic, memory and stack access
// as the ROM routine makes it, and the calls with which a routine runs ROM code (or another
// routine) where the ROM routine makes a JSR.
//
// A routine's memory accesses happen at the cycle count it has reached: the count at entry
// plus what the routine has added so far. Routines therefore add their cycles at the point
// their path says, not all at the end.

#include <cstdint>

#include "qn_core/machine/alu.hpp"
#include "qn_core/machine/bus.hpp"
#include "qn_core/machine/cpu.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::routines::kit {

using cpu::Cpu;
using game::Game;
// The calls of the trap kit, under the names the routines know them by.
using traps::continue_in_frame;
using traps::inner_jsr_frame;
using traps::TrapInfo;
using cpu::FLAG_C;
using cpu::FLAG_N;
using cpu::FLAG_V;
using cpu::FLAG_Z;
// Routines name the game's RAM cells as the game uses them.
using namespace ram_map;

// --- flags (qn_core/machine/alu.hpp, on the CPU record's status register) ---------------------------

inline void set_flag(Cpu& c, uint8_t flag, bool on) { alu::set_flag(c.p, flag, on); }
inline bool flag(const Cpu& c, uint8_t f) { return (c.p & f) != 0; }
inline void set_c(Cpu& c, bool on) { set_flag(c, cpu::FLAG_C, on); }
inline void set_n(Cpu& c, bool on) { set_flag(c, cpu::FLAG_N, on); }
inline void set_z(Cpu& c, bool on) { set_flag(c, cpu::FLAG_Z, on); }
inline void set_v(Cpu& c, bool on) { set_flag(c, cpu::FLAG_V, on); }
inline uint8_t nz(Cpu& c, uint8_t v) { return alu::nz(c.p, v); }
inline void compare(Cpu& c, uint8_t reg, uint8_t m) { alu::compare(c.p, reg, m); }
inline uint8_t adc(Cpu& c, uint8_t a, uint8_t m) { return alu::adc(c.p, a, m); }
// The result is answered, not stored in A: routines keep it where the ROM routine does.
inline uint8_t sbc(Cpu& c, uint8_t a, uint8_t m) { return alu::sbc(c.p, a, m); }
inline uint8_t asl(Cpu& c, uint8_t v) { return alu::asl(c.p, v); }
inline uint8_t lsr(Cpu& c, uint8_t v) { return alu::lsr(c.p, v); }
inline void bit(Cpu& c, uint8_t a, uint8_t m) { alu::bit(c.p, a, m); }

// --- memory --------------------------------------------------------------------------------

// Everything at $2000 and above goes through the bus, so PPU, pad, APU and mapper side effects
// happen as they do for ROM code.
inline uint8_t read(Game& g, uint16_t addr) { return bus::bus_read(g, addr); }
inline void write(Game& g, uint16_t addr, uint8_t value) { bus::bus_write(g, addr, value); }

// Internal RAM ($0000-$1FFF, mirrored): reads have no side effect, writes take the bus path.
inline uint8_t ram_at(const Game& g, uint16_t addr) { return g.ram.cell(addr); }
inline void set_ram(Game& g, uint16_t addr, uint8_t value) { bus::bus_write(g, addr, value); }
// INC and DEC of a RAM cell, with N and Z; answer the new value.
inline uint8_t inc_ram(Game& g, uint16_t addr) {
  const uint8_t v = nz(g.cpu, static_cast<uint8_t>(ram_at(g, addr) + 1));
  set_ram(g, addr, v);
  return v;
}
inline uint8_t dec_ram(Game& g, uint16_t addr) {
  const uint8_t v = nz(g.cpu, static_cast<uint8_t>(ram_at(g, addr) - 1));
  set_ram(g, addr, v);
  return v;
}

// Indexed cells, as the 6502 forms their addresses: a cell of page 0 indexed by X wraps within
// page 0 (the zero-page indexed modes); a cell at $0100 and above is a plain 16-bit sum.
inline uint16_t zp_index(uint16_t base, uint8_t index) { return static_cast<uint16_t>((base + index) & 0xFF); }
inline uint16_t abs_index(uint16_t base, uint8_t index) { return static_cast<uint16_t>(base + index); }
// A cell of page 0 indexed by the routine's X, the usual form of an object table's cell.
inline uint16_t zp_x(uint16_t base, const cpu::Cpu& c) { return zp_index(base, c.x); }
// The extra cycle of an indexed read whose address leaves the base's page.
inline uint64_t page_cross(uint16_t base, uint8_t index) { return ((base + index) ^ base) & 0xFF00 ? 1 : 0; }

// A ROM byte (table entry, immediate operand) as the current mapping shows it, read at every
// call so that a patched image takes effect.
inline uint8_t prg_byte(Game& g, uint16_t addr) { return bus::bus_read(g, addr); }

inline void add_cycles(Game& g, uint64_t n) { g.cpu.cycles += n; }

// A table entry at base + index through the bus. `read_indexed` adds the page-cross cycle of
// the indexed read itself; `read_offset` leaves every cycle to the routine's own count, for
// routines whose count already holds that cycle or whose tables never cross a page.
inline uint8_t read_indexed(Game& g, uint16_t base, uint8_t index) {
  add_cycles(g, page_cross(base, index));
  return read(g, abs_index(base, index));
}
inline uint8_t read_offset(Game& g, uint16_t base, uint8_t index) { return read(g, abs_index(base, index)); }
// A cell of a RAM table at base + index ($0100 and above), with the indexed read's page-cross
// cycle as `read_indexed` adds it.
inline uint8_t ram_indexed(Game& g, uint16_t base, uint8_t index) {
  add_cycles(g, page_cross(base, index));
  return ram_at(g, abs_index(base, index));
}

// The bank the routines live in, for their entries.
inline constexpr uint8_t FIXED_BANK = 7;

// --- 4.4 fixed point -----------------------------------------------------------------------

// A signed 4.4 velocity as the movement routines split it before they add it to a position:
// the whole pixels (v >> 4 with the sign kept), the fraction (v << 4) and the sign byte. The
// split is left in the step cells and the sign in Y, as the ROM routines leave them.
struct VelocitySplit {
  bool negative;
  uint8_t whole;
  uint8_t fraction;
  uint8_t sign;
};
inline VelocitySplit split_velocity(Game& g, uint8_t v) {
  const bool negative = (v & 0x80) != 0;
  const auto whole = static_cast<uint8_t>((v >> 4) | (negative ? 0xF0 : 0x00));
  const VelocitySplit s{negative, whole, static_cast<uint8_t>(v << 4), static_cast<uint8_t>(negative ? 0xFF : 0x00)};
  set_ram(g, ram_map::STEP_FRACTION, s.fraction);
  set_ram(g, ram_map::STEP_WHOLE, s.whole);
  set_ram(g, ram_map::STEP_SIGN, s.sign);
  g.cpu.y = s.sign;
  return s;
}

// --- stack ---------------------------------------------------------------------------------

// A stack cell relative to SP. The stack is page 1 and the 6502 wraps within it, so SP + k
// never leaves the page (SP = $FF, k = 1 is $0100).
inline uint16_t stack_addr(uint8_t sp, int k) { return static_cast<uint16_t>(ram_map::STACK_PAGE | ((sp + k) & 0xFF)); }

inline void push(Game& g, uint8_t value) {
  set_ram(g, stack_addr(g.cpu.sp, 0), value);
  --g.cpu.sp;
}
inline uint8_t pull(Game& g) {
  ++g.cpu.sp;
  return ram_at(g, stack_addr(g.cpu.sp, 0));
}
// A return word as JSR pushes it: high byte first.
inline void push_word(Game& g, uint16_t word) {
  push(g, static_cast<uint8_t>(word >> 8));
  push(g, static_cast<uint8_t>(word));
}
// Low byte first, as RTS pulls.
inline uint16_t pull_word(Game& g) {
  const uint8_t lo = pull(g);
  const uint8_t hi = pull(g);
  return static_cast<uint16_t>(lo | (hi << 8));
}
// SP += 2: the RTS of a routine whose return word the caller does not need.
inline void drop_word(Game& g) { g.cpu.sp = static_cast<uint8_t>(g.cpu.sp + 2); }

// --- ending, calling and faults --------------------------------------------------------------

// The ROM routine goes on at `target` instead of returning (its closing JMP, a table jump).
inline void redirect(Game& g, uint16_t target) { g.cpu.continue_at = target; }

// Records an interpreter fault of code run on behalf of the firing routine; the trap firing
// turns it into the failure of the instruction that fired, so the frame ends as for any fault.
// The first fault stands.
inline void record_fault(Game& g, const cpu::ExecError& error) {
  if (!g.trap_fault) g.trap_fault = error;
}
inline bool faulted(const Game& g) { return g.trap_fault.has_value(); }

// ROM calls that fault, or run away, do not stop the program: the error waits in
// `Game::trap_fault` for the trap firing under way (see machine/traps.hpp). The two calls below answer
// false then, and the routine stops at once, as the ROM routine would not go on either.

// A native routine body called where the ROM makes a JSR at `jsr_addr` (inner_jsr_frame).
// The body's entry cycles are not added; the caller's count covers its usual path.
[[nodiscard]] inline bool jsr_body(Game& g, uint16_t jsr_addr, traps::Handler body) {
  inner_jsr_frame(g, jsr_addr, body);
  return !faulted(g);
}

// A routine body where the ROM makes a JSR whose return word is `ret`.
[[nodiscard]] inline bool inner(Game& g, uint16_t ret, traps::Handler body) {
  return jsr_body(g, static_cast<uint16_t>(ret - 2), body);
}

// The ROM's JSR to `target` whose return word is `ret`: push it, then continue_in_frame with
// the SP before the push. A trapped target fires with its entry cycles; ROM code counts its own.
// The caller has added the JSR's own 6 cycles.
[[nodiscard]] inline bool call(Game& g, uint16_t target, uint16_t ret) {
  const uint8_t marker = g.cpu.sp;
  push_word(g, ret);
  continue_in_frame(g, target, marker);
  return !faulted(g);
}

}  // namespace qn_core::routines::kit
