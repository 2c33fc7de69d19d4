/*
 * Tests the renderer that widens the 256-pixel picture with left and right margins. It covers
 * preset text parsing, frame and margin sizes, CHR pixel lookup, the choice of a background tile
 * for any screen X, the edge-repair zones, margin sprites and whole renders. Scene builds a
 * FrameRecord and Margins by hand. The last test drives a state::Ppu through a frame with a scroll
 * split and renders its record, with margins taken from the same tile world. dump_png writes PNG
 * images only when QN_PPU_DUMP_DIR is set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "qn_ppu/png.hpp"
#include "qn_ppu/state.hpp"
#include "qn_ppu/wide.hpp"

namespace qn_ppu::wide {
namespace {

using qn_util::Bytes;

constexpr uint8_t SOLID1 = 1, SOLID2 = 2, SOLID3 = 3, DIAG = 4, LEFT4 = 5;
// Any pixel other than 0x20 inside the picture was put there by the wide renderer.
constexpr uint8_t NES = 0x20;  // every pixel of the hand-made NES frame

// Two 4 KiB pages with the same tiles: 1..3 solid of that value, 4 a diagonal of 1s,
// 5 value 3 in columns 0..3 only.
Bytes make_chr() {
  Bytes chr(8192, 0);
  for (size_t page = 0; page < 2; ++page) {
    for (unsigned r = 0; r < 8; ++r) {
      auto set = [&](uint8_t tile, uint8_t lo, uint8_t hi) {
        chr[page * 4096 + tile * 16u + r] = lo;
        chr[page * 4096 + tile * 16u + r + 8] = hi;
      };
      set(SOLID1, 0xFF, 0x00);
      set(SOLID2, 0x00, 0xFF);
      set(SOLID3, 0xFF, 0xFF);
      set(DIAG, static_cast<uint8_t>(0x80 >> r), 0x00);
      set(LEFT4, 0xF0, 0xF0);
    }
  }
  return chr;
}

TileRef tile(uint8_t n, uint8_t palette = 0) { return TileRef{1, 0, n, palette, 0, 0, 0, 0}; }

struct Scene {
  Bytes chr = make_chr();
  FrameRecord rec;
  // Four tiles per side gives 256 + 2 * 32 = 320 pixels of width.
  Margins margins{4};
  Bytes nes = Bytes(256 * 240, NES);

  // A rendered line with background SOLID1 everywhere.
  LineRecord& line(size_t j, uint8_t mask = 0x1E, uint8_t fine = 0) {
    LineRecord& l = rec.lines[j];
    l.rendered = 1;
    l.mask = mask;
    l.start_fine_x = fine;
    l.chr_bank = {0, 1};
    l.backdrop = 0x0F;
    const uint8_t pal[32] = {0x0F, 0x01, 0x02, 0x03, 0x0F, 0x05, 0x06, 0x07, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0,
                             0x0F, 0x11, 0x12, 0x13, 0x0F, 0x21, 0x22, 0x23, 0x0F, 0, 0, 0, 0x0F, 0, 0, 0};
    std::copy(std::begin(pal), std::end(pal), l.palette.begin());
    l.tiles.fill(tile(SOLID1));
    return l;
  }
  // A valid margin row: SOLID2 on the left, SOLID3 on the right, no edge replacements.
  MarginRow& row(size_t j) {
    MarginRow& r = margins.rows[j];
    r.valid = 1;
    r.left.fill(tile(SOLID2));
    r.right.fill(tile(SOLID3));
    return r;
  }
  // Appends the sprites of one line to the record, as the PPU does.
  void sprites(size_t j, std::initializer_list<SpriteRef> list) {
    rec.lines[j].sprite_start = static_cast<uint16_t>(rec.sprites.size());
    rec.lines[j].sprite_count = static_cast<uint8_t>(list.size());
    rec.sprites.insert(rec.sprites.end(), list);
  }
  WideFrame render() {
    WideFrame out(0);
    render_wide_indexed(nes, rec, margins, chr, out);
    return out;
  }
};

SpriteRef sprite(uint8_t oam, uint8_t x, uint8_t tile_no, uint8_t behind = 0, uint8_t row = 0) {
  SpriteRef s;
  s.oam_index = oam;
  s.x = x;
  s.page = 0;
  s.tile = tile_no;
  s.behind = behind;
  s.row = row;
  return s;
}

// Pixel at screen X x (negative: left margin) of line j.
uint8_t at(const WideFrame& f, size_t j, int x) {
  const int m = (static_cast<int>(f.width) - 256) / 2;
  return f.pixels[j * f.width + static_cast<size_t>(m + x)];
}

TEST(WidePreset, Texts) {
  struct Case {
    const char* text;
    std::optional<uint8_t> tiles;
  };
  // Case and spaces are ignored, "none" and "off" give 0, the ratios map to fixed counts, and
  // plain counts 0..20 may have a leading '+' or zeros; 21, negatives, empty text, a lone '+',
  // overflow, trailing letters and inner spaces are rejected.
  for (const Case& c : {Case{" 16:9 ", 11}, {"NONE", 0}, {"Off", 0}, {"21:9", 19}, {"16:10", 8}, {"+7", 7},
                        {"020", 20}, {"0", 0}, {"21", std::nullopt}, {"-3", std::nullopt}, {"", std::nullopt},
                        {"+", std::nullopt}, {"256", std::nullopt}, {"99999999999", std::nullopt},
                        {"7a", std::nullopt}, {"+ 7", std::nullopt}})
    EXPECT_EQ(preset_tiles(c.text), c.tiles) << '"' << c.text << '"';
}

TEST(WideFrameSize, NewAndResize) {
  // Width is 256 + 16 per tile: 25 tiles give 576 and 3 give 304.
  WideFrame f(25);
  EXPECT_EQ(f.width, 576u);
  EXPECT_EQ(f.pixels.size(), 576u * 240);
  f.pixels[5] = 9;
  f.resize(3);
  EXPECT_EQ(f.width, 304u);
  EXPECT_EQ(f.pixels.size(), 304u * 240);
  EXPECT_EQ(f.pixels[5], 9);  // neither moved nor cleared
  f.resize(3);
  EXPECT_EQ(f.pixels[5], 9);

  // 30 tiles clamp to 20, and every row defaults to none tiles with 0xFF edge pages.
  const Margins m(30);
  EXPECT_EQ(m.tiles, 20);
  ASSERT_EQ(m.rows.size(), 240u);
  EXPECT_EQ(m.rows[239].left[20], TileRef::none());
  EXPECT_EQ(m.rows[0].right_edge[1].page, 0xFF);
}

TEST(WideChr, ChrSub) {
  const Bytes chr = make_chr();
  struct Case {
    TileRef t;
    uint8_t column;
    std::optional<uint8_t> p;
  };
  const Case cases[] = {
      {tile(SOLID3), 0, 3},
      {tile(LEFT4), 3, 3},
      {tile(LEFT4), 4, 0},
      {TileRef{1, 1, DIAG, 0, 2, 0, 0, 0}, 2, 1},
      {TileRef{0, 0, SOLID1, 0, 0, 0, 0, 0}, 0, std::nullopt},    // not valid
      {TileRef{1, 0xFF, SOLID1, 0, 0, 0, 0, 0}, 0, std::nullopt}, // no page
      {TileRef{1, 2, SOLID1, 0, 0, 0, 0, 0}, 0, std::nullopt},    // past the image
  };
  for (const Case& c : cases) EXPECT_EQ(chr_sub(chr, c.t, c.column), c.p) << int(c.t.page) << "/" << int(c.t.tile);
  // The last row of the image needs both planes inside it.
  const TileRef last{1, 1, 0xFF, 0, 7, 0, 0, 0};
  EXPECT_TRUE(chr_sub(chr, last, 0).has_value());
  EXPECT_FALSE(chr_sub(qn_util::ByteView(chr).first(8191), last, 0).has_value());
}

TEST(WideBgTile, PicksMarginEdgeOrFetch) {
  LineRecord l;
  l.mask = 0x1E;
  // Fetch n is tile 100 + n, left margin entry k (counting outward) is 200 + k, right entry k is
  // 50 + k, and the edge tiles are 90..93.
  for (uint8_t n = 0; n < 34; ++n) l.tiles[n] = TileRef{1, 0, static_cast<uint8_t>(100 + n), 0, 0, 0, 0, 0};
  MarginRow r;
  r.valid = 1;
  for (uint8_t k = 0; k < 21; ++k) {
    r.left[k] = TileRef{1, 0, static_cast<uint8_t>(200 + k), 0, 0, 0, 0, 0};
    r.right[k] = TileRef{1, 0, static_cast<uint8_t>(50 + k), 0, 0, 0, 0, 0};
  }
  r.left_edge = {TileRef{1, 0, 90, 0, 0, 0, 0, 0}, TileRef{1, 0, 91, 0, 0, 0, 0, 0}};
  r.right_edge = {TileRef{1, 0, 92, 0, 0, 0, 0, 0}, TileRef{1, 0, 93, 0, 0, 0, 0, 0}};
  const EdgeFill none;
  const EdgeFill both{13, 243, true, true};

  struct Case {
    int x;
    uint8_t fine;
    const EdgeFill* edges;
    int tile;  // -1: none
    uint8_t column;
  };
  // Screen X plus fine X, floor-divided by 8, picks the fetch; for example x 415 with fine 7 gives
  // 422 / 8 = 52, which is right margin entry 52 - 32 = 20 (tile 70), column 6. With both zones
  // on, fetches 31 and 32 become right_edge tiles.
  const Case cases[] = {
      {-1, 0, &none, 200, 7},    // floor division: -1 is in the first left column, not fetch 0
      {-8, 0, &none, 200, 0},
      {-9, 0, &none, 201, 7},
      {-160, 0, &none, 219, 0},
      {-160, 7, &none, 219, 7},
      {-1, 3, &none, 90, 2},     // shifted into fetch 0's tile: its replacement
      {0, 0, &none, 100, 0},
      {5, 3, &none, 101, 0},
      {251, 5, &none, 132, 0},   // fetch 32 is still inside the picture
      {255, 7, &none, 132, 6},
      {256, 0, &none, 50, 0},
      {415, 7, &none, 70, 6},
      {12, 3, &both, 91, 7},     // left repair zone: edge replacement
      {13, 3, &both, 102, 0},
      {245, 3, &both, 92, 0},    // right repair zone, fetch 31
      {244, 3, &both, 130, 7},
      {253, 3, &both, 93, 0},
      {242, 3, &both, 130, 5},
  };
  for (const Case& c : cases) {
    l.start_fine_x = c.fine;
    const WideTile t = wide_bg_tile(l, &r, *c.edges, c.x);
    EXPECT_EQ(t.tile.valid ? int(t.tile.tile) : -1, c.tile) << "x " << c.x << " fine " << int(c.fine);
    EXPECT_EQ(t.column, c.column) << "x " << c.x << " fine " << int(c.fine);
  }

  l.start_fine_x = 0;
  // Without a row, margin positions have no tile, while the picture still uses its own fetches.
  EXPECT_FALSE(wide_bg_tile(l, nullptr, none, -1).tile.valid);   // no row
  EXPECT_FALSE(wide_bg_tile(l, nullptr, none, 300).tile.valid);
  EXPECT_EQ(wide_bg_tile(l, nullptr, none, 100).tile.tile, 112);  // the picture needs no row
  l.mask = 0x1C;
  EXPECT_FALSE(wide_bg_tile(l, &r, none, 3).tile.valid);  // masked left column
  EXPECT_TRUE(wide_bg_tile(l, &r, both, 3).tile.valid);   // unless repaired
  l.mask = 0x16;
  EXPECT_FALSE(wide_bg_tile(l, &r, none, -5).tile.valid);  // background off
}

TEST(WideEdgeFill, Zones) {
  struct Case {
    const char* name;
    uint8_t mask;
    uint8_t fine;
    bool left_edges, right_edges;
    SpriteRef edge_sprite;
    EdgeFill want;
  };
  const SpriteRef cover = sprite(3, 248, SOLID3);
  // A masked left column with fine 3 is filled to 13 when edge tiles exist and to 8 without them.
  // An opaque in-front sprite at X 248 or later is covered to 256 - 8 - fine with edges, or to 248
  // without.
  const Case cases[] = {
      {"masked left, fine 3, edges", 0x18, 3, true, false, sprite(3, 100, SOLID3), {13, 256, true, false}},
      {"masked left, no edges", 0x18, 3, false, false, sprite(3, 100, SOLID3), {8, 256, true, false}},
      {"left shown", 0x1E, 3, true, false, sprite(3, 100, SOLID3), {0, 256, false, false}},
      {"left sprites shown", 0x1C, 3, true, false, sprite(3, 100, SOLID3), {0, 256, false, false}},
      {"covering sprite", 0x1E, 2, false, true, cover, {0, 246, false, true}},
      {"covering sprite, no edges", 0x1E, 2, false, false, cover, {0, 248, false, true}},
      {"sprite behind", 0x1E, 0, false, true, sprite(3, 248, SOLID3, 1), {0, 256, false, false}},
      {"sprite row not opaque", 0x1E, 0, false, true, sprite(3, 248, LEFT4), {0, 256, false, false}},
      {"sprite at 247", 0x1E, 0, false, true, sprite(3, 247, SOLID3), {0, 256, false, false}},
      {"sprites off", 0x0E, 0, false, true, cover, {0, 256, false, false}},
  };
  for (const Case& c : cases) {
    Scene s;
    s.margins.fill_left_clip = s.margins.fill_right_clip = true;
    s.line(7, c.mask, c.fine);
    MarginRow& r = s.row(7);
    if (c.left_edges) r.left_edge = {tile(SOLID3), tile(SOLID3)};
    if (c.right_edges) r.right_edge = {tile(SOLID3), tile(SOLID3)};
    s.sprites(7, {c.edge_sprite});
    EXPECT_EQ(edge_fill(s.rec, s.margins, 7, s.chr), c.want) << c.name;
  }
  Scene s;
  s.margins.fill_left_clip = true;
  s.line(7, 0x18);
  EXPECT_EQ(edge_fill(s.rec, s.margins, 7, s.chr), EdgeFill{});  // row not valid
  s.row(7);
  s.rec.lines[7].rendered = 0;
  EXPECT_EQ(edge_fill(s.rec, s.margins, 7, s.chr), EdgeFill{});
  // Line index 240 is past the record and aborts with an out-of-range message.
  EXPECT_DEATH(edge_fill(s.rec, s.margins, 240, s.chr), "out of range");
  EXPECT_DEATH(window_sprite_pixel(s.rec, 240, s.chr, EdgeFill{}, 0), "out of range");
}

TEST(WideRender, WithoutMarginsOnlyTheEdgesAreRepaired) {
  Scene s;
  // Zero margin tiles keep the width at 256, so only the edge repairs can change pixels.
  s.margins = Margins(0);
  s.margins.fill_left_clip = s.margins.fill_right_clip = true;
  s.line(10, 0x18, 0);  // left column hidden
  s.row(10).left_edge = {tile(SOLID2), tile(SOLID2)};
  s.line(20, 0x1E, 0);
  s.row(20).right_edge = {tile(SOLID2), tile(SOLID2)};
  // An opaque edge sprite, a second edge sprite whose other half wrapped to X 2, and that half.
  s.sprites(20, {sprite(0, 248, SOLID3), sprite(1, 250, LEFT4, 0, 4), sprite(2, 2, SOLID1, 0, 4)});
  s.line(30, 0x1E, 0);
  s.row(30).right_edge = {tile(SOLID2), tile(SOLID2)};
  s.sprites(30, {sprite(0, 248, SOLID3), sprite(1, 250, LEFT4, 0, 4), sprite(2, 3, SOLID1, 0, 4)});
  const WideFrame out = s.render();

  ASSERT_EQ(out.width, 256u);
  for (size_t j = 0; j < 240; ++j) {
    for (int x = 0; x < 256; ++x) {
      uint8_t want = NES;
      if (j == 10 && x < 16) want = 0x02;          // left zone from the replacement tiles
      if ((j == 20 || j == 30) && x >= 248) want = 0x02;  // right zone, covering sprite dropped
      if (j == 30 && x >= 250 && x < 254) want = 0x13;    // no wrapped partner: that sprite stays
      ASSERT_EQ(at(out, j, x), want) << "line " << j << " x " << x;
    }
  }
}

TEST(WideRender, MarginsFromRowsOrBackdrop) {
  Scene s;  // 4 tiles per side
  s.line(0, 0x1E, 3);
  s.row(0);
  s.line(1, 0x1E, 0);  // row not valid
  s.rec.lines[1].backdrop = 0x2D;
  s.line(2, 0x16, 0);  // background off
  s.row(2);
  s.rec.lines[2].backdrop = 0x1D;
  const WideFrame out = s.render();
  ASSERT_EQ(out.width, 320u);
  // The margin row's tiles fill past fetch 0: SOLID2 from the row, SOLID1 from fetch 0 within its
  // 3 visible pixels.
  for (int x = -32; x < 0; ++x) EXPECT_EQ(at(out, 0, x), x >= -3 ? 0x01 : 0x02) << x;  // fetch 0 covers -3..-1
  for (int x = 256; x < 288; ++x) EXPECT_EQ(at(out, 0, x), 0x03) << x;  // the margin replaces fetch 32
  for (const int x : {-32, -1, 256, 287}) {
    EXPECT_EQ(at(out, 1, x), 0x2D);
    EXPECT_EQ(at(out, 2, x), 0x1D);
    EXPECT_EQ(at(out, 100, x), 0x0F);  // an empty record's lines
  }

  // A record with no rendered lines still gets margins, every pixel 0x0F.
  WideFrame empty(0);
  render_wide_indexed(s.nes, FrameRecord{}, s.margins, s.chr, empty);
  for (size_t j = 0; j < 240; ++j)
    for (int x = -32; x < 0; ++x) ASSERT_EQ(at(empty, j, x), 0x0F);
}

TEST(WideRender, MarginSprites) {
  struct Case {
    const char* name;
    uint8_t mask;
    bool edge_sprites;
    std::vector<MarginSprite> sprites;
    std::vector<SpriteRef> window;  // picture sprites of the line
    std::vector<std::pair<int, uint8_t>> want;
  };
  // Left margin background: SOLID2 (0x02); picture background: SOLID1 (0x01).
  const Case cases[] = {
      {"clipped at the picture", 0x1E, false, {{-4, 9, SOLID1, 0}}, {},
       {{-5, 0x02}, {-4, 0x11}, {-1, 0x11}, {0, NES}, {3, NES}}},
      {"edge sprites go on into the picture", 0x1E, true, {{-4, 9, SOLID1, 0}}, {sprite(0, 2, SOLID3)},
       {{-1, 0x11}, {0, 0x11}, {1, 0x11}, {2, NES}, {3, NES}, {4, NES}}},
      {"earlier entry wins, even behind the background", 0x1E, false,
       {{-8, 9, SOLID1, 0x20}, {-6, 9, SOLID2, 0}}, {},
       {{-8, 0x02}, {-1, 0x02}, {-9, 0x02}, {-10, 0x02}, {1, NES}}},
      {"later entry shows where the earlier one is transparent", 0x1E, false,
       {{-8, 9, LEFT4, 0}, {-6, 9, SOLID2, 1}}, {},
       {{-8, 0x13}, {-5, 0x13}, {-4, 0x22}, {2, NES}}},
      {"vertical flip and palette", 0x1E, false, {{-8, 2, DIAG, 0xC1}}, {}, {{-1, 0x21}, {-2, 0x02}}},
      {"sprites off on the line", 0x0E, false, {{-4, 9, SOLID1, 0}}, {}, {{-4, 0x02}}},
      {"not on this line", 0x1E, false, {{-4, 10, SOLID1, 0}, {-4, 1, SOLID1, 0}}, {}, {{-4, 0x02}}},
  };
  for (const Case& c : cases) {
    Scene s;
    s.margins.edge_sprites = c.edge_sprites;
    s.margins.sprites = c.sprites;
    s.line(10, c.mask);
    s.row(10);
    s.sprites(10, std::initializer_list<SpriteRef>{});
    s.rec.sprites = c.window;
    s.rec.lines[10].sprite_count = static_cast<uint8_t>(c.window.size());
    const WideFrame out = s.render();
    for (const auto& [x, colour] : c.want) EXPECT_EQ(at(out, 10, x), colour) << c.name << " at " << x;
  }
}

TEST(WideSprites, MarginSpriteRowsAndPaints) {
  Margins m(4);
  m.sprites = {{-8, 5, 0x11, 0x80}, {300, 5, 0x20, 0x43}, {-3, 20, 0x01, 0}};
  LineRecord l;
  l.chr_bank = {7, 8};
  l.ctrl = 0x20;  // 8x16
  const auto rows = margin_sprite_rows(m, l, 6);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].index, 0u);
  EXPECT_EQ(rows[0].x, -8);
  EXPECT_EQ(rows[0].sprite, (SpriteRef{0, 1, 0, 1, 0, 0, 8, 0x11, 7, 0, 0}));  // bottom tile's last row
  EXPECT_EQ(rows[1].sprite, (SpriteRef{1, 0, 0, 1, 0, 0, 7, 0x20, 0, 0, 3}));
  EXPECT_EQ(margin_sprite_rows(m, l, 21).size(), 3u);
  EXPECT_EQ(margin_sprite_rows(m, l, 22).size(), 1u);  // rows 16+ of the first two are past

  l.ctrl = 0x08;  // 8x8 from half 1
  l.chr_bank = {7, 0xFF};
  EXPECT_TRUE(margin_sprite_rows(m, l, 6).empty());  // no page: skipped
  l.chr_bank = {0xFF, 8};
  const auto small = margin_sprite_rows(m, l, 13);
  ASSERT_EQ(small.size(), 2u);
  EXPECT_EQ(small[0].sprite.fine_row, 0);  // flipped row 7
  EXPECT_EQ(small[0].sprite.row, 7);

  struct Case {
    int x, sprite_x;
    bool left_on, right_on, paints;
  };
  // The margin here is 32 pixels wide, so X 287 paints and 288 does not. Picture X 3 from a sprite
  // at -4 paints only with the left side on. A sprite at 247 does not paint X 250 even with the
  // right side on.
  for (const Case c : {Case{-1, -4, false, false, true}, {-33, -40, false, false, false}, {287, 280, false, false, true},
                       {288, 283, false, false, false}, {3, -4, false, false, false}, {3, -4, true, false, true},
                       {8, -4, true, false, false}, {250, 250, false, true, true}, {250, 247, false, true, false},
                       {256, 250, false, true, true}})
    EXPECT_EQ(margin_sprite_paints(c.x, c.sprite_x, 32, c.left_on, c.right_on), c.paints)
        << c.x << " " << c.sprite_x;
}

}  // namespace
}  // namespace qn_ppu::wide

namespace qn_ppu::wide {
namespace {

// A world of 8x8-tile blocks wider than the picture; the PPU draws columns 0..63 from two
// nametables, the margins take the columns beside them from the same world.
uint8_t world_tile(int col, int row) { return ((col / 4 + row / 4 + (col < 0 ? 1 : 0)) & 1) ? SOLID1 : DIAG; }
// For example column -1 gives 63 / 8 & 3 = 3.
uint8_t world_palette(int col) { return static_cast<uint8_t>(((col + 64) / 8) & 3); }

void dump_png(const std::string& name, uint32_t width, const Bytes& pixels) {
  const char* dir = std::getenv("QN_PPU_DUMP_DIR");
  if (!dir) return;
  auto png = png::encode_indexed_png_wh(width, pixels.size() / width, pixels);
  ASSERT_TRUE(png.ok());
  std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

TEST(WideRender, PpuFrameWithMargins) {
  const Bytes chr = make_chr();
  state::Ppu ppu;
  ASSERT_TRUE(ppu.load_chr_4k(0, 0, qn_util::ByteView(chr).first(4096)));
  ASSERT_TRUE(ppu.load_chr_4k(1, 1, qn_util::ByteView(chr).subspan(4096)));
  for (int table = 0; table < 2; ++table) {
    for (int row = 0; row < 30; ++row)
      for (int col = 0; col < 32; ++col)
        ppu.nametables[table * 1024 + row * 32 + col] = world_tile(table * 32 + col, row);
    for (int a = 0; a < 64; ++a) {
      // Multiplying by 0x55 repeats the 2-bit palette in all four quadrants of an attribute byte;
      // each byte starts at column (a % 8) * 4.
      const uint8_t p = world_palette(table * 32 + (a % 8) * 4);
      ppu.nametables[table * 1024 + 960 + a] = static_cast<uint8_t>(p * 0x55);
    }
  }
  const uint8_t pal[32] = {0x0F, 0x16, 0x27, 0x30, 0x0F, 0x1A, 0x2A, 0x3A, 0x0F, 0x11, 0x21, 0x31, 0x0F, 0x14,
                           0x24, 0x34, 0x0F, 0x05, 0x15, 0x25, 0x0F, 0x08, 0x18, 0x28, 0x0F, 0x02, 0x12, 0x22};
  std::copy(std::begin(pal), std::end(pal), ppu.palette.begin());
  for (unsigned s = 0; s < 16; ++s) {
    ppu.oam[s * 4] = static_cast<uint8_t>(40 + s * 11);
    ppu.oam[s * 4 + 1] = s % 2 ? SOLID3 : LEFT4;
    ppu.oam[s * 4 + 2] = static_cast<uint8_t>(s & 3);
    ppu.oam[s * 4 + 3] = static_cast<uint8_t>(s * 17);
  }
  ppu.mask = 0x1E;
  ppu.ctrl = 0x10;  // background from page 1
  ppu.set_record(true);
  ppu.set_beam(-1, 320);
  ppu.set_beam_access(120, 0, state::CATCH_UP_LINES);  // a scroll split below the top half
  ppu.write_scroll(13);
  ppu.complete_frame();
  const FrameRecord& rec = *ppu.previous_record;

  // Eleven tiles per side gives 256 + 2 * 88 pixels of width.
  Margins margins(11);
  margins.sprites = {{-40, 60, SOLID3, 0x01}, {262, 150, LEFT4, 0x62}};
  for (size_t j = 0; j < 240; ++j) {
    const LineRecord& l = rec.lines[j];
    MarginRow& r = margins.rows[j];
    r.valid = 1;
    const int first_col = l.start_v & 31;  // the line's fetch 0
    // Page 1 matches ctrl 0x10's background half, which was loaded as bank 1; the coarse row and
    // fine row come from the line's own start_v.
    const auto ref = [&](int col) {
      return TileRef{1, 1, world_tile(col, static_cast<int>(l.start_v >> 5) & 31), world_palette(col),
                     static_cast<uint8_t>(l.start_v >> 12), 0, 0, 0};
    };
    for (int k = 0; k < 21; ++k) {
      r.left[static_cast<size_t>(k)] = ref(first_col - 1 - k);
      r.right[static_cast<size_t>(k)] = ref(first_col + 32 + k);
    }
  }
  WideFrame wide(0);
  render_wide_indexed(ppu.frame, rec, margins, chr, wide);
  ASSERT_EQ(wide.width, 256u + 2 * 88);
  // The picture itself is untouched and the margins continue the world's blocks.
  for (size_t j = 0; j < 240; j += 7)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(at(wide, j, x), ppu.frame[j * 256 + static_cast<size_t>(x)]);
  // world_palette(-1) is 3, so this reads palette entry 13.
  EXPECT_EQ(at(wide, 10, -1), ppu.palette[4 * world_palette(-1) + 1]);  // SOLID1 left of column 0
  EXPECT_EQ(at(wide, 62, -40), 0x28);                                     // margin sprite
  dump_png("ppu_frame.png", 256, ppu.frame);
  dump_png("ppu_frame_wide.png", wide.width, wide.pixels);
}

}  // namespace
}  // namespace qn_ppu::wide
