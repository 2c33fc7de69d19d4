/*
 * Draws debug and timer overlays onto an RGBA picture. Canvas::dot paints one logical pixel as a
 * scale-by-scale block, shifted right by the left margin and clipped to the picture, and
 * Canvas::text builds text from 3x5 glyphs out of dots, with a one-pixel shadow.
 * draw_world_overlays marks collision boxes, positions and enemy hit points from the collision
 * geometry. draw_screen_overlays places fixed text: the quest timer, the frame count, the hitbox
 * legend and the hero position.
 */
#include "qn_native/display/canvas.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_render/numeric.hpp"
#include "qn_util/text.hpp"

namespace qn_native::display_enh {
namespace {

using qn_core::game::Game;
namespace ram_map = qn_core::routines::ram_map;

// The frames-per-second rate used to turn frame counts into time.
constexpr double FRAME_RATE = 60.0988;

constexpr uint8_t KIND_SHIELD = 1;
constexpr uint8_t KIND_SWORD = 2;
constexpr uint8_t KIND_ENEMY = 3;

struct Glyph {
  char32_t c;
  std::array<uint8_t, 5> rows;
};

constexpr Glyph FONT[] = {
    {' ', {0, 0, 0, 0, 0}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {'0', {7, 5, 5, 5, 7}},
    {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}},
    {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {7, 4, 4, 4, 7}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}},
    {'N', {5, 7, 7, 7, 5}}, {'O', {7, 5, 5, 5, 7}}, {'P', {7, 5, 7, 4, 4}}, {'R', {6, 5, 6, 5, 5}},
    {'S', {7, 4, 7, 1, 7}}, {'T', {7, 2, 2, 2, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}},
};

// Kind 0 is the body; any kind above the named ones takes the enemy colour.
Rgb kind_colour(uint8_t kind) {
  switch (kind) {
    case 0: return BODY_COLOUR;
    case KIND_SHIELD: return SHIELD_COLOUR;
    case KIND_SWORD: return SWORD_COLOUR;
    default: return ENEMY_COLOUR;
  }
}

// A five-dot cross centred on (x, y).
void plus(Canvas& c, int32_t x, int32_t y, Rgb colour) {
  c.dot(x, y, colour);
  c.dot(x - 1, y, colour);
  c.dot(x + 1, y, colour);
  c.dot(x, y - 1, colour);
  c.dot(x, y + 1, colour);
}

void outline(Canvas& c, const qn_core::collision_debug::CollisionBox& b, Rgb colour) {
  // The edges are computed in 64 bits so that x + w - 1 cannot overflow int32.
  const int64_t right = int64_t{b.x} + b.w - 1;
  const int64_t bottom = int64_t{b.y} + b.h - 1;
  // Boxes come from game RAM and are small; anything beyond the picture is clipped by dot().
  for (int64_t x = b.x; x <= right; ++x) {
    c.dot(static_cast<int32_t>(x), b.y, colour);
    c.dot(static_cast<int32_t>(x), static_cast<int32_t>(bottom), colour);
  }
  for (int64_t y = b.y; y <= bottom; ++y) {
    c.dot(b.x, static_cast<int32_t>(y), colour);
    c.dot(static_cast<int32_t>(right), static_cast<int32_t>(y), colour);
  }
}

}  // namespace

std::optional<std::array<uint8_t, 5>> glyph(char32_t c) {
  // A linear search. Characters not in FONT have no glyph, and text leaves them as blank space.
  for (const Glyph& g : FONT) {
    if (g.c == c) return g.rows;
  }
  return std::nullopt;
}

void Canvas::dot(int32_t x, int32_t y, Rgb colour) {
  // x may go as far left as -margin, into the margin strip; a negative y is never drawn.
  if (x < -int64_t{margin} || y < 0) return;
  // Example: with margin 8 and scale 2, x = -8 lands at column 0 and x = 0 at column 16.
  const int64_t col = (int64_t{x} + margin) * scale;
  const int64_t row = int64_t{y} * scale;
  // Blocks that would cross the right or bottom edge are dropped whole, and nothing is drawn when
  // rgba holds fewer than width*height*4 bytes.
  if (col + scale > width || row + scale > height || rgba.size() / 4 / std::max(width, 1u) < height) return;
  for (uint32_t j = 0; j < scale; ++j) {
    uint8_t* p = rgba.data() + ((static_cast<size_t>(row) + j) * width + static_cast<size_t>(col)) * 4;
    for (uint32_t i = 0; i < scale; ++i, p += 4) {
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
      p[3] = 255;
    }
  }
}

void Canvas::text(int32_t x, int32_t y, std::string_view s, Rgb colour) {
  auto draw = [&](int32_t x0, int32_t y0, Rgb col) {
    int64_t cx = x0;
    for (size_t pos = 0; pos < s.size();) {
      const auto sc = qn_util::text::decode(s, pos);
      pos += sc.length;
      if (const auto rows = glyph(sc.value)) {
        for (int32_t r = 0; r < 5; ++r) {
          for (int32_t c = 0; c < 3; ++c) {
            // Each row uses its low three bits: 4 is the leftmost column and 1 the rightmost.
            if ((*rows)[r] & (4 >> c)) dot(static_cast<int32_t>(cx + c), y0 + r, col);
          }
        }
      }
      // Every character, drawn or not, advances four dots: three for the glyph and one for the
      // gap.
      cx += 4;
      if (cx > INT32_MAX - 8) break;  // nothing further could land inside any picture
    }
  };
  // The shadow is drawn first, one dot down and right, so the coloured text lands on top of it.
  draw(x + 1, y + 1, SHADOW_COLOUR);
  draw(x, y, colour);
}

void draw_world_overlays(Canvas& canvas, const Game& game, const qn_core::collision_debug::Geometry& geometry,
                         const qn_core::enh::display::DisplayEnh& enh) {
  if (!enh.dev_hitboxes && !enh.dev_xy && !enh.dev_hp) return;
  for (const auto& b : geometry.boxes) {
    if (enh.dev_hitboxes && b.w >= 1 && b.h >= 1) outline(canvas, b, kind_colour(b.kind));
    if (enh.dev_xy && b.kind != KIND_SHIELD && b.kind != KIND_SWORD) plus(canvas, b.x, b.y, POSITION_COLOUR);
    if (enh.dev_hp && b.kind == KIND_ENEMY) {
      const uint8_t hp = game.ram.cell(ram_map::ENEMY_HP + b.slot);
      // Enemy HP sits 7 rows above the box, clamped to row 0.
      canvas.text(b.x, std::max(b.y - 7, 0), std::to_string(hp), ENEMY_COLOUR);
    }
  }
  if (enh.dev_hitboxes && game.ram[ram_map::GAME_MODE] == ram_map::MODE_SIDE_VIEW) {
    for (const auto& p : geometry.points) plus(canvas, p[0], p[1], POSITION_COLOUR);
  }
}

std::string quest_timer_text(uint64_t elapsed_frames) {
  const double seconds = static_cast<double>(elapsed_frames) / FRAME_RATE;
  // Saturating conversions keep huge frame counts from overflowing. Example: 6010 frames is about
  // 100.0019 s, which gives 00:01:40.00; hours wrap at 100.
  const uint64_t hundredths = qn_render::numeric::saturate<uint64_t>(seconds * 100);
  const uint64_t whole = qn_render::numeric::saturate<uint64_t>(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%02u", static_cast<unsigned>(whole / 3600 % 100),
                static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60),
                static_cast<unsigned>(hundredths % 100));
  return buf;
}

void draw_screen_overlays(Canvas& canvas, const Game& game, uint64_t frame, std::optional<uint64_t> timer_start,
                          uint64_t elapsed_frames, const qn_core::enh::display::DisplayEnh& enh) {
  if (timer_start && enh.quest_timer) {
    const std::string t = quest_timer_text(elapsed_frames);
    // Right-aligned to x 255 at 4 dots per character, so an 11-character timer starts at 211.
    canvas.text(255 - 4 * static_cast<int32_t>(t.size()), 1, t, CLOCK_COLOUR);
  }
  if (enh.dev_framecount) canvas.text(2, 1, "F " + std::to_string(frame), CLOCK_COLOUR);
  if (enh.dev_hitboxes && game.ram[ram_map::GAME_MODE] == ram_map::MODE_SIDE_VIEW) {
    canvas.text(2, 33, "BODY", BODY_COLOUR);
    canvas.text(34, 33, "SHIELD", SHIELD_COLOUR);
    canvas.text(62, 33, "SWORD", SWORD_COLOUR);
    canvas.text(86, 33, "ENEMY", ENEMY_COLOUR);
    canvas.text(110, 33, "TERRAIN", POSITION_COLOUR);
  }
  if (enh.dev_xy) {
    char buf[32];
    // X is shown as page*256 + x in four hex digits.
    std::snprintf(buf, sizeof buf, "X %04X Y %02X",
                  static_cast<unsigned>(game.ram[ram_map::HERO_X_PAGE] * 256 + game.ram[ram_map::HERO_X]),
                  static_cast<unsigned>(game.ram[ram_map::HERO_Y]));
    canvas.text(2, 233, buf, POSITION_COLOUR);
  }
}

}  // namespace qn_native::display_enh
