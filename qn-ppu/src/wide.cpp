/*
 * Widens a 256x240 picture of colour indices with a margin of 8 pixels per extra tile on each
 * side. The margins are rebuilt from a frame record of the tiles and sprites each line fetched,
 * and from margin rows of tiles lying past the window. render_wide_indexed copies each picture
 * line into the middle of a WideFrame row, then paints the margins through bg_pixel, which maps a
 * screen X to a tile with wide_bg_tile and to a pixel value with chr_sub. edge_fill decides per
 * line whether the left 8 or right 8 window columns are redrawn from edge tiles: the left 8 when
 * clipping hides them, the right 8 when an opaque sprite at X 248 covers them. Those columns are
 * then recomposed from background and window_sprite_pixel. Margin sprites come last, and each
 * column is claimed by the first opaque sprite pixel that reaches it.
 */
#include "qn_ppu/wide.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "qn_util/result.hpp"
#include "qn_util/text.hpp"

namespace qn_ppu::wide {

using qn_util::ByteView;

namespace {

// Each side gets 8 pixels per tile, so 11 tiles give 256 + 176 = 432 pixels; counts above
// MAX_TILES are clamped.
uint32_t width_for(uint8_t tiles) { return 256 + 16u * std::min(tiles, MAX_TILES); }

// Floor division by 8: pixels left of a tile boundary belong to the tile before it, also left
// of the picture where b is negative (plain / would round those towards zero).
int32_t floor_div8(int32_t b) { return b >= 0 ? b / 8 : -((7 - b) / 8); }

// Greyscale (mask bit 0) keeps only bits 4 and 5 of the colour index.
uint8_t apply_grey(uint8_t mask, uint8_t colour) { return (mask & 1) ? static_cast<uint8_t>(colour & 0x30) : colour; }

// The two pattern bytes of a sprite's row, when the row lies inside the image.
bool sprite_row_bytes(ByteView chr, const SpriteRef& s, uint8_t& lo, uint8_t& hi) {
  // A sprite whose page is NO_PAGE has no pattern data to read.
  if (s.page == record::NO_PAGE) return false;
  // Each page is 4096 bytes and each tile 16; the low plane byte is at the row and the high plane
  // 8 bytes after it, and the bound keeps both inside chr.
  const size_t a = size_t{s.page} * 4096 + size_t{s.tile} * 16 + s.fine_row;
  if (a + 8 >= chr.size()) return false;
  lo = chr[a];
  hi = chr[a + 8];
  return true;
}

// Bit `bit` of each plane forms a value 0-3, with the high plane as bit 1; bit 7 is the leftmost
// pixel, so callers pass 7 - column unless the tile is flipped.
uint8_t bit_pixel(uint8_t lo, uint8_t hi, unsigned bit) {
  return static_cast<uint8_t>((((hi >> bit) & 1) << 1) | ((lo >> bit) & 1));
}

// An opaque sprite at X 248 in front of the background covers the right column entirely.
bool covers_right_column(ByteView chr, const SpriteRef& s) {
  uint8_t lo, hi;
  // lo | hi == 0xFF means all 8 pixels of the row are non-zero.
  return s.x == 248 && !s.behind && sprite_row_bytes(chr, s, lo, hi) && (lo | hi) == 0xFF;
}

// Null when the line has no margin row or its row is not marked valid; callers then use no margin
// data.
const MarginRow* valid_row(const Margins& margins, size_t line) {
  if (line >= margins.rows.size() || !margins.rows[line].valid) return nullptr;
  return &margins.rows[line];
}

// Unreachable from any input: the callers walk the picture's 240 lines.
void check_line(size_t line, const char* what) {
  if (line >= record::LINES) qn_util::fatal(std::string(what) + ": line " + std::to_string(line) + " out of range");
}

// value is empty when the tile or its pattern bytes are unavailable, and colour then falls back to
// the backdrop, as it does for pixel value 0.
struct BgPixel {
  std::optional<uint8_t> value;
  uint8_t colour = 0;
};

// The palette entry is the attribute row times 4 plus the pixel value: attribute 2 with value 3
// reads palette[11].
BgPixel bg_pixel(const LineRecord& line, const MarginRow* row, const EdgeFill& edges, int32_t x, ByteView chr) {
  const WideTile t = wide_bg_tile(line, row, edges, x);
  BgPixel px;
  px.value = chr_sub(chr, t.tile, t.column);
  px.colour = px.value && *px.value ? apply_grey(line.mask, line.palette[(t.tile.palette & 3) * 4 + *px.value])
                                    : line.backdrop;
  return px;
}

}  // namespace

WideFrame::WideFrame(uint8_t tiles) : pixels(size_t{width_for(tiles)} * 240, 0), width(width_for(tiles)) {}

void WideFrame::resize(uint8_t tiles) {
  const uint32_t w = width_for(tiles);
  // The same width is a no-op, so the buffer is reused from frame to frame; render_wide_indexed
  // rewrites every pixel of every row in either case.
  if (width == w && pixels.size() == size_t{w} * 240) return;
  width = w;
  height = 240;
  pixels.resize(size_t{w} * 240, 0);
}

// Tile counts above MAX_TILES are clamped, and every tile slot of every line starts as
// TileRef::none().
Margins::Margins(uint8_t t) : rows(record::LINES), tiles(std::min(t, MAX_TILES)) {
  for (MarginRow& r : rows) {
    r.left.fill(TileRef::none());
    r.right.fill(TileRef::none());
    r.left_edge.fill(TileRef::none());
    r.right_edge.fill(TileRef::none());
  }
}

// Accepts one of the names (case-insensitive, with surrounding spaces trimmed) or a decimal count
// with an optional leading '+': " +12 " gives 12 when MAX_TILES allows it. Empty text, other
// characters or a count above MAX_TILES give nullopt.
std::optional<uint8_t> preset_tiles(std::string_view text) {
  text = qn_util::text::trim(text);
  const std::string lower = qn_util::text::ascii_lower(text);
  if (lower == "off" || lower == "none") return 0;
  if (lower == "16:9") return 11;
  if (lower == "21:9") return 19;
  if (lower == "16:10") return 8;
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Stopping past 255 keeps value from overflowing on a long run of digits.
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;  // not an 8-bit number
  }
  if (value > MAX_TILES) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Column 0 is the leftmost pixel, held in bit 7 of each plane; an invalid tile, a missing page or
// bytes past chr give nullopt.
std::optional<uint8_t> chr_sub(ByteView chr, const TileRef& tile, uint8_t column) {
  if (!tile.valid || tile.page == record::NO_PAGE) return std::nullopt;
  const size_t a = size_t{tile.page} * 4096 + size_t{tile.tile} * 16 + tile.fine_y;
  if (a + 8 >= chr.size()) return std::nullopt;
  return bit_pixel(chr[a], chr[a + 8], 7 - (column & 7u));
}

WideTile wide_bg_tile(const LineRecord& line, const MarginRow* row, const EdgeFill& edges, int32_t x) {
  // b is the X among the fetched tiles, which start fine X pixels left of the window, and n is the
  // index into line.tiles. Fine X 3 and x = 13 give b = 16, which is tile 2, column 0; x = -4
  // gives b = -1, which is tile -1, column 7.
  const int32_t b = x + (line.start_fine_x & 7);
  const int32_t n = floor_div8(b);
  WideTile out;
  out.column = static_cast<uint8_t>(b & 7);
  const MarginRow* r = row && row->valid ? row : nullptr;
  // Only tiles 0-33 were fetched for the line; any other index gives an empty tile.
  auto fetch = [&](int32_t k) { return k >= 0 && k <= 33 ? line.tiles[static_cast<size_t>(k)] : TileRef::none(); };

  // With background off (mask bit 3), every position has an empty tile and so shows the backdrop.
  if (!(line.mask & 0x08)) return out;
  if (x < 0) {
    if (!r) return out;
    if (b < 0) {
      // left[0] is the tile just left of tile 0 and left[1] the one before it; past MARGIN_COLUMNS
      // the tile stays empty.
      if (n >= -static_cast<int32_t>(MARGIN_COLUMNS)) out.tile = r->left[static_cast<size_t>(-n - 1)];
    } else {
      // Margin pixels that fine X shifts into tile 0 take the left edge tile when one is valid.
      out.tile = r->left_edge[0].valid ? r->left_edge[0] : fetch(0);
    }
    return out;
  }
  if (x <= 255) {
    // Inside the left fill, tiles 0 and 1 come from left_edge where it is valid, since clipping
    // hid them in the picture.
    if (edges.left_on && x < edges.left_limit) {
      if (r && n < 2) {
        out.tile = r->left_edge[static_cast<size_t>(n)].valid ? r->left_edge[static_cast<size_t>(n)] : fetch(n);
      } else {
        out.tile = fetch(n);
      }
      return out;
    }
    // With background clipping on (mask bit 1 clear), the left 8 pixels stay empty unless the edge
    // fill above took them.
    if (x < 8 && !(line.mask & 0x02)) return out;
    // Inside the right fill, tiles 31 and 32 come from right_edge where it is valid.
    if (edges.right_on && x >= edges.right_limit && r && (n == 31 || n == 32)) {
      const TileRef& e = r->right_edge[static_cast<size_t>(n - 31)];
      out.tile = e.valid ? e : fetch(n);
      return out;
    }
    out.tile = fetch(n);
    return out;
  }
  // right is indexed by n - 32, so x = 256 with fine X 0 reads right[0].
  if (r && n - 32 <= 20) out.tile = r->right[static_cast<size_t>(n - 32)];
  return out;
}

EdgeFill edge_fill(const FrameRecord& record, const Margins& margins, size_t line, ByteView chr) {
  check_line(line, "edge_fill");
  EdgeFill e;
  const LineRecord& l = record.lines[line];
  const MarginRow* row = valid_row(margins, line);
  // Edge fill stays off on lines that were not drawn, had background off, or have no margin row.
  if (!l.rendered || !(l.mask & 0x08) || !row) return e;
  // The left fill needs both clip bits (mask bits 1 and 2) clear, so that the left 8 columns show
  // neither background nor sprites.
  e.left_on = margins.fill_left_clip && (l.mask & 0x06) == 0;
  // The right fill needs sprites on and a sprite on the line whose opaque row covers columns
  // 248-255 in front of the background.
  if (margins.fill_right_clip && (l.mask & 0x10)) {
    for (const SpriteRef& s : record.sprites_on(line))
      if (covers_right_column(chr, s)) e.right_on = true;
  }
  e.left_limit = e.left_on ? 8 : 0;
  e.right_limit = e.right_on ? 248 : 256;
  const int32_t f = l.start_fine_x & 7;
  // With both edge tiles known, the fill reaches the end of tile 1 or starts at tile 31: fine X 3
  // gives left_limit 13 and right_limit 245.
  if (e.left_on && row->left_edge[0].valid && row->left_edge[1].valid) e.left_limit = 16 - f;
  if (e.right_on && row->right_edge[0].valid && row->right_edge[1].valid) e.right_limit = 248 - f;
  return e;
}

bool edge_drops_window_sprite(const EdgeFill& edges, const SpriteRef& s, std::span<const SpriteRef> line_sprites,
                              ByteView chr) {
  // Only sprites starting at X 248 or later reach the covered column.
  if (!edges.right_on || s.x <= 247) return false;
  if (covers_right_column(chr, s)) return true;
  // The other half of a sprite pair straddling the right edge, wrapped to the left edge.
  const uint8_t wrapped = static_cast<uint8_t>(s.x + 8);
  // The 8-bit sum wraps, so a sprite at X 250 pairs with one at X 2 on the same sprite row, and
  // the X 250 one is dropped.
  return std::any_of(line_sprites.begin(), line_sprites.end(), [&](const SpriteRef& o) {
    return o.oam_index != s.oam_index && o.x < 8 && o.x == wrapped && o.row == s.row;
  });
}

std::optional<SpritePixel> window_sprite_pixel(const FrameRecord& record, size_t line, ByteView chr,
                                               const EdgeFill& edges, int32_t x) {
  check_line(line, "window_sprite_pixel");
  const LineRecord& l = record.lines[line];
  // Outside the window, on undrawn lines, or with sprites off, there is no sprite pixel.
  if (x < 0 || x >= 256 || !l.rendered || !(l.mask & 0x10)) return std::nullopt;
  // The left 8 pixels show sprites only when sprite clipping is off (mask bit 2) or the left edge
  // is being filled.
  if (!(x > 7 || (l.mask & 0x04) || edges.left_on)) return std::nullopt;
  const std::span<const SpriteRef> sprites = record.sprites_on(line);
  // Sprites are tried in record order, and the first opaque pixel wins.
  for (const SpriteRef& s : sprites) {
    if (!(s.x <= x && x < s.x + 8)) continue;
    if (edge_drops_window_sprite(edges, s, sprites, chr)) continue;
    uint8_t lo, hi;
    if (!sprite_row_bytes(chr, s, lo, hi)) continue;
    const unsigned k = static_cast<unsigned>(x - s.x);
    const uint8_t p = bit_pixel(lo, hi, s.hflip ? k : 7 - k);
    if (p != 0) return SpritePixel{s, p};
  }
  return std::nullopt;
}

// Margin pixels always paint. Inside the window, a margin sprite paints only the filled edge
// columns it overlaps: the left ones when it starts left of 0, the right ones when it starts past
// 247.
bool margin_sprite_paints(int32_t x, int32_t sprite_x, int32_t margin_width, bool left_on, bool right_on) {
  if ((-margin_width <= x && x < 0) || (256 <= x && x < 256 + margin_width)) return true;
  if (sprite_x < 0 && left_on) return 0 <= x && x < 8;
  if (right_on && sprite_x > 247) return 248 <= x && x < 256;
  return false;
}

std::vector<MarginSpriteRow> margin_sprite_rows(const Margins& margins, const LineRecord& line_record, size_t line) {
  std::vector<MarginSpriteRow> out;
  // Collects the rows in the order for_each_margin_sprite_row reports them.
  for_each_margin_sprite_row(margins, line_record, line, [&](const MarginSpriteRow& r) { out.push_back(r); });
  return out;
}

void render_wide_indexed(ByteView nes_frame, const FrameRecord& record, const Margins& margins, ByteView chr,
                         WideFrame& out) {
  // Unreachable from any input: the callers pass a game's picture and frame record, whose
  // sizes are fixed when they are made (a save state fills them in place).
  if (nes_frame.size() != 256 * 240) qn_util::fatal("render_wide_indexed: the NES frame is not 61,440 bytes");
  if (record.lines.size() != record::LINES) qn_util::fatal("render_wide_indexed: the record does not have 240 lines");
  const uint8_t tiles = std::min(margins.tiles, MAX_TILES);
  out.resize(tiles);
  // m is each margin's width; at0 is offset by m so that screen X indexes it directly, with
  // negative X landing in the left margin.
  const int32_t m = 8 * tiles;
  const size_t width = out.width;

  for (size_t j = 0; j < record::LINES; ++j) {
    uint8_t* const row_out = out.pixels.data() + j * width;
    uint8_t* const at0 = row_out + m;  // screen X 0
    std::memcpy(at0, nes_frame.data() + j * 256, 256);
    const LineRecord& l = record.lines[j];
    const MarginRow* row = valid_row(margins, j);
    // Without a drawn line, a margin row or the background, both margins are plain backdrop.
    if (!(l.rendered && row && (l.mask & 0x08))) {
      std::memset(row_out, l.backdrop, static_cast<size_t>(m));
      std::memset(at0 + 256, l.backdrop, static_cast<size_t>(m));
      continue;
    }

    const EdgeFill edges = edge_fill(record, margins, j, chr);
    for (int32_t x = -m; x < 0; ++x) at0[x] = bg_pixel(l, row, edges, x, chr).colour;
    for (int32_t x = 256; x < 256 + m; ++x) at0[x] = bg_pixel(l, row, edges, x, chr).colour;

    // Recomposes one window pixel: the sprite shows when it is in front, or when the background
    // value is 0 or missing.
    auto repair = [&](int32_t x) {
      const BgPixel bg = bg_pixel(l, row, edges, x, chr);
      const auto s = window_sprite_pixel(record, j, chr, edges, x);
      if (s && (!s->sprite.behind || !bg.value || *bg.value == 0)) {
        at0[x] = apply_grey(l.mask, l.palette[0x10 + (s->sprite.palette & 3) * 4 + s->pixel]);
      } else {
        at0[x] = bg.colour;  // the backdrop when the pixel is 0 or unavailable
      }
    };
    // Only the filled edge columns are recomposed; the rest of the window keeps the game's
    // picture.
    if (edges.left_on)
      for (int32_t x = 0; x < edges.left_limit; ++x) repair(x);
    if (edges.right_on)
      for (int32_t x = std::max(edges.right_limit, 0); x < 256; ++x) repair(x);

    if (margins.sprites.empty()) continue;
    // claimed marks wide columns that already hold a sprite pixel, so the first sprite to reach a
    // column keeps it.
    std::array<uint8_t, MAX_WIDTH> claimed{};
    // When the left 8 columns can show sprites, the window's own sprite pixels there are claimed
    // first, and margin_sprite_paints lets margin sprites fill the remaining ones.
    const bool pre_claim =
        margins.edge_sprites && ((l.mask & 0x04) || (margins.fill_left_clip && !(l.mask & 0x02)));
    if (pre_claim) {
      for (int32_t x = 0; x < 8; ++x)
        if (window_sprite_pixel(record, j, chr, edges, x)) claimed[static_cast<size_t>(x + m)] = 1;
    }
    // Margin sprites are drawn only when background and sprites are both on.
    if ((l.mask & 0x18) != 0x18) continue;
    for_each_margin_sprite_row(margins, l, j, [&](const MarginSpriteRow& item) {
      const SpriteRef& s = item.sprite;
      uint8_t lo, hi;
      if (!sprite_row_bytes(chr, s, lo, hi)) return;
      for (unsigned k = 0; k < 8; ++k) {
        const int32_t x = item.x + static_cast<int32_t>(k);
        if (!margin_sprite_paints(x, item.x, m, pre_claim, edges.right_on)) continue;
        const uint8_t p = bit_pixel(lo, hi, s.hflip ? k : 7 - k);
        if (p == 0) continue;
        const auto col = static_cast<size_t>(x + m);
        if (claimed[col]) continue;
        // The column is claimed before the behind test, so a sprite hidden by background still
        // blocks later sprites there.
        claimed[col] = 1;
        if (s.behind) {
          const BgPixel bg = bg_pixel(l, row, edges, x, chr);
          if (bg.value && *bg.value != 0) continue;
        }
        at0[x] = apply_grey(l.mask, l.palette[0x10 + s.palette * 4 + p]);
      }
    });
  }
}

}  // namespace qn_ppu::wide
