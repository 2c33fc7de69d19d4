// The line renderer: background pixels of the open line as far as needed, then sprites, the
// frame row and the record line when the line is finished.
#include <algorithm>
#include <cstring>

#include "qn_ppu/state.hpp"
#include "vram_addr.hpp"

namespace qn_ppu::state {

namespace {
uint8_t pattern_pixel(uint8_t lo, uint8_t hi, unsigned bit) {
  return static_cast<uint8_t>((((hi >> bit) & 1) << 1) | ((lo >> bit) & 1));
}
}  // namespace

void Ppu::fetch_tile(uint16_t& addr, BgFetch& out) const {
  if (!rendering_enabled()) {
    out = BgFetch::none();
    return;
  }
  const uint8_t tile = nametable_byte(addr);
  const unsigned half = (ctrl >> 4) & 1;
  const unsigned fine_y = (addr >> 12) & 7;
  const unsigned coarse_x = addr & 31;
  const unsigned coarse_y = (addr >> 5) & 31;
  const size_t row = half * 4096 + size_t{tile} * 16 + fine_y;
  const auto attr_addr = static_cast<uint16_t>((addr & 0x0C00) | (960 + (coarse_y / 4) * 8 + coarse_x / 4));
  const uint8_t attr = (nametable_byte(attr_addr) >> ((addr & 2) | ((addr >> 4) & 4))) & 3;
  out.lo = pattern[row];
  out.hi = pattern[row + 8];
  out.attr = attr;
  out.tile.valid = 1;
  out.tile.page = chr_bank[half];
  out.tile.tile = tile;
  out.tile.palette = attr;
  out.tile.fine_y = static_cast<uint8_t>(fine_y);
  out.tile.nametable = static_cast<uint8_t>((addr >> 10) & 3);
  out.tile.coarse_x = static_cast<uint8_t>(coarse_x);
  out.tile.coarse_y = static_cast<uint8_t>(coarse_y);
  addr = vram_addr::coarse_x_increment(addr);
}

void Ppu::fetch_next() { fetch_tile(v, fetches[fetch_count++]); }
void Ppu::emit_bg_until(uint16_t end) {
  end = std::min<uint16_t>(end, 256);
  if (!line_started) {
    line_started = true;
    line_x = 0;
    line_start_v = v;
    line_start_fine_x = fine_x;
    fetch_count = 0;
    fetch_next();
    fetch_next();
  }
  // Catch-up only moves forward: a lower target than what is already drawn changes nothing.
  if (line_x >= end) return;
  const uint8_t back = backdrop();
  const bool bg_on = (mask & 0x08) != 0;
  const bool left_on = (mask & 0x02) != 0;
  // One tile at a time: the pixels of a tile share its fetch and its four colours. Everything
  // the inner loop reads is held in locals, since byte stores may alias any member.
  const unsigned fx = fine_x;
  const unsigned visible_from = bg_on ? (left_on ? 0 : 8) : 256;
  uint8_t* const colour_out = line_colour.data();
  uint8_t* const opaque_out = line_opaque.data();
  unsigned x = line_x;
  while (x < end) {
    const unsigned n = (x + fx) / 8;
    while (n >= fetch_count && fetch_count < FETCHES_PER_LINE) fetch_next();
    const unsigned tile_end = std::min<unsigned>(end, n * 8 + 8 - fx);
    const BgFetch& e = fetches[std::min<unsigned>(n, FETCHES_PER_LINE - 1)];
    const unsigned lo = e.lo, hi = e.hi;
    const uint8_t* row = palette.data() + e.attr * 4;
    const uint8_t colours[4] = {back, grey(row[1]), grey(row[2]), grey(row[3])};
    for (; x < tile_end; ++x) {
      const unsigned bit = 7 - ((x + fx) & 7);
      const unsigned p = x >= visible_from ? (((hi >> bit) & 1) << 1) | ((lo >> bit) & 1) : 0;
      colour_out[x] = colours[p];
      opaque_out[x] = p != 0;
    }
  }
  line_x = end;
}

std::array<uint8_t, 256> Ppu::probe_bg_opaque() const {
  std::array<uint8_t, 256> out{};
  std::array<BgFetch, FETCHES_PER_LINE> f = fetches;
  uint16_t addr = v;
  unsigned count = fetch_count;
  unsigned from = 0;
  if (!line_started) {
    fetch_tile(addr, f[0]);
    fetch_tile(addr, f[1]);
    count = 2;
  } else {
    from = line_x;
    std::copy(line_opaque.begin(), line_opaque.begin() + from, out.begin());
  }
  if (!(mask & 0x08)) return out;
  for (unsigned x = from; x < 256; ++x) {
    const unsigned n = (x + fine_x) / 8;
    while (n >= count && count < FETCHES_PER_LINE) fetch_tile(addr, f[count++]);
    const BgFetch& e = f[std::min<unsigned>(n, FETCHES_PER_LINE - 1)];
    if (pattern_pixel(e.lo, e.hi, 7 - ((x + fine_x) & 7)) != 0) out[x] = x >= 8 ? 1 : (mask >> 1) & 1;
  }
  return out;
}

SpriteResult Ppu::render_sprites(int line, std::span<uint8_t, 256> colours, std::span<const uint8_t, 256> opaque,
                                 bool draw, std::vector<SpriteRef>* list) const {
  SpriteResult result;
  const bool tall = (ctrl & 0x20) != 0;
  const int height = tall ? 16 : 8;
  std::array<uint8_t, 64> on_line;
  unsigned n = 0;
  for (unsigned i = 0; i < 64; ++i) {
    // Compared as plain integers: a sprite never wraps from the bottom to the top.
    const int y = oam[i * 4];
    if (y < line && line < y + height + 1) on_line[n++] = static_cast<uint8_t>(i);
  }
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
    unsigned tile, half, fine_row;
    if (tall) {
      const unsigned r = vflip ? 15 - row : row;
      tile = (tile_byte & 0xFEu) + (r > 7 ? 1u : 0u);
      half = tile_byte & 1u;
      fine_row = r & 7;
    } else {
      tile = tile_byte;
      half = (ctrl >> 3) & 1u;
      fine_row = vflip ? 7 - row : row;
    }
    if (list && draw) {
      list->push_back(SpriteRef{hflip, vflip, behind, tall, static_cast<uint8_t>(i), sx, chr_bank[half],
                                static_cast<uint8_t>(tile), static_cast<uint8_t>(fine_row), static_cast<uint8_t>(row),
                                static_cast<uint8_t>(attr & 3)});
    }
    const size_t addr = half * 4096 + tile * 16 + fine_row;
    const uint8_t lo = pattern[addr];
    const uint8_t hi = pattern[addr + 8];
    const uint8_t pal = static_cast<uint8_t>(0x10 + (attr & 3) * 4);
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned x = sx + k;
      if (x > 255) break;
      if (x < 8 && !left_sprites) continue;
      const uint8_t p = pattern_pixel(lo, hi, hflip ? k : 7 - k);
      if (p == 0) continue;
      if (i == 0 && hit_possible && !result.hit && opaque[x] && x != 255 && (x >= 8 || (mask & 0x06) == 0x06)) {
        result.hit = true;
        result.hit_x = static_cast<uint8_t>(x);
      }
      if (draw && !claimed[x]) {
        // A behind-background sprite still claims the pixel, hiding later sprites there.
        claimed[x] = 1;
        if (!(behind && opaque[x])) colours[x] = grey(palette[pal + p]);
      }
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
  if (line < 0 || line >= static_cast<int>(FRAME_HEIGHT)) qn_util::fatal("Ppu::finish_line: no line is open");
  emit_bg_until(256);
  while (fetch_count < FETCHES_PER_LINE) fetch_next();

  std::array<uint8_t, 256> colours = line_colour;
  SpriteResult sprites;
  std::vector<SpriteRef>* list = current_record ? &current_record->sprites : nullptr;
  const size_t sprite_start = list ? list->size() : 0;
  if (mask & 0x10) sprites = render_sprites(line, colours, line_opaque, true, list);
  std::memcpy(frame.data() + static_cast<size_t>(line) * FRAME_WIDTH, colours.data(), FRAME_WIDTH);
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

}  // namespace qn_ppu::state
