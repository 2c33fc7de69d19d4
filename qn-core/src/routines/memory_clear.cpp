/*
 * Zeroes RAM pages and hides OAM-buffer sprites, setting A, X, Y and the flags explicitly along
 * the way. reset_memory_ranges clears pages 7, 6 and 5, then runs the page 4, page 3 and zero-page
 * clear, which finally sets the two PPU buffer bytes to $FF.
 */
#include "qn_core/routines/memory_clear.hpp"

#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::memory_clear {

using namespace kit;

namespace {

// STA page,X with X = 0 first, then X = $FF down to $01, for RAM page `page`.
void clear_page(Game& g, uint8_t page) {
  const auto base = static_cast<uint16_t>(page << 8);
  set_ram(g, base, 0);
  for (unsigned x = 0xFF; x >= 1; --x) set_ram(g, static_cast<uint16_t>(base + x), 0);
}

void hide_sprites(Game& g, unsigned first) {
  Cpu& c = g.cpu;
  c.a = nz(c, 0xF8);
  // Only the Y byte of each 4-byte entry is written; first = 1 leaves sprite 0 and hides entries 1
  // through 63.
  for (unsigned s = first; s < 64; ++s) set_ram(g, static_cast<uint16_t>(OAM_BUFFER + 4 * s), 0xF8);
  c.y = nz(c, 0);
}

}  // namespace

void clear_0300_04ff_and_zeropage(Game& g) {
  Cpu& c = g.cpu;
  c.a = 0;
  c.x = 0;
  clear_page(g, 4);
  clear_page(g, 3);
  // Zero page is cleared only from $DF down to $00, so $E0-$FF keep their values.
  for (int x = 0xDF; x >= 0; --x) set_ram(g, static_cast<uint16_t>(x), 0);
  c.x = 0xFF;
  set_ram(g, PPU_BUFFER, 0xFF);
  set_ram(g, PPU_BUFFER_2, 0xFF);
  c.a = 0;
  // The flags get fixed values here, not ones derived from the last store.
  set_flag(c, cpu::FLAG_C, true);
  set_flag(c, cpu::FLAG_Z, true);
  set_flag(c, cpu::FLAG_N, false);
}

void reset_memory_ranges(Game& g) {
  Cpu& c = g.cpu;
  c.a = 0;
  c.x = 0;
  clear_page(g, 7);
  clear_page(g, 6);
  clear_page(g, 5);
  c.x = nz(c, 0);
  clear_0300_04ff_and_zeropage(g);
}

void remove_all_sprites(Game& g) { hide_sprites(g, 0); }
void remove_sprites_keep_sprite0(Game& g) { hide_sprites(g, 1); }

}  // namespace qn_core::routines::memory_clear
