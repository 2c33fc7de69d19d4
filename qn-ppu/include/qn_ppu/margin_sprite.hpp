#pragma once
// A sprite placed beside the 256-pixel picture in a widescreen margin.

#include <cstdint>

namespace qn_ppu::margin_sprite {

// Same meaning as an OAM entry, except that x is relative to the picture's left edge and may lie
// outside it (negative: left margin, 256 and more: right margin).
struct MarginSprite {
  int16_t x = 0;
  uint8_t y = 0;
  uint8_t tile = 0;
  uint8_t attr = 0;

  friend bool operator==(const MarginSprite&, const MarginSprite&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("x", r.x...);
    v.value("y", r.y...);
    v.value("tile", r.tile...);
    v.value("attr", r.attr...);
  }
};

}  // namespace qn_ppu::margin_sprite
