#pragma once
// Drawing the developer overlays and the quest timer onto a presented picture: dots and a
// 3x5 pixel font in console pixels, placed over the game area of a scaled, possibly
// widescreen picture.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/enh/display.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_native::display_enh {

using Rgb = std::array<uint8_t, 3>;

inline constexpr Rgb BODY_COLOUR{64, 240, 64};
inline constexpr Rgb SHIELD_COLOUR{224, 128, 255};
inline constexpr Rgb SWORD_COLOUR{248, 216, 64};
inline constexpr Rgb ENEMY_COLOUR{248, 56, 56};
inline constexpr Rgb POSITION_COLOUR{64, 216, 248};
inline constexpr Rgb CLOCK_COLOUR{252, 252, 252};
inline constexpr Rgb SHADOW_COLOUR{0, 0, 0};

// A 3x5 glyph: one byte per row, top first; bit 2 is the left column. None for a character
// the font lacks.
std::optional<std::array<uint8_t, 5>> glyph(char32_t c);

struct Canvas {
  std::span<uint8_t> rgba;
  uint32_t width = 0;  // pixels
  uint32_t height = 0;
  uint32_t scale = 1;   // output pixels per console pixel
  int32_t margin = 0;   // console pixels left of the game area; console x 0 is column margin x scale

  // A scale x scale block, opaque; nothing unless x >= -margin, y >= 0 and the block fits.
  void dot(int32_t x, int32_t y, Rgb colour);
  // UTF-8 text with a black shadow one pixel down and right; every character advances 4.
  void text(int32_t x, int32_t y, std::string_view s, Rgb colour);
};

// Hit boxes, position marks, enemy hit points and terrain points, in the game area.
void draw_world_overlays(Canvas& canvas, const qn_core::game::Game& game,
                         const qn_core::collision_debug::Geometry& geometry,
                         const qn_core::enh::display::DisplayEnh& enh);

// "00:59:59.95" for the quest timer's elapsed frames (hours modulo 100).
std::string quest_timer_text(uint64_t elapsed_frames);

// Quest timer, frame count, hit-box legend and position text, in screen places.
void draw_screen_overlays(Canvas& canvas, const qn_core::game::Game& game, uint64_t frame,
                          std::optional<uint64_t> timer_start, uint64_t elapsed_frames,
                          const qn_core::enh::display::DisplayEnh& enh);

}  // namespace qn_native::display_enh
