/*
 * Reimplements the ROM's jump-table dispatch and its change detectors. jump_through_table does the
 * jump: jump_indexed_table takes its base from the return word a JSR pushed, and
 * jump_by_routine_index loads ROUTINE_INDEX into A first. Each detector compares a RAM byte with
 * its saved copy and stores the new value. On a change it zeroes the indices below that byte and
 * adds the changed branch's extra cycles.
 */
#include "qn_core/routines/dispatch.hpp"

#include "qn_core/routines/kit.hpp"
#include "qn_core/routines/memory_clear.hpp"

namespace qn_core::routines::dispatch {

using namespace kit;

namespace {

// The return word of the stage detector's inner call of the sprite hide routine.
constexpr uint16_t HIDE_SPRITES_RETURN = 0xD181;
// Cycles added only on the changed path of each detector.
constexpr uint64_t MODE_CHANGE_EXTRA = 17;
constexpr uint64_t DIALOG_CHANGE_EXTRA = 7;
constexpr uint64_t STAGE_CHANGE_EXTRA = 1071;

// LDA now; CMP last; STA last. Answers whether the value changed.
bool changed(Game& g, uint16_t now, uint16_t last) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, now));
  compare(c, c.a, ram_at(g, last));
  set_ram(g, last, c.a);
  return !flag(c, cpu::FLAG_Z);
}

}  // namespace

// Entry A lies at base + 2A + 1, because base is the table's address − 1. For example, A = 3 with
// base $C2D7 reads $C2DE and $C2DF. The doubling wraps in 8 bits, so bit 7 of A lands in C and
// drops out of the index.
void jump_through_table(Game& g, uint16_t base) {
  Cpu& c = g.cpu;
  set_ram(g, JUMP_TABLE_LO, static_cast<uint8_t>(base));
  set_ram(g, JUMP_TABLE_HI, static_cast<uint8_t>(base >> 8));
  set_flag(c, cpu::FLAG_C, c.a & 0x80);
  c.y = nz(c, static_cast<uint8_t>(2 * c.a + 1));
  const uint8_t lo = read(g, static_cast<uint16_t>(base + c.y));
  set_ram(g, JUMP_TARGET_LO, lo);
  ++c.y;
  const uint8_t hi = read(g, static_cast<uint16_t>(base + c.y));
  set_ram(g, JUMP_TARGET_HI, hi);
  c.a = nz(c, hi);
  redirect(g, static_cast<uint16_t>(lo | (hi << 8)));
}

// A JSR's return word is the address of its own last byte, so it already equals the table's
// address − 1.
void jump_indexed_table(Game& g) {
  const uint8_t lo = ram_at(g, stack_addr(g.cpu.sp, 1));
  const uint8_t hi = ram_at(g, stack_addr(g.cpu.sp, 2));
  drop_word(g);
  jump_through_table(g, static_cast<uint16_t>(lo | (hi << 8)));
}

void jump_by_routine_index(Game& g) {
  g.cpu.a = nz(g.cpu, ram_at(g, ROUTINE_INDEX));
  jump_indexed_table(g);
}

void detect_game_mode_change(Game& g) {
  if (!changed(g, GAME_MODE, GAME_MODE_LAST)) return;
  add_cycles(g, MODE_CHANGE_EXTRA);
  g.cpu.y = nz(g.cpu, 0);
  set_ram(g, MODE_SUB_INDEX, 0);
  set_ram(g, DIALOG_ROUTINE, 0);
  set_ram(g, ROUTINE_INDEX, 0);
}

void detect_dialog_change(Game& g) {
  if (!changed(g, DIALOG_ROUTINE, DIALOG_ROUTINE_LAST)) return;
  add_cycles(g, DIALOG_CHANGE_EXTRA);
  g.cpu.y = nz(g.cpu, 0);
  set_ram(g, ROUTINE_INDEX, 0);
}

void detect_boot_stage_change(Game& g) {
  if (!changed(g, MODE_STATE, MODE_STATE_LAST)) return;
  Cpu& c = g.cpu;
  // This return word makes the stack look to the sprite routine as the ROM's JSR leaves it; it is
  // dropped once that routine returns.
  push_word(g, HIDE_SPRITES_RETURN);
  add_cycles(g, STAGE_CHANGE_EXTRA);
  memory_clear::remove_all_sprites(g);
  drop_word(g);
  c.a = ram_at(g, MODE_STATE);
  c.y = nz(c, 0);
  // Stage, mode and dialog indices are all cleared together, so every lower-level dispatcher
  // restarts at entry 0.
  for (const uint16_t addr : {STAGE_SUB_INDEX, GAME_MODE, MODE_SUB_INDEX, DIALOG_ROUTINE, ROUTINE_INDEX}) set_ram(g, addr, 0);
}

void store_ppu_macro_selector(Game& g) { set_ram(g, PPU_MACRO, g.cpu.a); }

}  // namespace qn_core::routines::dispatch
