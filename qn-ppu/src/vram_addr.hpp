#pragma once
// The rendering counters' steps on the 15-bit VRAM address
// (coarse X bits 0-4, coarse Y 5-9, nametable 10-11, fine Y 12-14).

#include <cstdint>

namespace qn_ppu::vram_addr {

// Coarse X + 1; past column 31 into the horizontally adjacent nametable.
inline uint16_t coarse_x_increment(uint16_t v) {
  if ((v & 0x1F) == 31) return static_cast<uint16_t>((v & ~0x1F) ^ 0x0400);
  return static_cast<uint16_t>(v + 1);
}

// Fine Y + 1, carrying into coarse Y; row 29 is the last tile row of a nametable (flip to the
// vertically adjacent one), rows 30 and 31 are attribute bytes and wrap without a flip.
inline uint16_t fine_y_increment(uint16_t v) {
  if ((v & 0x7000) != 0x7000) return static_cast<uint16_t>(v + 0x1000);
  v &= 0x0FFF;
  unsigned y = (v >> 5) & 31;
  if (y == 29) {
    y = 0;
    v ^= 0x0800;
  } else if (y == 31) {
    y = 0;
  } else {
    ++y;
  }
  return static_cast<uint16_t>((v & ~0x03E0) | (y << 5));
}

}  // namespace qn_ppu::vram_addr
