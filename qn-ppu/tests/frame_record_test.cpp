#include <gtest/gtest.h>

#include "ppu_fixture.hpp"
#include "qn_ppu/record.hpp"

namespace qn_ppu::record {
namespace {

using namespace qn_ppu::testing;
using state::CATCH_UP_DOT;
using state::CATCH_UP_LINES;

TEST(FrameRecord, NewIsEmpty) {
  const FrameRecord rec;
  ASSERT_EQ(rec.lines.size(), LINES);
  EXPECT_GE(rec.sprites.capacity(), FrameRecord::INITIAL_SPRITE_ROOM);
  const LineRecord& l = rec.lines[0];
  EXPECT_EQ(l.tiles[33], TileRef::none());
  EXPECT_EQ(l.tiles[0].page, NO_PAGE);
  EXPECT_EQ(l.chr_bank, (std::array<uint8_t, 2>{0xFF, 0xFF}));
  EXPECT_EQ(l.backdrop, 0x0F);
  EXPECT_EQ(l.rendered, 0);
}

TEST(FrameRecord, SpritesOnClampsAndIgnoresUnrenderedLines) {
  FrameRecord rec;
  rec.sprites.resize(10);
  for (uint8_t i = 0; i < 10; ++i) rec.sprites[i].oam_index = i;
  struct Case {
    uint8_t rendered;
    uint16_t start;
    uint8_t count;
    size_t first, size;
  };
  for (const Case c : {Case{0, 2, 3, 0, 0}, {1, 2, 3, 2, 3}, {1, 8, 5, 8, 2}, {1, 12, 5, 0, 0}, {1, 0, 0, 0, 0}}) {
    rec.lines[7].rendered = c.rendered;
    rec.lines[7].sprite_start = c.start;
    rec.lines[7].sprite_count = c.count;
    const auto s = rec.sprites_on(7);
    ASSERT_EQ(s.size(), c.size) << c.start << "+" << int(c.count);
    if (!s.empty()) {
      EXPECT_EQ(s[0].oam_index, c.first);
    }
  }
  EXPECT_DEATH((void)rec.sprites_on(240), "out of range");
}

TEST(FrameRecord, LinesDescribeHowTheyWereDrawn) {
  PpuFixture f;
  f.fill_table(0, TILE_SOLID1);
  f.ppu.nametables[961] = 0x10;  // palette 1 for coarse X 4-5, Y 2-3
  f.sprite(3, 9, TILE_SOLID2, 0x02, 40);
  f.ppu.ctrl = 0x10;  // background from half 1
  f.ppu.mask = 0x1E;
  f.ppu.t = 0x1000 | (2 << 5) | 4;  // fine Y 1, coarse Y 2, coarse X 4
  f.ppu.fine_x = 6;
  f.ppu.set_record(true);
  f.beam(-1, 304, CATCH_UP_LINES);
  f.beam(10, 128, CATCH_UP_DOT);
  f.ppu.write_scroll(0x03);  // fine X 3 for the rest of the frame
  f.ppu.complete_frame();

  const FrameRecord& rec = *f.ppu.previous_record;
  EXPECT_EQ(rec.rendered_lines, 240);
  const LineRecord& l10 = rec.lines[10];
  EXPECT_EQ(l10.rendered, 1);
  EXPECT_EQ(l10.start_v, 0x3000 | (3 << 5) | 4);  // ten lines below t's fine Y 1
  EXPECT_EQ(l10.start_fine_x, 6);
  EXPECT_EQ(l10.end_fine_x, 3);
  EXPECT_EQ(l10.midline_write, 1);
  EXPECT_EQ(l10.ctrl, 0x10);
  EXPECT_EQ(l10.mask, 0x1E);
  EXPECT_EQ(l10.chr_bank, (std::array<uint8_t, 2>{4, 5}));
  EXPECT_EQ(l10.palette, f.ppu.palette);
  EXPECT_EQ(l10.backdrop, BACKDROP);
  EXPECT_EQ(l10.tiles[0], (TileRef{1, 5, TILE_SOLID1, 1, 3, 0, 4, 3}));
  EXPECT_EQ(l10.tiles[2].palette, 0);  // coarse X 6
  EXPECT_EQ(rec.lines[11].start_fine_x, 3);

  ASSERT_EQ(rec.sprites_on(10).size(), 1u);
  EXPECT_EQ(rec.sprites_on(10)[0], (SpriteRef{0, 0, 0, 0, 3, 40, 4, TILE_SOLID2, 0, 0, 2}));
  EXPECT_EQ(rec.lines[10].sprite_start, 0);
  EXPECT_EQ(rec.lines[11].sprite_start, 1);
  EXPECT_TRUE(rec.sprites_on(9).empty());
  EXPECT_EQ(rec.sprites.size(), 8u);

  // A frame start forgets which lines were drawn, not what they held.
  f.ppu.complete_frame();
  f.beam(0, 0, CATCH_UP_LINES);
  const FrameRecord& cur = *f.ppu.current_record;
  EXPECT_EQ(cur.rendered_lines, 0);
  EXPECT_TRUE(cur.sprites.empty());
  for (const LineRecord& l : cur.lines) EXPECT_EQ(l.rendered, 0);
  EXPECT_EQ(cur.lines[10].start_v, l10.start_v);
}

TEST(FrameRecord, LineWithRenderingDisabled) {
  PpuFixture f;
  f.fill_table(0, TILE_SOLID1);
  f.ppu.v = 0x3F02;
  f.ppu.set_record(true);
  f.ppu.complete_frame();
  const LineRecord& l = f.ppu.previous_record->lines[100];
  EXPECT_EQ(l.rendered, 1);
  for (const TileRef& t : l.tiles) EXPECT_EQ(t, TileRef::none());
  EXPECT_EQ(l.backdrop, BG2);
}

TEST(FrameRecord, SwitchingAndStateCopies) {
  PpuFixture f;
  f.ppu.set_record(true);
  f.ppu.complete_frame();
  EXPECT_EQ(f.ppu.previous_record->rendered_lines, 240);
  state::Ppu other;
  f.ppu.copy_state_from(other);
  EXPECT_EQ(f.ppu.previous_record->rendered_lines, 0);
  EXPECT_EQ(f.ppu.previous_record->lines[0].rendered, 0);
  EXPECT_EQ(f.ppu.palette, other.palette);
  f.ppu.set_record(false);
  EXPECT_FALSE(f.ppu.current_record || f.ppu.previous_record);
  f.ppu.complete_frame();  // no record to fill
}

// The backdrop is recorded as shown: through greyscale, and from the palette entry v points at
// while rendering is off.
TEST(FrameRecord, BackdropIsRecordedThroughGreyscale) {
  struct Case {
    uint8_t mask;
    uint8_t backdrop;
  };
  // Colour $16 greys to $10, $27 to $20.
  for (const Case c : {Case{0x1E, 0x16}, {0x1F, 0x10}, {0x00, 0x27}, {0x01, 0x20}}) {
    PpuFixture f;
    f.ppu.palette[0] = 0x16;
    f.ppu.palette[2] = 0x27;
    f.ppu.mask = c.mask;
    f.ppu.v = 0x3F02;
    f.ppu.set_record(true);
    f.ppu.complete_frame();
    const FrameRecord& rec = *f.ppu.previous_record;
    EXPECT_EQ(rec.lines[0].backdrop, c.backdrop) << "mask " << int(c.mask);
    EXPECT_EQ(rec.lines[239].backdrop, c.backdrop) << "mask " << int(c.mask);
  }
}

// After the swap the record the next frame fills holds nothing, even before that frame starts:
// it is the record of two frames ago, which had lines and sprites.
TEST(FrameRecord, NextRecordIsEmptyRightAfterTheFrame) {
  PpuFixture f;
  f.fill_table(0, TILE_SOLID1);
  f.sprite(0, 20, TILE_SOLID2, 0, 8);
  f.ppu.mask = 0x1E;
  f.ppu.set_record(true);
  for (int frame = 0; frame < 2; ++frame) {
    f.ppu.complete_frame();
    const FrameRecord& next = *f.ppu.current_record;
    EXPECT_EQ(next.rendered_lines, 0) << frame;
    EXPECT_TRUE(next.sprites.empty()) << frame;
    for (const LineRecord& l : next.lines) ASSERT_EQ(l.rendered, 0) << frame;
    EXPECT_EQ(f.ppu.previous_record->rendered_lines, 240);
    EXPECT_FALSE(f.ppu.previous_record->sprites.empty());
  }
}

// Both nametable bits of v reach the tile record; a line crossing column 31 continues in the
// horizontally adjacent table.
TEST(FrameRecord, TilesNameEachOfTheFourNametables) {
  for (uint8_t table = 0; table < 4; ++table) {
    PpuFixture f;
    f.ppu.mask = 0x0A;
    f.ppu.t = static_cast<uint16_t>(table << 10 | 30);  // coarse X 30
    f.ppu.set_record(true);
    f.ppu.complete_frame();
    const LineRecord& l = f.ppu.previous_record->lines[0];
    EXPECT_EQ(l.tiles[0].nametable, table);
    EXPECT_EQ(l.tiles[1].coarse_x, 31);
    EXPECT_EQ(l.tiles[1].nametable, table);
    EXPECT_EQ(l.tiles[2].coarse_x, 0);
    EXPECT_EQ(l.tiles[2].nametable, table ^ 1);
  }
}

}  // namespace
}  // namespace qn_ppu::record
