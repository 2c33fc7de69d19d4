#pragma once
// A directly driven PPU with hand-made pattern tiles, nametables, palettes and sprites.

#include <cstdint>

#include "qn_ppu/state.hpp"

namespace qn_ppu::testing {

// Background colours (palette row 0) and sprite colours (sprite row 0 and 1).
constexpr uint8_t BACKDROP = 0x0F;
constexpr uint8_t BG1 = 0x01, BG2 = 0x02, BG3 = 0x03;
constexpr uint8_t SP1 = 0x11, SP2 = 0x12, SP3 = 0x13;
constexpr uint8_t SP1_ROW1 = 0x21;

// Tiles present in both pattern halves.
constexpr uint8_t TILE_EMPTY = 0;
constexpr uint8_t TILE_SOLID1 = 1;  // every pixel value 1
constexpr uint8_t TILE_SOLID2 = 2;  // every pixel value 2
constexpr uint8_t TILE_SOLID3 = 3;
constexpr uint8_t TILE_ROWS = 4;     // row r has pixel value 1 in column r only (shows flips)
constexpr uint8_t TILE_LEFT4 = 5;    // value 3 in columns 0..3, transparent in 4..7

struct PpuFixture {
  state::Ppu ppu;

  PpuFixture() {
    for (unsigned half = 0; half < 2; ++half) {
      solid(half, TILE_SOLID1, 1);
      solid(half, TILE_SOLID2, 2);
      solid(half, TILE_SOLID3, 3);
      for (unsigned r = 0; r < 8; ++r) set_row(half, TILE_ROWS, r, static_cast<uint8_t>(0x80 >> r), 0);
      for (unsigned r = 0; r < 8; ++r) set_row(half, TILE_LEFT4, r, 0xF0, 0xF0);
    }
    ppu.chr_bank = {4, 5};
    const uint8_t pal[32] = {BACKDROP, BG1, BG2, BG3, BACKDROP, 0x05, 0x06, 0x07, BACKDROP, 0x09, 0x0A, 0x0B,
                             BACKDROP, 0x0C, 0x1C, 0x2C, BACKDROP, SP1, SP2, SP3, BACKDROP, SP1_ROW1, 0x22, 0x23,
                             BACKDROP, 0x31, 0x32, 0x33, BACKDROP, 0x35, 0x36, 0x37};
    for (unsigned i = 0; i < 32; ++i) ppu.palette[i] = pal[i];
  }

  void set_row(unsigned half, uint8_t tile, unsigned row, uint8_t lo, uint8_t hi) {
    ppu.pattern[half * 4096 + tile * 16u + row] = lo;
    ppu.pattern[half * 4096 + tile * 16u + row + 8] = hi;
  }
  void solid(unsigned half, uint8_t tile, uint8_t value) {
    for (unsigned r = 0; r < 8; ++r)
      set_row(half, tile, r, (value & 1) ? 0xFF : 0x00, (value & 2) ? 0xFF : 0x00);
  }
  // Fills the 960 tile bytes of a physical nametable; attributes stay 0.
  void fill_table(unsigned table, uint8_t tile) {
    for (unsigned i = 0; i < 960; ++i) ppu.nametables[table * 1024 + i] = tile;
  }
  // Columns alternate between two tiles: even coarse X gets `even`, odd gets `odd`.
  void stripe_table(unsigned table, uint8_t even, uint8_t odd) {
    for (unsigned i = 0; i < 960; ++i) ppu.nametables[table * 1024 + i] = (i & 1) ? odd : even;
  }
  void sprite(unsigned i, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
    ppu.oam[i * 4] = y;
    ppu.oam[i * 4 + 1] = tile;
    ppu.oam[i * 4 + 2] = attr;
    ppu.oam[i * 4 + 3] = x;
  }
  uint8_t px(unsigned line, unsigned x) const { return ppu.frame[line * 256 + x]; }
  void beam(int16_t line, uint16_t dot, uint8_t mode) { ppu.set_beam_access(line, dot, mode); }
};

}  // namespace qn_ppu::testing
