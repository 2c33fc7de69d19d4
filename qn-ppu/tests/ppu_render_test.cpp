#include <gtest/gtest.h>

#include <vector>

#include "ppu_fixture.hpp"

namespace qn_ppu::state {
namespace {

using namespace qn_ppu::testing;

TEST(PpuRender, FineXSelectsFetchesAndAllAreRecorded) {
  for (const uint8_t fine : {0, 5}) {
    PpuFixture f;
    f.fill_table(0, TILE_SOLID1);
    f.fill_table(1, TILE_SOLID2);
    f.ppu.mask = 0x0A;
    f.ppu.fine_x = fine;
    f.ppu.set_record(true);
    f.ppu.complete_frame();
    for (unsigned x = 0; x < 256; ++x)
      EXPECT_EQ(f.px(0, x), fine == 5 && x >= 251 ? BG2 : BG1) << int(fine) << " x " << x;
    const auto& line = f.ppu.previous_record->lines[0];
    for (unsigned n = 0; n < 34; ++n) {
      EXPECT_EQ(line.tiles[n].valid, 1) << n;
      EXPECT_EQ(line.tiles[n].nametable, n < 32 ? 0 : 1) << n;
      EXPECT_EQ(line.tiles[n].coarse_x, n % 32) << n;
    }
  }
}

TEST(PpuRender, AttributeQuadrantsAndGreyscale) {
  PpuFixture f;
  f.fill_table(0, TILE_SOLID1);
  f.ppu.nametables[960] = 0b11100100;  // top-left 0, top-right 1, bottom-left 2, bottom-right 3
  f.ppu.palette[5] = 0x15;
  f.ppu.palette[9] = 0x29;
  f.ppu.palette[13] = 0x3C;
  f.ppu.mask = 0x0A;
  f.ppu.complete_frame();
  EXPECT_EQ(f.px(0, 0), BG1);
  EXPECT_EQ(f.px(0, 16), 0x15);
  EXPECT_EQ(f.px(16, 0), 0x29);
  EXPECT_EQ(f.px(31, 31), 0x3C);
  EXPECT_EQ(f.px(32, 0), BG1);  // next attribute byte, which is 0

  f.ppu.mask = 0x0B;
  f.ppu.complete_frame();
  EXPECT_EQ(f.px(0, 16), 0x10);
  EXPECT_EQ(f.px(31, 31), 0x30);
}

TEST(PpuRender, DisabledRenderingShowsTheBackdropOrThePaletteEntryAtV) {
  PpuFixture f;
  f.fill_table(0, TILE_SOLID1);
  f.ppu.mask = 0x00;
  f.ppu.v = 0x3F07;
  f.ppu.complete_frame();
  EXPECT_EQ(f.ppu.frame, std::vector<uint8_t>(FRAME_BYTES, 0x07));
  f.ppu.v = 0x2000;
  f.ppu.complete_frame();
  EXPECT_EQ(f.ppu.frame, std::vector<uint8_t>(FRAME_BYTES, BACKDROP));
}

TEST(PpuRender, LeftColumnMasks) {
  struct Case {
    uint8_t mask;
    uint8_t sprite_x;
    bool hit;
    uint8_t hit_x;
    uint8_t pixel2;  // pixel at x 2 of line 10
  };
  const Case cases[] = {
      {0x1E, 0, true, 0, SP2},
      {0x1C, 0, false, 0, SP2},       // background hidden in 0..7: no opaque pixel, no hit
      {0x1A, 0, false, 0, BG1},       // sprites hidden in 0..7
      {0x18, 0, false, 0, BACKDROP},  // both hidden
      {0x1C, 6, true, 8, BACKDROP},   // the overlap goes on at x 8
      {0x1E, 255, false, 0, BG1},     // x 255 never hits
  };
  for (const Case& c : cases) {
    PpuFixture f;
    f.fill_table(0, TILE_SOLID1);
    f.sprite(0, 9, TILE_SOLID2, 0, c.sprite_x);
    f.ppu.mask = c.mask;
    f.ppu.complete_frame();
    EXPECT_EQ(f.ppu.sprite0_hit.has_value(), c.hit) << std::hex << int(c.mask) << " x " << int(c.sprite_x);
    if (c.hit) {
      EXPECT_EQ(f.ppu.sprite0_hit, (Sprite0Hit{10, c.hit_x}));
    }
    EXPECT_EQ(f.px(10, 2), c.pixel2) << std::hex << int(c.mask) << " x " << int(c.sprite_x);
  }
}

TEST(PpuRender, SpritesClipAtTheRightEdgeAndNeverWrap) {
  struct Case {
    uint8_t x;
    unsigned first_drawn;
  };
  for (const Case c : {Case{252, 252}, {255, 255}}) {
    PpuFixture f;
    f.sprite(0, 19, TILE_SOLID1, 0, c.x);
    f.ppu.mask = 0x16;
    f.ppu.complete_frame();
    for (unsigned x = 0; x < 256; ++x)
      EXPECT_EQ(f.px(20, x), x >= c.first_drawn ? SP1 : BACKDROP) << int(c.x) << " at " << x;
  }
}

TEST(PpuRender, SpriteYIsOneAboveItsFirstLineAndDoesNotWrap) {
  struct Case {
    uint8_t y;
    int first_line;  // -1: on no line
  };
  for (const Case c : {Case{0, 1}, {100, 101}, {238, 239}, {239, -1}, {255, -1}}) {
    PpuFixture f;
    f.sprite(0, c.y, TILE_SOLID1, 0, 50);
    f.ppu.mask = 0x16;
    f.ppu.complete_frame();
    for (int line = 0; line < 240; ++line) {
      const bool on = c.first_line >= 0 && line >= c.first_line && line < c.first_line + 8;
      EXPECT_EQ(f.px(line, 50), on ? SP1 : BACKDROP) << "y " << int(c.y) << " line " << line;
    }
  }
}

TEST(PpuRender, NineSpritesHonourTheLimitUnlessLifted) {
  for (const bool lifted : {false, true}) {
    PpuFixture f;
    for (unsigned i = 0; i < 9; ++i) f.sprite(i, 29, TILE_SOLID1, 0, static_cast<uint8_t>(20 * i + 10));
    f.ppu.mask = 0x16;
    f.ppu.no_sprite_limit = lifted;
    f.ppu.set_record(true);
    f.ppu.complete_frame();
    EXPECT_EQ(f.px(30, 170), lifted ? SP1 : BACKDROP);
    EXPECT_EQ(f.px(30, 150), SP1);
    EXPECT_EQ(f.ppu.status & 0x20, lifted ? 0 : 0x20);
    const auto& rec = *f.ppu.previous_record;
    EXPECT_EQ(rec.sprites_on(30).size(), lifted ? 9u : 8u);
    EXPECT_EQ(rec.lines[30].overflow, lifted ? 0 : 1);
    EXPECT_EQ(rec.lines[29].overflow, 0);
  }
}

TEST(PpuRender, PriorityBetweenSpritesAndBackground) {
  PpuFixture f;
  // Background opaque in columns 0..3 of every tile (TILE_LEFT4, value 3).
  f.fill_table(0, TILE_LEFT4);
  f.sprite(0, 39, TILE_SOLID1, 0x20, 64);  // behind the background
  f.sprite(1, 39, TILE_SOLID2, 0x00, 64);  // in front, but lower priority
  f.sprite(2, 39, TILE_SOLID3, 0x20, 80);  // behind, alone
  f.ppu.mask = 0x1E;
  f.ppu.complete_frame();
  EXPECT_EQ(f.px(40, 64), BG3);  // sprite 0 claims the pixel yet hides behind the background
  EXPECT_EQ(f.px(40, 68), SP1);  // background transparent: sprite 0 shows, sprite 1 never does
  EXPECT_EQ(f.px(40, 80), BG3);
  EXPECT_EQ(f.px(40, 84), SP3);
}

TEST(PpuRender, SpriteFlipsAndPatternHalves) {
  PpuFixture f;
  // A distinct 8x16 pair in half 1: tile $10 rows all value 1, tile $11 row 7 value 2 in column 0.
  f.solid(1, 0x10, 1);
  f.set_row(1, 0x11, 7, 0x00, 0x80);
  f.sprite(0, 9, 0x11, 0x80, 100);  // 8x16, vertical flip: first row = bottom tile's last row
  f.ppu.ctrl = 0x20;
  f.ppu.mask = 0x16;
  f.ppu.set_record(true);
  f.ppu.complete_frame();
  EXPECT_EQ(f.px(10, 100), SP2);
  EXPECT_EQ(f.px(10, 101), BACKDROP);
  EXPECT_EQ(f.px(18, 100), SP1);  // row 8 flipped is the top tile
  const auto& first = f.ppu.previous_record->sprites_on(10)[0];
  EXPECT_EQ(first.tile, 0x11);
  EXPECT_EQ(first.fine_row, 7);
  EXPECT_EQ(first.page, 5);
  EXPECT_EQ(first.tall, 1);
  EXPECT_EQ(f.ppu.previous_record->sprites_on(25)[0].row, 15);

  // 8x8: PPUCTRL bit 3 picks the half; flips mirror TILE_ROWS' diagonal.
  PpuFixture g;
  g.sprite(0, 9, TILE_ROWS, 0xC1, 100);  // both flips, sprite palette 1
  g.ppu.ctrl = 0x08;
  g.ppu.mask = 0x16;
  g.ppu.set_record(true);
  g.ppu.complete_frame();
  for (unsigned row = 0; row < 8; ++row)
    for (unsigned k = 0; k < 8; ++k)
      EXPECT_EQ(g.px(10 + row, 100 + k), k == row ? SP1_ROW1 : BACKDROP) << row << "," << k;
  const auto& s = g.ppu.previous_record->sprites_on(10)[0];
  EXPECT_EQ(s, (record::SpriteRef{1, 1, 0, 0, 0, 100, 5, TILE_ROWS, 7, 0, 1}));
}

}  // namespace
}  // namespace qn_ppu::state
