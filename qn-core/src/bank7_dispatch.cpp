/*
 * Native forms of bank-7 routines. One jumps through a word table placed right after the JSR that
 * called it. Others compare a watched byte with its last-seen copy and, on a change, clear
 * dependent state bytes. Registers and flags are left as the ROM would leave them.
 */
#include "qn_core/bank7_dispatch.hpp"

#include "qn_core/bank7_common.hpp"
#include "qn_core/bank7_mem.hpp"

namespace qn_core::bank7_dispatch {

using namespace bank7_common;

void jump_indexed_table(Game& g) {
  const uint8_t index = g.cpu.a;
  // The return address the JSR pushed is the table's address - 1.
  write(g, 0x000C, read(g, stack_addr(g.cpu.sp, 1)));
  write(g, 0x000D, read(g, stack_addr(g.cpu.sp, 2)));
  drop_word(g);
  // Y = 2A + 1 wraps at 8 bits, so index 2 with table - 1 at $C2D7 reads the target from $C2DC and
  // $C2DD, the table's third word.
  uint8_t y = static_cast<uint8_t>(2 * index + 1);
  // C and N come from bits 7 and 6 of the index, as the ROM's shift leaves them, and Z is clear
  // because Y is odd.
  set_flag(g, cpu::FLAG_C, index & 0x80);
  set_flag(g, cpu::FLAG_N, index & 0x40);
  set_flag(g, cpu::FLAG_Z, false);
  const auto table = static_cast<uint16_t>(read(g, 0x000C) | (read(g, 0x000D) << 8));
  write(g, 0x000E, read_at(g, table, y));
  y = static_cast<uint8_t>(y + 1);
  g.cpu.a = nz(g, read_at(g, table, y));
  write(g, 0x000F, g.cpu.a);
  g.cpu.y = y;
  redirect(g, static_cast<uint16_t>(read(g, 0x000E) | (read(g, 0x000F) << 8)));
}

void jump_routine_073d(Game& g) {
  g.cpu.a = nz(g, read(g, 0x073D));
  jump_indexed_table(g);
}

namespace {

// LDA now; CMP last; STA last: answers whether the value changed.
bool changed(Game& g, uint16_t now, uint16_t last) {
  g.cpu.a = nz(g, read(g, now));
  compare(g, g.cpu.a, read(g, last));
  write(g, last, g.cpu.a);
  return !(g.cpu.p & cpu::FLAG_Z);
}

}  // namespace

void detect_game_mode_change(Game& g) {
  if (!changed(g, 0x0736, 0x0737)) return;
  add_cycles(g, 17);
  g.cpu.y = nz(g, 0);
  write(g, 0x073B, 0);
  write(g, 0x0738, 0);
  write(g, 0x073D, 0);
}

void detect_dialog_change(Game& g) {
  if (!changed(g, 0x0738, 0x0739)) return;
  add_cycles(g, 7);
  g.cpu.y = nz(g, 0);
  write(g, 0x073D, 0);
}

void detect_boot_stage_change(Game& g) {
  if (!changed(g, 0x076C, 0x076D)) return;
  // The ROM's inner JSR to $D24C, run inline.
  push_word(g, 0xD181);
  add_cycles(g, 1071);
  bank7_mem::hide_sprites_from(g, 0x00);
  drop_word(g);
  g.cpu.a = read(g, 0x076C);
  g.cpu.y = nz(g, 0);
  // The last-seen copies $0737 and $0739 are not cleared here, so the next change checks compare
  // against their old values.
  for (uint16_t addr : {0x073C, 0x0736, 0x073B, 0x0738, 0x073D}) write(g, addr, 0);
}

void store_ppu_macro_selector(Game& g) { write(g, 0x0725, g.cpu.a); }

}  // namespace qn_core::bank7_dispatch
