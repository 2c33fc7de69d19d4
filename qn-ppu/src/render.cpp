// The line renderer: background pixels of the open line as far as needed, then sprites, the
// frame row and the record line when the line is finished.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "qn_ppu/state.hpp"
#include "vram_addr.hpp"

namespace qn_ppu::state {

namespace {
uint8_t pattern_pixel(uint8_t lo, uint8_t hi, unsigned bit) {
  return static_cast<uint8_t>((((hi >> bit) & 1) << 1) | ((lo >> bit) & 1));
}

// A byte with its bits in the opposite order.
constexpr std::array<uint8_t, 256> REVERSED = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i)
      if (b & (1u << i)) t[b] |= static_cast<uint8_t>(0x80u >> i);
  return t;
}();

// Eight pixels are handled as one 64-bit word, leftmost pixel in the lowest byte, which is
// the lowest address when the word is stored.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t EACH_BYTE = 0x0101010101010101;

// A pattern byte spread over eight bytes, $FF where its bit is set, leftmost pixel (bit 7)
// first.
constexpr std::array<uint64_t, 256> BYTE_MASK = [] {
  std::array<uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i)
      if (b & (0x80u >> i)) t[b] |= uint64_t{0xFF} << (8 * i);
  return t;
}();

// A byte spread over eight bytes the other way round: $FF where its bit is set, bit 0 first.
constexpr std::array<uint64_t, 256> SPREAD = [] {
  std::array<uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i)
      if (b & (1u << i)) t[b] |= uint64_t{0xFF} << (8 * i);
  return t;
}();

// The four colours of one palette row for eight pixels at once, each in every byte: over the
// backdrop, a low-plane bit adds `low`, a high-plane bit `high`, and both together `both` as
// well, so that colour p is the backdrop xor exactly what p's bits select.
struct RowColours {
  uint64_t low;   // backdrop xor colour 1
  uint64_t high;  // backdrop xor colour 2
  uint64_t both;  // backdrop xor colours 1, 2 and 3
};

// The colours of the four background palette rows over backdrop `back` (in every byte of
// `base`), greyscale applied once per entry with a mask rather than a test per entry.
inline void make_row_colours(RowColours (&rows)[4], uint64_t base, const std::array<uint8_t, 32>& palette,
                             uint8_t mask) {
  const uint8_t keep = (mask & 1) ? 0x30 : 0xFF;
  for (unsigned r = 0; r < 4; ++r) {
    const uint64_t c1 = (palette[r * 4 + 1] & keep) * EACH_BYTE;
    const uint64_t c2 = (palette[r * 4 + 2] & keep) * EACH_BYTE;
    const uint64_t c3 = (palette[r * 4 + 3] & keep) * EACH_BYTE;
    rows[r] = {base ^ c1, base ^ c2, base ^ c1 ^ c2 ^ c3};
  }
}

// The colours and opacity flags of a tile row's eight pixels, chosen byte by byte without a
// branch or a per-pixel lookup.
struct TileRow {
  uint64_t colour;
  uint64_t opaque;
};
inline TileRow tile_row(uint8_t lo, uint8_t hi, uint64_t base, const RowColours& c) {
  const uint64_t l = BYTE_MASK[lo], h = BYTE_MASK[hi];
  return {base ^ (l & c.low) ^ (h & c.high) ^ (l & h & c.both), (l | h) & EACH_BYTE};
}

// The pattern row a sprite shows `row` lines below its top: its tile, the pattern half the
// tile lies in and the row within the tile. An 8x16 sprite takes its half from bit 0 of the
// tile byte and its two tiles from the even one up; an 8x8 sprite its half from PPUCTRL.
struct SpriteRow {
  unsigned tile;
  unsigned half;
  unsigned fine_row;
};
inline SpriteRow sprite_row(uint8_t tile_byte, bool vflip, bool tall, uint8_t ctrl, unsigned row) {
  if (tall) {
    const unsigned r = vflip ? 15 - row : row;
    return {(tile_byte & 0xFEu) + (r > 7 ? 1u : 0u), tile_byte & 1u, r & 7};
  }
  return {tile_byte, (ctrl >> 3) & 1u, vflip ? 7 - row : row};
}

// The first `count` pixels of a tile row from pixel `column` on.
inline void store_part(const TileRow& row, unsigned column, unsigned count, uint8_t* colour, uint8_t* opaque) {
  for (unsigned i = 0; i < count; ++i) {
    colour[i] = static_cast<uint8_t>(row.colour >> (8 * (column + i)));
    opaque[i] = static_cast<uint8_t>(row.opaque >> (8 * (column + i)));
  }
}
// A line's fetches with rendering off.
constexpr std::array<BgFetch, FETCHES_PER_LINE> NO_FETCHES = [] {
  std::array<BgFetch, FETCHES_PER_LINE> none;
  none.fill(BgFetch::none());
  return none;
}();
}  // namespace

// What every fetch of one catch-up shares: rendering, mirroring, PPUCTRL and the CHR banks do
// not change while the renderer runs.
struct Ppu::FetchSource {
  bool enabled;
  const uint8_t* nametables;
  uint16_t table_select;  // address bit that picks the second table (none, bit 10 or bit 11)
  uint16_t fixed_table;   // offset of the table when no bit picks it
  const uint8_t* pattern_half;
  uint8_t page;

  explicit FetchSource(const Ppu& ppu) {
    enabled = ppu.rendering_enabled();
    nametables = ppu.nametables.data();
    static constexpr uint16_t SELECT[4] = {0, 0, 0x0400, 0x0800};
    table_select = SELECT[ppu.mirroring & 3];
    fixed_table = (ppu.mirroring & 3) == 1 ? 1024 : 0;
    const unsigned half = (ppu.ctrl >> 4) & 1;
    pattern_half = ppu.pattern.data() + half * 4096;
    page = ppu.chr_bank[half];
  }

  // The pattern bytes of the tile at `addr`, which then moves one tile right. Only the sprite-0
  // look-ahead fetches one tile at a time, and it asks whether a pixel is opaque: attribute
  // and record entry are made when the line really fetches the tile.
  void fetch(uint16_t& addr, BgFetch& out) const {
    if (!enabled) {
      out = BgFetch::none();
      return;
    }
    const uint8_t* table = nametables + ((addr & table_select) ? 1024 : fixed_table);
    const uint8_t tile = table[addr & 0x3FF];
    const uint8_t* row = pattern_half + tile * 16u + ((addr >> 12) & 7);
    out.lo = row[0];
    out.hi = row[8];
    addr = vram_addr::coarse_x_increment(addr);
  }
};

void Ppu::fetch_entries(unsigned n, unsigned end) {
  const FetchSource source(*this);
  // In runs along one nametable row: within a run only coarse X moves, so the row, the
  // attribute row, the pattern row and most of the record bytes stay put.
  while (n < end) {
    const unsigned first_x = v & 31;
    const unsigned run = std::min(end - n, 32 - first_x);
    const uint8_t* table = source.nametables + ((v & source.table_select) ? 1024 : source.fixed_table);
    const uint8_t* names = table + (v & 0x3E0);
    const uint8_t* attrs = table + (0x3C0 | ((v >> 4) & 0x38));
    const unsigned y_shift = (v >> 4) & 4;
    const unsigned fine_y = (v >> 12) & 7;
    const uint8_t* rows = source.pattern_half + fine_y;
    // The eight record bytes in field order, assembled in a register and stored at once.
    static_assert(sizeof(TileRef) == 8);
    const uint64_t fixed = uint64_t{1} | uint64_t{source.page} << 8 | uint64_t{fine_y} << 32 |
                           uint64_t{(v >> 10) & 3u} << 40 | uint64_t{(v >> 5) & 31u} << 56;
    // Every load of a tile comes before its stores: a byte store may alias anything, and would
    // otherwise make the compiler load the pattern bytes again.
    BgFetch* f = &fetches[n];
    uint64_t ref = fixed | uint64_t{first_x} << 48;
    for (unsigned x = first_x; x < first_x + run; ++x, ++f, ref += uint64_t{1} << 48) {
      const unsigned tile = names[x];
      const unsigned attr = (attrs[x >> 2] >> ((x & 2) | y_shift)) & 3;
      const uint8_t lo = rows[tile * 16];
      const uint8_t hi = rows[tile * 16 + 8];
      f->tile = std::bit_cast<TileRef>(ref | uint64_t{tile} << 16 | uint64_t{attr} << 24);
      f->lo = lo;
      f->hi = hi;
      f->attr = static_cast<uint8_t>(attr);
    }
    n += run;
    // Past column 31 the next tile is column 0 of the horizontally adjacent table.
    v = first_x + run == 32 ? static_cast<uint16_t>((v & ~0x1F) ^ 0x0400) : static_cast<uint16_t>(v + run);
  }
}

void Ppu::fetch_through(unsigned last) {
  if (last < fetch_count || fetch_count >= FETCHES_PER_LINE) return;
  const unsigned end = std::min<unsigned>(last + 1, FETCHES_PER_LINE);
  const unsigned n = fetch_count;
  fetch_count = static_cast<uint16_t>(end);
  if (!rendering_enabled()) {
    std::copy(NO_FETCHES.begin() + n, NO_FETCHES.begin() + end, fetches.begin() + n);
    return;
  }
  fetch_entries(n, end);
}

void Ppu::emit_whole_line(unsigned fetch_end) {
  line_started = true;
  line_start_v = v;
  line_start_fine_x = fine_x;
  line_x = 256;
  fetch_count = static_cast<uint16_t>(fetch_end);
  fetch_entries(0, fetch_end);
  const uint8_t back = backdrop();
  uint8_t* const colour_out = line_colour.data();
  uint8_t* const opaque_out = line_opaque.data();
  if (!(mask & 0x08)) {
    // Sprites only: the background is the backdrop.
    std::memset(colour_out, back, 256);
    std::memset(opaque_out, 0, 256);
    return;
  }
  const uint64_t base = back * EACH_BYTE;
  RowColours rows[4];
  make_row_colours(rows, base, palette, mask);
  // Entry n covers pixels 8n - fine X .. 8n + 7 - fine X: entry 0 shows its last 8 - fine X
  // pixels, entries 1 to 31 all eight, entry 32 its first fine X, entry 33 none.
  const unsigned fx = fine_x;
  auto row_of = [&rows, base](const BgFetch& f) { return tile_row(f.lo, f.hi, base, rows[f.attr]); };
  // Whole words throughout: entry 0's shown pixels shifted to the line's start, with the word's
  // last fx bytes left for entry 1 to cover, and the line's last eight pixels put together from
  // entries 31 and 32.
  TileRow row = row_of(fetches[0]);
  std::memcpy(colour_out, &(row.colour >>= 8 * fx), 8);
  std::memcpy(opaque_out, &(row.opaque >>= 8 * fx), 8);
  for (unsigned n = 1; n < 32; ++n) {
    row = row_of(fetches[n]);
    std::memcpy(colour_out + 8 * n - fx, &row.colour, 8);
    std::memcpy(opaque_out + 8 * n - fx, &row.opaque, 8);
  }
  if (fx != 0) {
    const TileRow next = row_of(fetches[32]);
    const unsigned shown = 8 * (8 - fx);  // bits of entry 31 in the last word
    const uint64_t colour = (row.colour >> (64 - shown)) | (next.colour << shown);
    const uint64_t opaque = (row.opaque >> (64 - shown)) | (next.opaque << shown);
    std::memcpy(colour_out + 248, &colour, 8);
    std::memcpy(opaque_out + 248, &opaque, 8);
  }
  if (!(mask & 0x02)) {
    std::memset(colour_out, back, 8);
    std::memset(opaque_out, 0, 8);
  }
}

void Ppu::emit_bg_until(uint16_t end) {
  end = std::min<uint16_t>(end, 256);
  if (!line_started) {
    if (end == 256 && rendering_enabled()) {
      // Only the fetches the pixels need: the line's last ones wait for its end.
      emit_whole_line((255u + fine_x) / 8 + 1);
      return;
    }
    line_started = true;
    line_x = 0;
    line_start_v = v;
    line_start_fine_x = fine_x;
    fetch_count = 0;
    fetch_through(1);
  }
  // Catch-up only moves forward: a lower target than what is already drawn changes nothing.
  if (line_x >= end) return;
  const unsigned fx = fine_x;
  unsigned x = line_x;
  // Fetches depend on nothing the pixels change, so the span's fetches can all come first:
  // one per tile that a pixel of the span needs, as when they are made pixel by pixel.
  const unsigned last_tile = (end - 1u + fx) / 8;
  fetch_through(last_tile);
  line_x = end;

  const uint8_t back = backdrop();
  uint8_t* const colour_out = line_colour.data();
  uint8_t* const opaque_out = line_opaque.data();
  // Pixels left of this show the backdrop: all of them with the background off, the first
  // eight with the left column clipped.
  const unsigned visible_from = (mask & 0x08) ? ((mask & 0x02) ? 0 : 8) : 256;
  if (x < visible_from) {
    const unsigned n = std::min<unsigned>(end, visible_from) - x;
    std::memset(colour_out + x, back, n);
    std::memset(opaque_out + x, 0, n);
    x += n;
  }
  // One tile at a time: the pixels of a tile share its fetch and its four colours.
  if (x >= end) return;
  const uint64_t base = back * EACH_BYTE;
  RowColours rows[4];
  make_row_colours(rows, base, palette, mask);
  auto fetch_at = [this](unsigned x_plus_fx) -> const BgFetch& {
    return fetches[std::min<unsigned>(x_plus_fx / 8, FETCHES_PER_LINE - 1)];
  };
  // A part tile up to the first tile boundary, whole tiles, then a part tile to `end`.
  if (const unsigned column = (x + fx) & 7; column != 0) {
    const unsigned count = std::min<unsigned>(end - x, 8 - column);
    const BgFetch& e = fetch_at(x + fx);
    store_part(tile_row(e.lo, e.hi, base, rows[e.attr & 3]), column, count, colour_out + x, opaque_out + x);
    x += count;
  }
  // x + fx is a multiple of 8 from here, and x + fx < 256 + 8 keeps the index within 32.
  for (const BgFetch* e = &fetches[(x + fx) / 8]; x + 8 <= end; x += 8, ++e) {
    const TileRow pixels = tile_row(e->lo, e->hi, base, rows[e->attr & 3]);
    std::memcpy(colour_out + x, &pixels.colour, 8);
    std::memcpy(opaque_out + x, &pixels.opaque, 8);
  }
  if (x < end) {
    const BgFetch& e = fetch_at(x + fx);
    store_part(tile_row(e.lo, e.hi, base, rows[e.attr & 3]), 0, end - x, colour_out + x, opaque_out + x);
  }
}

std::optional<uint8_t> Ppu::probe_sprite0(int line) const {
  // Only sprite 0's own eight columns can hit, so only the background under them is worked
  // out: from what the line has drawn, or else from the fetch that pixel would use.
  const bool tall = (ctrl & 0x20) != 0;
  const int y = oam[0];
  if (!(y < line && line < y + (tall ? 16 : 8) + 1)) return std::nullopt;
  const uint8_t tile_byte = oam[1];
  const uint8_t attr = oam[2];
  const uint8_t sx = oam[3];
  const auto row = static_cast<unsigned>(line - y - 1);
  const bool vflip = (attr & 0x80) != 0;
  const auto [tile, half, fine_row] = sprite_row(tile_byte, vflip, tall, ctrl, row);
  const size_t addr = half * 4096 + tile * 16 + fine_row;
  const uint8_t lo = pattern[addr];
  const uint8_t hi = pattern[addr + 8];
  const bool hflip = (attr & 0x40) != 0;

  // Fetches not made yet are worked out on copies: the index that comes next, the address it
  // reads, and the last one worked out.
  unsigned next = line_started ? fetch_count : 0;
  uint16_t next_addr = v;
  BgFetch ahead;
  const FetchSource source(*this);
  for (unsigned k = 0; k < 8; ++k) {
    const unsigned x = sx + k;
    if (x > 254) break;  // no hit at x = 255
    if (x < 8 && (mask & 0x06) != 0x06) continue;
    if (pattern_pixel(lo, hi, hflip ? k : 7 - k) == 0) continue;
    bool opaque;
    if (line_started && x < line_x) {
      opaque = line_opaque[x] != 0;
    } else {
      const unsigned n = std::min<unsigned>((x + fine_x) / 8, FETCHES_PER_LINE - 1);
      while (next <= n) {
        source.fetch(next_addr, ahead);
        ++next;
      }
      const BgFetch& f = (line_started && n < fetch_count) ? fetches[n] : ahead;
      opaque = pattern_pixel(f.lo, f.hi, 7 - ((x + fine_x) & 7)) != 0;
    }
    if (opaque) return static_cast<uint8_t>(x);
  }
  return std::nullopt;
}

SpriteResult Ppu::render_sprites(int line, std::span<uint8_t, 256> colours, std::span<const uint8_t, 256> opaque,
                                 std::vector<SpriteRef>* list) {
  SpriteResult result;
  const bool tall = (ctrl & 0x20) != 0;
  const int height = tall ? 16 : 8;
  // The sprites on the line, in OAM order: Y < line < Y + height + 1, compared as plain
  // integers (a sprite never wraps from the bottom to the top).
  std::array<uint8_t, 64> on_line;
  unsigned n = 0;
  SpriteLines& cache = sprite_lines;
  if (!cache.valid || cache.tall != tall || cache.oam != oam) {
    cache.valid = true;
    cache.tall = tall;
    cache.oam = oam;
    cache.on_line.fill(0);
    for (unsigned i = 0; i < 64; ++i) {
      const int y = oam[i * 4];
      for (int l = y + 1; l <= y + height && l < static_cast<int>(FRAME_HEIGHT); ++l)
        cache.on_line[static_cast<size_t>(l)] |= uint64_t{1} << i;
    }
  }
  for (uint64_t bits = cache.on_line[static_cast<size_t>(line)]; bits != 0; bits &= bits - 1)
    on_line[n++] = static_cast<uint8_t>(std::countr_zero(bits));
  const unsigned processed = no_sprite_limit ? n : std::min(n, 8u);
  result.overflow = n > 8 && !no_sprite_limit;

  std::array<uint8_t, 256> claimed{};
  const bool left_sprites = (mask & 0x04) != 0;
  const bool hit_possible = (mask & 0x08) != 0;
  for (unsigned j = 0; j < processed; ++j) {
    const unsigned i = on_line[j];
    const uint8_t y = oam[i * 4];
    const uint8_t tile_byte = oam[i * 4 + 1];
    const uint8_t attr = oam[i * 4 + 2];
    const uint8_t sx = oam[i * 4 + 3];
    const auto row = static_cast<unsigned>(line - y - 1);
    const bool vflip = (attr & 0x80) != 0;
    const bool hflip = (attr & 0x40) != 0;
    const bool behind = (attr & 0x20) != 0;
    const auto [tile, half, fine_row] = sprite_row(tile_byte, vflip, tall, ctrl, row);
    if (list) {
      list->push_back(SpriteRef{hflip, vflip, behind, tall, static_cast<uint8_t>(i), sx, chr_bank[half],
                                static_cast<uint8_t>(tile), static_cast<uint8_t>(fine_row), static_cast<uint8_t>(row),
                                static_cast<uint8_t>(attr & 3)});
    }
    const size_t addr = half * 4096 + tile * 16 + fine_row;
    const uint8_t lo = pattern[addr];
    const uint8_t hi = pattern[addr + 8];
    const uint8_t pal = static_cast<uint8_t>(0x10 + (attr & 3) * 4);
    // Bit k set: column k (at x = X + k) has a non-zero pixel and is shown. Only those
    // columns are visited.
    unsigned columns = hflip ? (lo | hi) : REVERSED[lo | hi];
    if (sx > 248) columns &= (1u << (256 - sx)) - 1;  // no column past x = 255
    if (sx < 8 && !left_sprites) columns &= ~((1u << (8 - sx)) - 1);
    if (i == 0 && hit_possible) {
      // The first shown column over an opaque background pixel, left to right.
      for (unsigned c = columns; c != 0; c &= c - 1) {
        const unsigned x = sx + static_cast<unsigned>(std::countr_zero(c));
        if (opaque[x] && x != 255 && (x >= 8 || (mask & 0x06) == 0x06)) {
          result.hit = true;
          result.hit_x = static_cast<uint8_t>(x);
          break;
        }
      }
    }
    if (columns == 0) continue;
    // A behind-background sprite still claims its pixels, hiding later sprites there.
    if (sx <= 248) {
      // The eight columns as one word, column k in byte k: the pixel values' planes, the
      // shown and not yet claimed pixels, and the colours they take.
      const uint64_t l = hflip ? SPREAD[lo] : BYTE_MASK[lo];
      const uint64_t h = hflip ? SPREAD[hi] : BYTE_MASK[hi];
      const uint64_t shown = SPREAD[columns];
      uint64_t taken, under, here;
      std::memcpy(&taken, &claimed[sx], 8);
      std::memcpy(&under, &opaque[sx], 8);
      std::memcpy(&here, &colours[sx], 8);
      uint64_t put = shown & ~taken;
      if (behind) put &= ~(under * 0xFF);  // opacity bytes are 0 or 1
      taken |= shown;
      const uint8_t keep = (mask & 1) ? 0x30 : 0xFF;
      const uint64_t c1 = (palette[pal + 1] & keep) * EACH_BYTE;
      const uint64_t c2 = (palette[pal + 2] & keep) * EACH_BYTE;
      const uint64_t c3 = (palette[pal + 3] & keep) * EACH_BYTE;
      const uint64_t colour = (l & c1) ^ (h & c2) ^ (l & h & (c1 ^ c2 ^ c3));
      here = (here & ~put) | (colour & put);
      std::memcpy(&claimed[sx], &taken, 8);
      std::memcpy(&colours[sx], &here, 8);
      continue;
    }
    // Near the right edge, where eight columns would reach past the line: one at a time.
    for (; columns != 0; columns &= columns - 1) {
      const auto k = static_cast<unsigned>(std::countr_zero(columns));
      const unsigned x = sx + k;
      if (claimed[x]) continue;
      claimed[x] = 0xFF;
      if (!(behind && opaque[x])) colours[x] = grey(palette[pal + pattern_pixel(lo, hi, hflip ? k : 7 - k)]);
    }
  }
  return result;
}

void Ppu::record_line(int line, const SpriteResult& sprites, size_t sprite_start) {
  FrameRecord& rec = *current_record;
  record::LineRecord& l = rec.lines[static_cast<size_t>(line)];
  l.rendered = 1;
  l.start_v = line_start_v;
  l.start_fine_x = line_start_fine_x;
  l.end_fine_x = fine_x;
  l.ctrl = ctrl;
  l.mask = mask;
  l.chr_bank = chr_bank;
  l.palette = palette;
  l.backdrop = backdrop();
  l.midline_write = midline_write;
  l.midline_colour = midline_colour;
  for (size_t i = 0; i < FETCHES_PER_LINE; ++i) l.tiles[i] = fetches[i].tile;
  l.sprite_start = static_cast<uint16_t>(std::min<size_t>(sprite_start, 65535));
  l.sprite_count = static_cast<uint8_t>(std::min<size_t>(rec.sprites.size() - sprite_start, 255));
  l.overflow = sprites.overflow;
  if (rec.rendered_lines < 65535) ++rec.rendered_lines;
}

void Ppu::finish_line() {
  const int line = render_line;
  // Unreachable: finish_lines_until, the only caller, runs with a frame started (line 0 up) and
  // stops before line 240; a save state's render line is read within -1 to 240.
  if (line < 0 || line >= static_cast<int>(FRAME_HEIGHT)) qn_util::fatal("Ppu::finish_line: no line is open");
  if (!line_started && !rendering_enabled()) {
    // A line with rendering off from its start is the backdrop and no fetches, as the pixel
    // by pixel path would leave it; done with fixed-size fills.
    line_started = true;
    line_x = 256;
    line_start_v = v;
    line_start_fine_x = fine_x;
    fetch_count = FETCHES_PER_LINE;
    fetches = NO_FETCHES;
    line_colour.fill(backdrop());
    line_opaque.fill(0);
  } else if (!line_started) {
    emit_whole_line(FETCHES_PER_LINE);
  } else {
    emit_bg_until(256);
    fetch_through(FETCHES_PER_LINE - 1);
  }

  // The background goes to the frame row, and the sprites are composed over it there.
  uint8_t* const row = frame.data() + static_cast<size_t>(line) * FRAME_WIDTH;
  std::memcpy(row, line_colour.data(), FRAME_WIDTH);
  SpriteResult sprites;
  std::vector<SpriteRef>* list = current_record ? &current_record->sprites : nullptr;
  const size_t sprite_start = list ? list->size() : 0;
  if (mask & 0x10) sprites = render_sprites(line, std::span<uint8_t, 256>(row, FRAME_WIDTH), line_opaque, list);
  if (current_record) record_line(line, sprites, sprite_start);

  if (sprites.hit && !sprite0_hit) sprite0_hit = Sprite0Hit{static_cast<uint8_t>(line), sprites.hit_x};
  if (sprites.overflow) status |= 0x20;
  if (rendering_enabled()) {
    v = vram_addr::fine_y_increment(v);
    v = static_cast<uint16_t>((v & 0xFBE0) | (t & 0x041F));
  }
  ++render_line;
  clear_line_state();
  mark_probe_stale();
}

void Ppu::finish_lines_until(int target) {
  while (render_line < target) {
    if (!line_started && !rendering_enabled() && !current_record) {
      // Lines with rendering off from their start, with nothing to record, are the backdrop
      // alone, and each leaves the line state as the last one does: fill their rows, then set
      // that state once.
      const uint8_t back = backdrop();
      for (int line = render_line; line < target; ++line)
        std::memset(frame.data() + static_cast<size_t>(line) * FRAME_WIDTH, back, FRAME_WIDTH);
      render_line = static_cast<int16_t>(target);
      fetches = NO_FETCHES;
      line_colour.fill(back);
      line_opaque.fill(0);
      clear_line_state();
      mark_probe_stale();
      return;
    }
    finish_line();
  }
}

}  // namespace qn_ppu::state
