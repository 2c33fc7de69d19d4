// The display-only effects: flash recolouring, shake, quest timer, the pixel font and the
// developer overlays.
#include "qn_native/display/display_fx.hpp"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_native/display/canvas.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_native::display_enh {
namespace {

using qn_core::enh::display::DisplayEnh;
using qn_core::enh::display::FlashColor;
using qn_core::game::Game;
namespace ram_map = qn_core::routines::ram_map;


std::unique_ptr<Game> blank_game() { return std::make_unique<Game>(); }

// The picture as characters: '#' the colour, '+' the black shadow, '.' untouched (alpha 0).
std::vector<std::string> ascii(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, Rgb colour) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      if (p[3] == 0) continue;
      if (p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2]) {
        rows[y][x] = '#';
      } else if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        rows[y][x] = '+';
      } else {
        rows[y][x] = '?';
      }
    }
  }
  return rows;
}

TEST(Canvas, TheFontDrawsItsThirtyThreeGlyphsWithAShadow) {
  // Generated from the font's table: each band is 11 characters drawn at (0, 0).
  const std::pair<std::string, std::vector<std::string>> bands[] = {
      {" -.01234567",
       {"............###..#..###.###.#.#.###.###.###.", "............#+#+##+..+#+.+#+#+#+#+++#+++.+#+",
        "....###.....#+#+.#+.###+###+###+###.###...#+", ".....+++....#+#+.#+.#+++.+#+.+#+.+#+#+#+..#+",
        ".........#..###+###.###.###+..#+###+###+..#+", "..........+..+++.+++.+++.+++...+.+++.+++...+"}},
      {"89:ABCDEFHI",
       {"###.###......#..##..###.##..###.###.#.#.###.", "#+#+#+#+.#..#.#.#+#.#+++#+#.#+++#+++#+#+.#++",
        "###+###+..+.###+##.+#+..#+#+##..##..###+.#+.", "#+#+.+#+.#..#+#+#+#.#+..#+#+#++.#++.#+#+.#+.",
        "###+###+..+.#+#+##.+###.##.+###.#+..#+#+###.", ".+++.+++.....+.+.++..+++.++..+++.+...+.+.+++"}},
      {"LMNOPRSTWXY",
       {"#...#.#.#.#.###.###.##..###.###.#.#.#.#.#.#.", "#+..###+###+#+#+#+#+#+#.#+++.#++#+#+#+#+#+#+",
        "#+..###+###+#+#+###+##.+###..#+.###+.#.+.#.+", "#+..#+#+###+#+#+#+++#+#..+#+.#+.###+#.#..#+.",
        "###.#+#+#+#+###+#+..#+#+###+.#+.#+#+#+#+.#+.", ".+++.+.+.+.+.+++.+...+.+.+++..+..+.+.+.+..+."}},
  };
  for (const auto& [text, want] : bands) {
    std::vector<uint8_t> px(44 * 6 * 4, 0);
    Canvas c{px, 44, 6, 1, 0};
    c.text(0, 0, text, CLOCK_COLOUR);
    EXPECT_EQ(ascii(px, 44, 6, CLOCK_COLOUR), want) << text;
  }
  // A character outside the font draws nothing but still takes its place; so does a bad byte.
  std::vector<uint8_t> px(16 * 6 * 4, 0);
  Canvas c{px, 16, 6, 1, 0};
  c.text(0, 0, "\xC3\xA9\xFF" "1", CLOCK_COLOUR);
  EXPECT_EQ(ascii(px, 16, 6, CLOCK_COLOUR)[0], ".........#......");
}

TEST(Canvas, DotsClipAtTheMarginAndTheEdges) {
  // Scale 2, two console pixels of margin: console x -2 is output column 0.
  std::vector<uint8_t> px(12 * 4 * 4, 0);
  Canvas c{px, 12, 4, 2, 2};
  c.dot(-3, 0, BODY_COLOUR);  // left of the margin
  c.dot(-2, 0, BODY_COLOUR);
  c.dot(3, 1, BODY_COLOUR);   // the last whole block
  c.dot(4, 1, BODY_COLOUR);   // would end past the right edge
  c.dot(0, 2, BODY_COLOUR);   // below the picture
  c.dot(0, -1, BODY_COLOUR);
  EXPECT_EQ(ascii(px, 12, 4, BODY_COLOUR),
            (std::vector<std::string>{"##..........", "##..........", "..........##", "..........##"}));

  // A glyph half outside the right edge keeps its inside dots.
  std::vector<uint8_t> edge(6 * 6 * 4, 0);
  Canvas e{edge, 6, 6, 1, 0};
  e.text(4, 0, "0", CLOCK_COLOUR);
  EXPECT_EQ(ascii(edge, 6, 6, CLOCK_COLOUR),
            (std::vector<std::string>{"....##", "....#+", "....#+", "....#+", "....##", ".....+"}));
}

TEST(QuestTimer, TextAndStart) {
  EXPECT_EQ(quest_timer_text(216'353), "00:59:59.95");
  EXPECT_EQ(quest_timer_text(0), "00:00:00.00");
  // Hours wrap at 100.
  EXPECT_EQ(quest_timer_text(static_cast<uint64_t>(100 * 3600 * 60.0988) + 61), "00:00:01.01");

  auto game = blank_game();
  DisplayEnh enh;
  enh.quest_timer = true;
  DisplayFx fx;
  game->ram[ram_map::LIVES] = 3;  // not idle before the idle state was ever seen: counts from 0
  game->frame = 500;
  fx.observe(*game, enh);
  EXPECT_EQ(fx.timer_start, 0u);
  game->ram[ram_map::LIVES] = 0;  // idle: armed, reset
  fx.observe(*game, enh);
  EXPECT_FALSE(fx.timer_start);
  game->ram[ram_map::MODE_STATE] = 1;
  game->frame = 700;
  fx.observe(*game, enh);
  game->frame = 900;
  fx.observe(*game, enh);
  EXPECT_EQ(fx.timer_start, 700u);
}

TEST(Shake, OffsetsAndTrigger) {
  const std::pair<uint8_t, std::pair<int32_t, int32_t>> offsets[] = {
      {32, {2, 1}}, {17, {-2, 1}}, {16, {1, 0}}, {2, {1, 0}}, {1, {-1, 0}}, {0, {0, 0}}};
  for (const auto& [count, want] : offsets) {
    DisplayFx fx;
    fx.shake = count;
    EXPECT_EQ(fx.shake_offset(), want) << int{count};
  }
  auto game = blank_game();
  DisplayEnh enh;
  enh.screen_shake = true;
  DisplayFx fx;
  game->ram[ram_map::SPELL_FLASH] = 0x90;  // at or above $80 but the other byte is not 8: no shake
  fx.observe(*game, enh);
  EXPECT_EQ(fx.shake, 0);
  game->ram[ram_map::SPELL_FLASH] = 0;
  fx.observe(*game, enh);
  game->ram[ram_map::SPELL_FLASH] = 0x90;
  game->ram[ram_map::SPELL_FLASH_KIND] = 8;
  fx.observe(*game, enh);
  EXPECT_EQ(fx.shake, 32);
  fx.observe(*game, enh);  // the byte stays set: counting down, not restarting
  EXPECT_EQ(fx.shake, 31);
  enh.screen_shake = false;
  fx.observe(*game, enh);
  EXPECT_EQ(fx.shake, 0);
}

TEST(ShiftRgba, MatchesADirectCopy) {
  const uint32_t w = 7, h = 5;
  std::vector<uint8_t> pic(w * h * 4);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = static_cast<uint8_t>(i * 13 + 1);
  const std::pair<int64_t, int64_t> shifts[] = {{0, 0}, {2, 1}, {-2, -1}, {-3, 2}, {1, -4}, {7, 0}, {0, -9}};
  for (const auto& [dx, dy] : shifts) {
    auto got = pic;
    shift_rgba(got, w, h, dx, dy);
    std::vector<uint8_t> want(pic.size());
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const int64_t sx = x - dx, sy = y - dy;
        for (int k = 0; k < 4; ++k) {
          const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
          want[(y * w + x) * 4 + k] = inside ? pic[(sy * w + sx) * 4 + k] : (k == 3 ? 255 : 0);
        }
      }
    }
    EXPECT_EQ(got, want) << dx << "," << dy;
  }
  auto short_buffer = pic;
  shift_rgba(std::span(short_buffer).first(pic.size() - 4), w, h, 1, 1);
  EXPECT_EQ(short_buffer, pic);
}

TEST(Flash, RecolourOfTheIndexedFrame) {
  std::array<uint8_t, 32> palette{};
  palette.fill(0x0F);
  const std::vector<uint8_t> calm{0x0F, 0x0F, 0x21, 0x21};
  // The flash colour only as a base entry: every pixel of it changes.
  palette[4] = 0x30;
  std::vector<uint8_t> frame{0x30, 0x21, 0x30, 0x21};
  recolor_flash(frame, palette, 0x30, 0x16, &calm, 0x0F);
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x16, 0x21, 0x16, 0x21}));
  // A visible entry draws in it: only what was backdrop in the calm frame changes...
  palette[5] = 0x30;
  frame = {0x30, 0x21, 0x30, 0x21};
  recolor_flash(frame, palette, 0x30, 0x16, &calm, 0x0F);
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x16, 0x21, 0x30, 0x21}));
  // ...and nothing without a calm frame.
  frame = {0x30, 0x21, 0x30, 0x21};
  recolor_flash(frame, palette, 0x30, 0x16, nullptr, 0x0F);
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x30, 0x21, 0x30, 0x21}));
}

TEST(Flash, ARedFlashAlternatesWithTheCalmBackdropEveryTenFrames) {
  auto game = blank_game();
  auto& palette = game->ppu_bind.ppu.palette;
  DisplayEnh enh;
  enh.flash_color = FlashColor::Red;
  DisplayFx fx;

  // A flash before any calm frame is left alone.
  game->ram[ram_map::SPELL_FLASH] = 0xE8;
  palette[0] = 0x30;
  fx.observe(*game, enh);
  EXPECT_FALSE(fx.flash_active);

  game->ram[ram_map::SPELL_FLASH] = 0;
  palette[0] = 0x0F;
  std::fill(game->frame_buffer.begin(), game->frame_buffer.end(), 0x0F);
  fx.observe(*game, enh);
  EXPECT_FALSE(fx.flash_active);

  qn_ppu::record::FrameRecord record;
  game->ram[ram_map::SPELL_FLASH] = 0xE8;
  palette[0] = 0x30;
  std::fill(game->frame_buffer.begin(), game->frame_buffer.end(), 0x30);
  for (int f = 1; f <= 25; ++f) {
    fx.observe(*game, enh);
    ASSERT_TRUE(fx.flash_active) << f;
    const uint8_t want = (f <= 10 || f > 20) ? 0x16 : 0x0F;
    EXPECT_EQ(fx.flash_to, want) << f;
    const auto [pixels, rec] = fx.frame_inputs(*game, record);
    EXPECT_EQ(pixels[1000], want) << f;
    EXPECT_NE(rec, &record);
  }
  // The game's own frame is never changed.
  EXPECT_EQ(game->frame_buffer[1000], 0x30);

  // With og nothing is tracked or recoloured.
  enh.flash_color = FlashColor::Og;
  fx.observe(*game, enh);
  EXPECT_FALSE(fx.flash_active);
  EXPECT_EQ(fx.frame_inputs(*game, record).second, &record);
}

TEST(Flash, TheRecolouredRecordDiffersOnlyInBackdropAndBaseEntries) {
  auto game = blank_game();
  std::mt19937 rng(34);
  qn_ppu::record::FrameRecord record;
  const uint8_t from = 0x30, to = 0x16;
  for (auto& line : record.lines) {
    // A third of the entries are the flash colour.
    for (auto& p : line.palette) p = rng() % 3 == 0 ? from : static_cast<uint8_t>(rng() % 64);
    line.backdrop = rng() % 2 ? from : 0x0F;
    line.rendered = 1;
  }
  record.sprites.resize(5);
  record.rendered_lines = 240;

  DisplayFx fx;
  fx.flash_active = true;
  fx.flash_from = from;
  fx.flash_to = to;
  const auto [pixels, rec] = fx.frame_inputs(*game, record);
  ASSERT_EQ(rec->lines.size(), record.lines.size());
  EXPECT_EQ(rec->sprites, record.sprites);
  EXPECT_EQ(rec->rendered_lines, record.rendered_lines);
  for (size_t l = 0; l < record.lines.size(); ++l) {
    auto want = record.lines[l];
    if (want.backdrop == from) want.backdrop = to;
    for (size_t i = 0; i < 32; i += 4) {
      if (want.palette[i] == from) want.palette[i] = to;
    }
    ASSERT_EQ(rec->lines[l], want) << l;
  }
}

TEST(Overlays, BoxesMarksHitPointsAndLegend) {
  auto game = blank_game();
  game->ram[ram_map::GAME_MODE] = 11;  // side view
  game->ram[ram_map::ENEMY_HP + 2] = 47;
  qn_core::collision_debug::Geometry geo;
  geo.boxes = {{10, 20, 4, 3, 0, 0, 0}, {30, 20, 2, 2, 0, 1, 0}, {40, 20, 2, 2, 0, 2, 0}, {60, 40, 5, 5, 0, 3, 2}};
  geo.points = {{100, 100}};
  DisplayEnh enh;
  enh.dev_hitboxes = enh.dev_xy = enh.dev_hp = true;

  // Scale 2 with an 8-pixel margin each side (one widescreen tile).
  const uint32_t w = (256 + 16) * 2, h = 240 * 2;
  std::vector<uint8_t> px(size_t{w} * h * 4, 0);
  Canvas c{px, w, h, 2, 8};
  draw_world_overlays(c, *game, geo, enh);
  auto at = [&](int32_t x, int32_t y) {
    const uint8_t* p = &px[((size_t(y) * 2) * w + size_t(x + 8) * 2) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  // Body outline with its position mark over the corner; the mark's arms reach past it.
  EXPECT_EQ(at(10, 20), POSITION_COLOUR);
  EXPECT_EQ(at(13, 22), BODY_COLOUR);
  EXPECT_EQ(at(12, 21), (Rgb{0, 0, 0}));  // inside the outline: untouched
  EXPECT_EQ(at(9, 20), POSITION_COLOUR);
  // Shield and sword: outline only, no position mark.
  EXPECT_EQ(at(30, 20), SHIELD_COLOUR);
  EXPECT_EQ(at(29, 20), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(41, 21), SWORD_COLOUR);
  // Enemy: outline, mark, and "47" above it in the enemy colour (the 4's top-left dot).
  EXPECT_EQ(at(64, 44), ENEMY_COLOUR);
  EXPECT_EQ(at(60, 40), POSITION_COLOUR);
  EXPECT_EQ(at(60, 33), ENEMY_COLOUR);
  EXPECT_EQ(at(61, 34), (Rgb{0, 0, 0}));  // the 4 is open there; its shadow
  EXPECT_EQ(at(100, 100), POSITION_COLOUR);

  // Outside side view the terrain points and the legend are left out.
  const Rgb legend_b = [&] {
    draw_screen_overlays(c, *game, 0, std::nullopt, 0, enh);
    return at(2, 33);
  }();
  EXPECT_EQ(legend_b, BODY_COLOUR);
  game->ram[ram_map::GAME_MODE] = 5;
  std::fill(px.begin(), px.end(), 0);
  draw_world_overlays(c, *game, geo, enh);
  draw_screen_overlays(c, *game, 0, std::nullopt, 0, enh);
  EXPECT_EQ(at(100, 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(2, 33), (Rgb{0, 0, 0}));
}

// The effects draw the hit boxes the game reports for the frame, kept in the effects' own lists.
TEST(Overlays, FinishDrawsTheGamesCollisionGeometry) {
  qn_testkit::SyntheticCart cart;
  cart.code(0xE8FA, {0x00, 0x0F, 0x00, 0x1F});  // every enemy's box: 16 x 32 at its position
  auto game = cart.game();
  game->ram[ram_map::GAME_MODE] = 11;
  game->ram[ram_map::SWORD_Y] = 0xF8;  // no sword out
  game->ram[ram_map::ENEMY_SLOT_STATE + 4] = 1;
  game->ram[ram_map::ENEMY_X + 4] = 100;
  game->ram[ram_map::ENEMY_Y + 4] = 50;
  DisplayEnh enh;
  enh.dev_hitboxes = true;
  const uint32_t w = 256, h = 240;
  const std::vector<uint8_t> composed(size_t{w} * h * 4, 0);
  DisplayFx fx;
  const auto out = fx.finish(composed, w, h, 1, 0, *game, enh, std::nullopt);
  ASSERT_EQ(fx.geometry, game->collision_geometry());
  ASSERT_EQ(fx.geometry.boxes.back(), (qn_core::collision_debug::CollisionBox{100, 50, 16, 32, 0, 3, 4}));
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &out[(size_t{y} * w + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(100, 50), ENEMY_COLOUR);
  EXPECT_EQ(at(115, 81), ENEMY_COLOUR);
  EXPECT_EQ(at(108, 60), (Rgb{0, 0, 0}));

  // The next frame's geometry replaces the last one's.
  game->ram[ram_map::ENEMY_SLOT_STATE + 4] = 0;
  fx.finish(composed, w, h, 1, 0, *game, enh, std::nullopt);
  EXPECT_EQ(fx.geometry, game->collision_geometry());
}

TEST(Overlays, ScreenTexts) {
  auto game = blank_game();
  game->ram[ram_map::HERO_X_PAGE] = 0x01;
  game->ram[ram_map::HERO_X] = 0xA2;
  game->ram[ram_map::HERO_Y] = 0x7F;
  DisplayEnh enh;
  enh.dev_xy = enh.dev_framecount = enh.quest_timer = true;
  std::vector<uint8_t> px(256 * 240 * 4, 0);
  Canvas c{px, 256, 240, 1, 0};
  draw_screen_overlays(c, *game, 1234, 10, 216'353, enh);
  auto row = [&](uint32_t x0, uint32_t y, uint32_t n, Rgb colour) {
    std::string s;
    for (uint32_t x = x0; x < x0 + n; ++x) {
      const uint8_t* p = &px[(size_t{y} * 256 + x) * 4];
      s += (p[3] && p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2]) ? '#' : '.';
    }
    return s;
  };
  // "00:59:59.95" is 11 characters: it starts at 255 - 44 = 211.
  EXPECT_EQ(row(211, 1, 44, CLOCK_COLOUR), "###.###.....###.###.....###.###.....###.###.");
  EXPECT_EQ(row(2, 1, 20, CLOCK_COLOUR), "###......#..###.###.");  // "F 1234", top row
  EXPECT_EQ(row(2, 233, 44, POSITION_COLOUR), "#.#.....###..#...#..###.....#.#.....###.###.");  // "X 01A2 Y 7F"
}

}  // namespace
}  // namespace qn_native::display_enh
