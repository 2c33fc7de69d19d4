/*
 * Native RAM clearing and sprite hiding, writing in the order of the ROM's loops and leaving
 * registers and flags as those loops end.
 */
#include "qn_core/bank7_mem.hpp"

#include "qn_core/bank7_common.hpp"

namespace qn_core::bank7_mem {

using namespace bank7_common;

namespace {

// 0 to $xx00, then $xxFF down to $xx01.
void clear_page(Game& g, uint8_t page) {
  const auto base = static_cast<uint16_t>(page << 8);
  write(g, base, 0);
  // The unsigned index stops after $01; offset 0 was written first.
  for (unsigned i = 0xFF; i >= 1; --i) write(g, static_cast<uint16_t>(base + i), 0);
}

}  // namespace

void hide_sprites_from(Game& g, uint8_t first_offset) {
  g.cpu.a = 0xF8;
  // Every fourth byte from first_offset, so offset 4 leaves entry 0 of the $0200 page untouched.
  for (unsigned offset = first_offset; offset < 0x100; offset += 4) write(g, static_cast<uint16_t>(0x0200 + offset), 0xF8);
  g.cpu.y = nz(g, 0);
}

void remove_all_sprites(Game& g) { hide_sprites_from(g, 0x00); }
void remove_sprites_keep_sprite0(Game& g) { hide_sprites_from(g, 0x04); }

void clear_0300_04ff_and_zeropage(Game& g) {
  g.cpu.a = 0;
  clear_page(g, 0x04);
  clear_page(g, 0x03);
  // Zero page only up to $DF; $E0 to $FF keep their values.
  for (int addr = 0xDF; addr >= 0; --addr) write(g, static_cast<uint16_t>(addr), 0);
  g.cpu.x = 0xFF;
  write(g, 0x0302, 0xFF);
  write(g, 0x0363, 0xFF);
  // The flags of the loop's last compare.
  set_flag(g, cpu::FLAG_C, true);
  set_flag(g, cpu::FLAG_Z, true);
  set_flag(g, cpu::FLAG_N, false);
}

void reset_memory_ranges(Game& g) {
  g.cpu.a = 0;
  for (uint8_t page : {0x07, 0x06, 0x05}) clear_page(g, page);
  g.cpu.x = nz(g, 0);
  clear_0300_04ff_and_zeropage(g);
}

}  // namespace qn_core::bank7_mem
