#include "qn_render/recorder.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qn_render::recorder {
namespace {

using qn_ppu::record::FrameRecord;
using qn_ppu::record::LineRecord;
using qn_ppu::record::SpriteRef;
using qn_ppu::record::TileRef;

// A line showing background and sprites, every fetch of tile `tile` on page 2 in palette 1.
void show_line(FrameRecord& f, size_t y, uint8_t mask = 0x18, uint8_t fine_x = 0, uint8_t tile = 7) {
  LineRecord& l = f.lines[y];
  l.rendered = 1;
  l.mask = mask;
  l.start_fine_x = fine_x;
  for (auto& t : l.tiles) t = TileRef{1, 2, tile, 1, 0, 0, 0, 0};
  // High bits in the snapshot never reach a key.
  for (size_t i = 0; i < 32; ++i) l.palette[i] = static_cast<uint8_t>(0xC0 | i);
}

void add_sprite(FrameRecord& f, size_t y, SpriteRef s) {
  LineRecord& l = f.lines[y];
  if (l.sprite_count == 0) l.sprite_start = static_cast<uint16_t>(f.sprites.size());
  f.sprites.push_back(s);
  ++l.sprite_count;
}

SpriteRef sprite(uint8_t page, uint8_t tile, uint8_t palette, uint8_t oam = 0) {
  SpriteRef s;
  s.page = page;
  s.tile = tile;
  s.palette = palette;
  s.oam_index = oam;
  return s;
}

TEST(Recorder, CountsFetchesAndSpritesPerLine) {
  const struct {
    const char* name;
    uint8_t mask;
    uint8_t fine_x;
    uint64_t background;  // count of (2, 7, [5, 6, 7])
    uint64_t sprites;     // count of (3, 9, [29, 30, 31])
  } cases[] = {
      {"hidden", 0x00, 0, 0, 0},
      {"fine scroll 0", 0x18, 0, 32, 1},
      {"fine scroll 3", 0x18, 3, 33, 1},
      {"background only", 0x08, 8, 32, 0},  // only the low three bits are the fine scroll
      {"sprites only", 0x10, 3, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRecord f;
    show_line(f, 10, c.mask, c.fine_x);
    f.lines[10].tiles[33] = TileRef{1, 2, 99, 1, 0, 0, 0, 0};  // the 34th fetch never shows
    add_sprite(f, 10, sprite(3, 9, 3));
    add_sprite(f, 10, sprite(qn_ppu::record::NO_PAGE, 9, 3, 1));
    f.lines[11] = f.lines[10];
    f.lines[11].rendered = 0;  // stale lines of an unrendered frame part add nothing
    Recorder r;
    r.observe(f);
    uint64_t bg = 0, sp = 0;
    for (const auto& [key, stats] : r.seen()) {
      if (key == SeenKey{2, 7, {5, 6, 7}}) bg = stats.count;
      else if (key == SeenKey{3, 9, {29, 30, 31}}) sp = stats.count;
      else ADD_FAILURE() << "unexpected key page " << int(key.page) << " tile " << int(key.tile);
    }
    EXPECT_EQ(bg, c.background);
    EXPECT_EQ(sp, c.sprites);
  }
}

TEST(Recorder, KindsPalettesOrderAndSaturation) {
  FrameRecord f;
  show_line(f, 0, 0x18, 0, 7);
  f.lines[0].tiles[0].valid = 0;             // not fetched
  f.lines[0].tiles[1].page = qn_ppu::record::NO_PAGE;
  f.lines[0].tiles[2].palette = 2;           // same tile, another palette
  for (uint8_t k = 1; k <= 3; ++k) f.lines[0].palette[20 + k] = static_cast<uint8_t>(0x80 | (4 + k));
  add_sprite(f, 0, sprite(2, 7, 1 | 0x04));  // same colours as the background: one entry "both"
  add_sprite(f, 0, sprite(0, 200, 0, 5));
  Recorder r;
  r.observe(f);
  const std::vector<std::pair<SeenKey, SeenStats>> expected = {
      {{0, 200, {17, 18, 19}}, {1, SeenKind::Sprite}},
      {{2, 7, {5, 6, 7}}, {29 + 1, SeenKind::Both}},
      {{2, 7, {9, 10, 11}}, {1, SeenKind::Background}},
  };
  EXPECT_EQ(r.seen(), expected);
  EXPECT_EQ(r.seen_json(), R"([
  {
    "page": 0,
    "tile": 200,
    "colors": [
      17,
      18,
      19
    ],
    "count": 1,
    "as": "sprite"
  },
  {
    "page": 2,
    "tile": 7,
    "colors": [
      5,
      6,
      7
    ],
    "count": 30,
    "as": "both"
  },
  {
    "page": 2,
    "tile": 7,
    "colors": [
      9,
      10,
      11
    ],
    "count": 1,
    "as": "background"
  }
]
)");
  EXPECT_EQ(Recorder().seen_json(), "[]\n");

  // Counting stops at the largest value instead of wrapping.
  FrameRecord one;
  one.lines[0].rendered = 1;
  one.lines[0].mask = 0x10;
  add_sprite(one, 0, sprite(1, 1, 0));
  Recorder big;
  big.observe(one);
  // Reaching the top by counting would take centuries; the entry is set just below it.
  const_cast<SeenStats&>(big.seen()[0].second).count = std::numeric_limits<uint64_t>::max() - 1;
  big.observe(one);
  big.observe(one);
  EXPECT_EQ(big.seen()[0].second.count, std::numeric_limits<uint64_t>::max());
}

}  // namespace
}  // namespace qn_render::recorder
