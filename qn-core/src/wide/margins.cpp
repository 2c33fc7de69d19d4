/*
 * Builds the tile columns beside the picture for each scanline of the previous frame's PPU record.
 * On the overworld it decodes the run-length coded map in cart RAM and looks up each cell in a
 * terrain table. In the side view it reads area-map metatiles and resolves them through tile
 * tables in the area's PRG bank. The Game methods add the kept margin sprites and render the
 * widened frame. When there is no previous record, they render from an empty record with every row
 * invalid.
 */
#include "qn_core/wide/margins.hpp"

#include <algorithm>
#include <optional>

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_core/wide/margin_sprites.hpp"

namespace qn_core::wide::margins {

using qn_ppu::record::FrameRecord;
using qn_ppu::record::LineRecord;
using qn_ppu::record::TileRef;
using qn_ppu::wide::Margins;
using qn_ppu::wide::MarginRow;
using qn_util::ByteView;
using namespace routines::ram_map;

// Indexed by a map cell's low nibble, giving a palette and four tiles. The tile index is (tile row
// & 1) + 2 × (tile column & 1), so the order is even column top, even column bottom, odd column
// top, odd column bottom.
const std::array<Terrain, 16> TERRAIN = {{
    {2, {0x5C, 0x5D, 0x5E, 0x5F}},
    {1, {0xF4, 0xF4, 0xF4, 0xF4}},
    {2, {0x60, 0x61, 0x62, 0x63}},
    {1, {0x5A, 0x5A, 0x5B, 0x5B}},
    {3, {0x6C, 0x6C, 0x6C, 0x6C}},
    {0, {0x6D, 0x6D, 0x6D, 0x6D}},
    {0, {0x68, 0x69, 0x6A, 0x6B}},
    {0, {0x6F, 0x6F, 0x6F, 0x6F}},
    {1, {0x70, 0x71, 0xFE, 0xFE}},
    {1, {0xFE, 0xFE, 0xFE, 0xFE}},
    {1, {0x6E, 0x6E, 0x6E, 0x6E}},
    {1, {0x64, 0x65, 0x66, 0x67}},
    {3, {0x6E, 0x6E, 0x6E, 0x6E}},
    {3, {0x6E, 0x6E, 0x6E, 0x6E}},
    {1, {0x56, 0x57, 0x58, 0x59}},
    {1, {0x40, 0x41, 0x42, 0x43}},
}};

namespace {

constexpr uint16_t PRG_RAM_BASE = 0x6000;
constexpr uint8_t MODE_OVERWORLD_MAP = MODE_OVERWORLD;

// RAM the margins read.

// The side view's area map: four screens of 13 rows of 16 metatiles, and the tile tables.
constexpr uint16_t SV_AREA_MAP = 0x6000;
// 13 rows of 16 one-byte metatiles.
constexpr unsigned SV_SCREEN_BYTES = 208;
constexpr uint16_t SV_TILE_TABLES = 0x0500;  // in the area's PRG bank: a pointer per palette

// The overworld map: 75 rows of 64 terrain cells, run-length coded (length = high nibble + 1).
constexpr unsigned OW_ROWS = 75;
constexpr unsigned OW_COLUMNS = 64;
constexpr uint16_t OW_ROW_POINTERS = 0x6000;
constexpr uint16_t OW_POINTED_DATA = 0x7000;
constexpr uint16_t OW_RUN_LIST = 0x7C00;
constexpr uint32_t PRG_RAM_END = 0x8000;
constexpr uint8_t OW_OUTSIDE = 12;

// Rounds toward minus infinity: floor_div(-1, 8) is -1 and floor_div(-9, 8) is -2, which plain
// division would round to 0 and -1.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Always in 0..m-1: modulo(-3, 30) is 27.
int modulo(int a, int m) { return ((a % m) + m) % m; }

// Reads past the end give 0, so a short PRG or cart RAM never indexes out of range.
uint8_t byte_at(ByteView bytes, size_t offset) { return offset < bytes.size() ? bytes[offset] : 0; }

TileRef entry(const LineRecord& line, uint8_t tile, uint8_t palette, uint8_t nametable, uint8_t coarse_x,
              uint8_t coarse_y) {
  TileRef t;
  t.valid = 1;
  // The pattern page follows PPUCTRL bit 4, and fine Y comes from bits 12-14 of v at the line's
  // start.
  t.page = line.chr_bank[(line.ctrl >> 4) & 1];
  t.tile = tile;
  t.palette = palette;
  t.fine_y = static_cast<uint8_t>((line.start_v >> 12) & 7);
  t.nametable = nametable;
  t.coarse_x = coarse_x;
  t.coarse_y = coarse_y;
  return t;
}

// --- side view -------------------------------------------------------------------------------

struct SideView {
  const std::array<uint8_t, ram::RAM_SIZE>& ram;
  ByteView prg_ram;
  ByteView prg;

  uint8_t fill() const { return ram[SV_FILL_METATILE] != 0 ? 0x40 : 0x42; }
  size_t bank_base() const { return size_t{ram[SAVED_PRG_BANK]} * 0x4000; }

  // The tile at CPU address `a` as the area's bank and the fixed last bank map it; 0 elsewhere.
  uint8_t cpu_byte(uint32_t a) const {
    // $C000 and above map into the last 16 KiB of PRG. For example, with 128 KiB of PRG, $C010
    // reads offset $1C010.
    if (a >= 0xC000) {
      if (prg.size() < 0x4000) return 0;
      return byte_at(prg, prg.size() - 0x4000 + (a - 0xC000));
    }
    if (a >= 0x8000) return byte_at(prg, bank_base() + (a & 0x3FFF));
    return 0;
  }

  TileRef column(const LineRecord& line, uint32_t n, unsigned cy) const {
    // n is a tile column in the area; each screen holds 32 of them, with two tile columns per
    // metatile. Tile rows start at 4, two per metatile. For n=70 and cy=9 the offset is 2·208 +
    // 2·16 + 3 = 451. Columns past 127, beyond the fourth screen, use the fill metatile.
    const uint8_t v =
        n > 127 ? fill()
                : byte_at(prg_ram, (SV_AREA_MAP - PRG_RAM_BASE) + (n / 32) * SV_SCREEN_BYTES + ((cy - 4) / 2) * 16 + ((n / 2) & 15));
    // The top two bits of the metatile pick both the palette and the tile-table pointer. The low
    // six bits pick a group of four tiles, within which column and row parity choose one.
    const size_t table = bank_base() + SV_TILE_TABLES + 2 * (v >> 6);
    const uint32_t pointer = byte_at(prg, table) | (byte_at(prg, table + 1) << 8);
    const uint32_t a = pointer + ((v & 63) * 4 + 2 * (n & 1) + (cy & 1));
    return entry(line, cpu_byte(a), static_cast<uint8_t>(v >> 6), static_cast<uint8_t>((n / 32) & 1),
                 static_cast<uint8_t>(n & 31), static_cast<uint8_t>(cy));
  }

  void row(const LineRecord& line, unsigned cy, unsigned count, MarginRow& out) const {
    const int camera = ram[CAMERA_X_PAGE] * 256 + ram[CAMERA_X];
    // The line's scroll is built from v's horizontal nametable bit, its coarse X and the fine X.
    const int scroll = ((line.start_v >> 10) & 1) * 256 + (line.start_v & 31) * 8 + line.start_fine_x;
    const int u = (camera - scroll) & 0x1FF;
    // Picks the world X of the line's left edge nearest the camera. For camera 300 and scroll 310,
    // u is 502, so w is 310 rather than -202.
    const int w = u > 256 ? camera - u + 512 : camera - u;
    // The first visible tile column; the left margin goes outward from n0-1 and the right margin
    // from n0+32.
    const int n0 = floor_div(w, 8);
    for (unsigned k = 0; k < count; ++k) {
      // Columns left of the area count as unsigned, far past its end: the fill metatile.
      out.left[k] = column(line, static_cast<uint32_t>(n0 - 1 - static_cast<int>(k)), cy);
      out.right[k] = column(line, static_cast<uint32_t>(n0 + 32 + static_cast<int>(k)), cy);
    }
  }
};

// --- overworld -------------------------------------------------------------------------------

struct Overworld {
  const std::array<uint8_t, ram::RAM_SIZE>& ram;
  ByteView prg_ram;
  std::array<uint32_t, OW_ROWS> row_start{};  // CPU addresses
  // The last row decoded: lines come in order, 16 to a map row.
  int cached_row = -1;
  std::array<uint8_t, OW_COLUMNS> cells{};

  // Uses the stored row pointers only when every one lies in $7000-$7FFF; otherwise the rows are
  // found by walking the run list.
  Overworld(const std::array<uint8_t, ram::RAM_SIZE>& r, ByteView cart_ram) : ram(r), prg_ram(cart_ram) {
    bool pointed = true;
    for (unsigned i = 0; i < OW_ROWS; ++i) {
      const uint32_t word = cart_byte(OW_ROW_POINTERS + 2 * i) | (cart_byte(OW_ROW_POINTERS + 2 * i + 1) << 8);
      row_start[i] = word;
      if (word < OW_POINTED_DATA || word >= PRG_RAM_END) pointed = false;
    }
    if (pointed) return;
    // Rows follow each other in the run list: a row ends before the run that would take it
    // past 64 cells.
    uint32_t at = OW_RUN_LIST;
    for (unsigned i = 0; i < OW_ROWS; ++i) {
      row_start[i] = at;
      unsigned total = 0;
      // A run that brings the total exactly to 64 stays in the row. One that would pass 64 breaks
      // out with `at` left on it, so it starts the next row.
      while (at < PRG_RAM_END) {
        total += (cart_byte(at) >> 4) + 1;
        if (total > OW_COLUMNS) break;
        ++at;
      }
    }
  }

  uint8_t cart_byte(uint32_t a) const { return a >= PRG_RAM_BASE ? byte_at(prg_ram, a - PRG_RAM_BASE) : 0; }
  // The terrain shown left of the map's first column.
  uint8_t region_fill() const { return ram[REGION] < 2 ? 11 : 12; }

  void decode(int row) {
    // Lines arrive in order, so 16 consecutive lines reuse one decoded row.
    if (row == cached_row) return;
    cached_row = row;
    cells.fill(OW_OUTSIDE);
    uint32_t at = row_start[static_cast<size_t>(row)];
    unsigned m = 0;
    while (m < OW_COLUMNS && at < PRG_RAM_END) {
      const uint8_t run = cart_byte(at++);
      // Runs are clipped at 64 cells. Cells no run reaches keep the outside terrain; for example,
      // run byte $35 fills four cells with terrain 5.
      const unsigned end = std::min<unsigned>(m + (run >> 4) + 1, OW_COLUMNS);
      std::fill(cells.begin() + m, cells.begin() + end, static_cast<uint8_t>(run & 0x0F));
      m = end;
    }
  }

  uint8_t terrain(int row, int column) {
    if (row < 0 || row >= static_cast<int>(OW_ROWS)) return OW_OUTSIDE;
    // Two tile columns per cell: column -1 gives cell -1 and the region fill, and column 128 gives
    // the outside terrain.
    const int m = floor_div(column, 2);
    if (m < 0) return region_fill();
    if (m >= static_cast<int>(OW_COLUMNS)) return OW_OUTSIDE;
    decode(row);
    return cells[static_cast<size_t>(m)];
  }

  TileRef column(const LineRecord& line, int row, int c, unsigned cy) {
    const Terrain& t = TERRAIN[terrain(row, c)];
    return entry(line, t.tiles[(cy & 1) + 2 * (c & 1)], t.palette, 0, static_cast<uint8_t>(c & 31), 0);
  }

  void row(const LineRecord& line, size_t j, unsigned cy, unsigned count, MarginRow& out) {
    const uint8_t way = ram[OW_WAY];
    // A part-way scroll step shifts the view right when the way is 2 and left when it is 1.
    const int d = way == 2 ? ram[OW_SCROLL_STEP] : way == 1 ? -ram[OW_SCROLL_STEP] : 0;
    // The world X of the picture's left edge: the camera column in 16-pixel cells, less half a
    // screen.
    const int x0 = ram[OW_COLUMN] * 16 - 128 + d;
    const int s = (line.start_v & 31) * 8 + (line.start_fine_x & 7);
    const int b = modulo(x0 - s, 256);
    // Takes the edge nearest x0: a difference over 128 means the nametable has wrapped, so 256 is
    // added back.
    const int w = x0 - b + (b > 128 ? 256 : 0);
    const int c0 = floor_div(w, 8);
    const int base = ram[OW_ROW] - 7 + static_cast<int>(j / 16);
    // The second vertical nametable adds 30 tile rows, so y2 is a metatile row from 0 to 59 halved
    // into 0..29 per nametable pair.
    const int y2 = static_cast<int>(cy + ((line.start_v & 0x800) ? 30 : 0)) / 2;
    const int r = modulo(base - y2, 30);
    // map_row is congruent to y2 modulo 30 and lies between base-45 and base-16. For base 50: y2 =
    // 5 gives 5, and y2 = 0 gives 30.
    const int map_row = r >= 16 ? base - r : base - r - 30;
    for (unsigned k = 0; k < count; ++k) {
      out.left[k] = column(line, map_row, c0 - 1 - static_cast<int>(k), cy);
      out.right[k] = column(line, map_row, c0 + 32 + static_cast<int>(k), cy);
    }
    // The two columns just inside each edge of the picture.
    out.left_edge = {column(line, map_row, c0, cy), column(line, map_row, c0 + 1, cy)};
    out.right_edge = {column(line, map_row, c0 + 31, cy), column(line, map_row, c0 + 32, cy)};
  }
};

}  // namespace

void build_margins(const std::array<uint8_t, ram::RAM_SIZE>& ram, ByteView prg_ram, ByteView prg,
                   const FrameRecord& record, uint8_t tiles, Margins& out) {
  const uint8_t t = std::min(tiles, qn_ppu::wide::MAX_TILES);
  out.tiles = t;
  out.rows.resize(qn_ppu::record::LINES);
  // One column more than the margin's tile count on each side, for fine scroll.
  const unsigned count = t + 1u;
  const uint8_t mode = ram[GAME_MODE];
  const uint8_t camera_row = ram[OW_ROW];
  // The map is used only while the camera row is between 30 and 104.
  const bool map_usable = mode == MODE_OVERWORLD_MAP && camera_row >= 30 && camera_row <= 104;
  std::optional<Overworld> overworld;
  const SideView side_view{ram, prg_ram, prg};

  for (size_t j = 0; j < qn_ppu::record::LINES; ++j) {
    MarginRow& row = out.rows[j];
    row.valid = 0;
    row.left_edge = {TileRef::none(), TileRef::none()};
    row.right_edge = {TileRef::none(), TileRef::none()};
    const LineRecord& line = record.lines[j];
    // Lines that were not rendered, or had the background off (mask bit 3), stay invalid.
    if (!line.rendered || !(line.mask & 0x08)) continue;
    const unsigned cy = (line.start_v >> 5) & 31;
    if (mode == MODE_OVERWORLD_MAP && cy < 30 && map_usable) {
      if (!overworld) overworld.emplace(ram, prg_ram);
      overworld->row(line, j, cy, count, row);
    } else if (mode == MODE_SIDE_VIEW && ram[FACTS_MENU] == 0 && cy >= 4 && cy <= 29) {
      side_view.row(line, cy, count, row);
    } else {
      continue;
    }
    row.valid = 1;
  }
}

}  // namespace qn_core::wide::margins

namespace qn_core::game {

bool Game::wide_margins(uint8_t tiles, qn_ppu::wide::Margins& out) const {
  const auto& record = ppu_bind.ppu.previous_record;
  // Without a previous frame's record, `out` is left untouched.
  if (!record) return false;
  wide::margins::build_margins(ram.bytes, prg_ram, prg_rom, *record, tiles, out);
  margin_sprites_into(out);
  return true;
}

void Game::margin_sprites_into(qn_ppu::wide::Margins& out) const {
  out.sprites.assign(margin_sprites->sprites.begin(), margin_sprites->sprites.end());
  // The count is clipped so a stale count never reads past the array.
  const size_t shown = std::min<size_t>(wide->shown_count, wide->shown.size());
  // The side-view sprites come first, then the overworld encounter sprites.
  out.sprites.insert(out.sprites.end(), wide->shown.begin(), wide->shown.begin() + static_cast<std::ptrdiff_t>(shown));
}

bool Game::compose_wide(uint8_t tiles, qn_ppu::wide::Margins& margins, qn_ppu::wide::WideFrame& frame) const {
  if (wide_margins(tiles, margins)) {
    qn_ppu::wide::render_wide_indexed(frame_buffer, *ppu_bind.ppu.previous_record, margins, chr_rom, frame);
    return true;
  }
  margins.tiles = std::min(tiles, qn_ppu::wide::MAX_TILES);
  margins.rows.resize(qn_ppu::record::LINES);
  for (auto& row : margins.rows) row.valid = 0;
  margins.sprites.clear();
  // Rendering still runs, with an empty record and every margin row invalid.
  static const qn_ppu::record::FrameRecord empty;
  qn_ppu::wide::render_wide_indexed(frame_buffer, empty, margins, chr_rom, frame);
  return false;
}

}  // namespace qn_core::game
