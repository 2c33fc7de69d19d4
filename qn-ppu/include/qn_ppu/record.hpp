#pragma once
// How each visible line of a frame was produced: background tile fetches, scroll and register
// values, palette and sprites. Later stages redraw lines from cartridge graphics with it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qn_ppu::record {

constexpr size_t LINES = 240;
constexpr size_t TILES_PER_LINE = 34;
constexpr uint8_t NO_PAGE = 0xFF;

// One background tile fetch; entry n of a line covers screen pixels 8n - fine X .. 8n + 7 - fine X.
struct TileRef {
  uint8_t valid = 0;  // 1 = fetched while rendering was enabled
  uint8_t page = NO_PAGE;  // CHR bank of the pattern half used
  uint8_t tile = 0;
  uint8_t palette = 0;
  uint8_t fine_y = 0;
  uint8_t nametable = 0;
  uint8_t coarse_x = 0;
  uint8_t coarse_y = 0;

  static constexpr TileRef none() { return TileRef{}; }
  friend bool operator==(const TileRef&, const TileRef&) = default;
};

// One sprite drawn on a line.
struct SpriteRef {
  uint8_t hflip = 0;
  uint8_t vflip = 0;
  uint8_t behind = 0;
  uint8_t tall = 0;  // 8x16 mode
  uint8_t oam_index = 0;
  uint8_t x = 0;
  uint8_t page = NO_PAGE;
  uint8_t tile = 0;      // the tile actually fetched (top or bottom of an 8x16 pair)
  uint8_t fine_row = 0;  // row within the 8x8 tile after vertical flip
  uint8_t row = 0;       // row within the sprite before flip
  uint8_t palette = 0;

  friend bool operator==(const SpriteRef&, const SpriteRef&) = default;
};

struct LineRecord {
  std::array<TileRef, TILES_PER_LINE> tiles{};
  uint16_t start_v = 0;
  std::array<uint8_t, 2> chr_bank{NO_PAGE, NO_PAGE};
  std::array<uint8_t, 32> palette{};
  uint16_t sprite_start = 0;
  uint8_t rendered = 0;
  uint8_t midline_write = 0;
  uint8_t midline_colour = 0;
  uint8_t overflow = 0;
  uint8_t start_fine_x = 0;
  uint8_t end_fine_x = 0;
  uint8_t ctrl = 0;
  uint8_t mask = 0;
  uint8_t backdrop = 0x0F;
  uint8_t sprite_count = 0;

  friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

struct FrameRecord {
  static constexpr size_t INITIAL_SPRITE_ROOM = 512;

  std::vector<SpriteRef> sprites;
  std::vector<LineRecord> lines;  // always LINES entries
  uint16_t rendered_lines = 0;

  FrameRecord();

  // The sprites of a rendered line (empty for a line not rendered this frame). line < 240.
  std::span<const SpriteRef> sprites_on(size_t line) const;
  // True when a line was rendered or a sprite recorded since the last clear.
  bool holds_anything() const { return rendered_lines != 0 || !sprites.empty(); }
  // Frame start: every line not rendered (other fields keep their stale values), no sprites.
  void clear();
};

}  // namespace qn_ppu::record
