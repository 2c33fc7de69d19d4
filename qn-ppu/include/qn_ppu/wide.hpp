#pragma once
// Widescreen frames: up to 20 tile columns drawn beside each side of the 256-pixel picture from
// tile descriptions and margin sprites, plus the repair of the masked left column and of a right
// column covered by an edge sprite. All pattern data comes from the cartridge CHR image through
// the recorded bank pages, never from the PPU's pattern memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qn_ppu/margin_sprite.hpp"
#include "qn_ppu/record.hpp"
#include "qn_util/bytes.hpp"

namespace qn_ppu::wide {

using margin_sprite::MarginSprite;
using record::FrameRecord;
using record::LineRecord;
using record::SpriteRef;
using record::TileRef;

constexpr uint8_t MAX_TILES = 20;
// One more than the widest margin, so that a fine-scrolled line still covers 20 columns.
constexpr size_t MARGIN_COLUMNS = 21;
constexpr size_t MAX_WIDTH = 256 + 16 * MAX_TILES;

struct WideFrame {
  std::vector<uint8_t> pixels;  // width x height palette colours, row-major
  uint32_t width = 256;
  uint32_t height = 240;

  // Zero-filled, for min(tiles, 20) columns per side.
  explicit WideFrame(uint8_t tiles = 0);
  // Changes the size only when it differs; existing bytes are neither moved nor cleared.
  void resize(uint8_t tiles);
};

struct MarginRow {
  uint8_t valid = 0;
  std::array<TileRef, MARGIN_COLUMNS> left{};   // k-th column left of the picture
  std::array<TileRef, MARGIN_COLUMNS> right{};  // fetch position 32 + k of the line
  std::array<TileRef, 2> left_edge{};           // replacements for fetch positions 0 and 1
  std::array<TileRef, 2> right_edge{};          // replacements for fetch positions 31 and 32

  friend bool operator==(const MarginRow&, const MarginRow&) = default;
};

struct Margins {
  std::vector<MarginSprite> sprites;  // earlier entries in front
  std::vector<MarginRow> rows;        // one per line, 240
  bool fill_left_clip = false;
  bool fill_right_clip = false;
  bool edge_sprites = false;  // margin sprites may continue into the picture's left 8 pixels
  uint8_t tiles = 0;

  explicit Margins(uint8_t tiles = 0);
};

// The repair zones of one line: [0, left_limit) when left_on, [right_limit, 256) when right_on.
struct EdgeFill {
  int32_t left_limit = 0;
  int32_t right_limit = 256;
  bool left_on = false;
  bool right_on = false;
  friend bool operator==(const EdgeFill&, const EdgeFill&) = default;
};

struct WideTile {
  TileRef tile;
  uint8_t column = 0;  // pixel column within the tile, 0..7
  friend bool operator==(const WideTile&, const WideTile&) = default;
};

struct SpritePixel {
  SpriteRef sprite;
  uint8_t pixel = 0;  // 1..3
};

struct MarginSpriteRow {
  size_t index = 0;  // position in Margins::sprites
  int32_t x = 0;
  SpriteRef sprite;  // oam_index and x are 0
};

// "off"/"none" 0, "16:9" 11, "21:9" 19, "16:10" 8, or a decimal 0..20 with an optional "+".
std::optional<uint8_t> preset_tiles(std::string_view text);

// Draws the NES frame (61,440 bytes) with its margins and repaired edges into `out`.
void render_wide_indexed(qn_util::ByteView nes_frame, const FrameRecord& record, const Margins& margins,
                         qn_util::ByteView chr, WideFrame& out);

// The tile and pixel column that shows at screen X x (negative: left margin) of a line.
WideTile wide_bg_tile(const LineRecord& line, const MarginRow* row, const EdgeFill& edges, int32_t x);
// Pixel value 0..3 of a tile row, or none when the tile is not there or not inside the image.
std::optional<uint8_t> chr_sub(qn_util::ByteView chr, const TileRef& tile, uint8_t column);
EdgeFill edge_fill(const FrameRecord& record, const Margins& margins, size_t line, qn_util::ByteView chr);
std::optional<SpritePixel> window_sprite_pixel(const FrameRecord& record, size_t line, qn_util::ByteView chr,
                                               const EdgeFill& edges, int32_t x);
bool margin_sprite_paints(int32_t x, int32_t sprite_x, int32_t margin_width, bool left_on, bool right_on);
// Whether a picture sprite gives way to the right repair zone's replacement tiles.
bool edge_drops_window_sprite(const EdgeFill& edges, const SpriteRef& sprite, std::span<const SpriteRef> line_sprites,
                              qn_util::ByteView chr);

// Calls fn(MarginSpriteRow) for each margin sprite that covers `line`, in list order.
template <class Fn>
void for_each_margin_sprite_row(const Margins& margins, const LineRecord& line_record, size_t line, Fn&& fn) {
  const bool tall = (line_record.ctrl & 0x20) != 0;
  const int j = static_cast<int>(line);
  for (size_t i = 0; i < margins.sprites.size(); ++i) {
    const MarginSprite& s = margins.sprites[i];
    const int y = s.y;
    if (!(y < j && j < y + (tall ? 17 : 9))) continue;
    const int r = j - y - 1;
    const bool vflip = (s.attr & 0x80) != 0;
    SpriteRef ref;
    if (tall) {
      const int rr = vflip ? 15 - r : r;
      ref.fine_row = static_cast<uint8_t>(rr & 7);
      ref.tile = static_cast<uint8_t>((s.tile & 0xFE) + (rr > 7 ? 1 : 0));
      ref.page = line_record.chr_bank[s.tile & 1];
    } else {
      ref.fine_row = static_cast<uint8_t>(vflip ? 7 - r : r);
      ref.tile = s.tile;
      ref.page = line_record.chr_bank[(line_record.ctrl >> 3) & 1];
    }
    if (ref.page == record::NO_PAGE) continue;
    ref.hflip = (s.attr >> 6) & 1;
    ref.vflip = vflip;
    ref.behind = (s.attr >> 5) & 1;
    ref.tall = tall;
    ref.row = static_cast<uint8_t>(r);
    ref.palette = s.attr & 3;
    fn(MarginSpriteRow{i, s.x, ref});
  }
}

std::vector<MarginSpriteRow> margin_sprite_rows(const Margins& margins, const LineRecord& line_record, size_t line);

}  // namespace qn_ppu::wide
