/*
 * RefPpu keeps memory, registers, the beam position and one open line. set_beam_access catches
 * rendering up to a beam point: it finishes whole lines with finish_line and draws part of the
 * open line pixel by pixel with draw_until. Register writes flag the open line as changed
 * mid-line. Each finished line takes its background colour and opacity from the 34 fetches and
 * composes sprites over them; when recording, it also fills a LineRecord in current, which
 * complete_frame swaps into previous. read_status reports a latched sprite-0 hit, or draws a copy
 * of the open line to its end to look for one.
 */
#pragma once
// A second picture unit, for tests only: the same rules as qn_ppu::state::Ppu written in the
// plainest form, one pixel at a time, with nothing cached and nothing precomputed. The fast
// renderer must agree with it byte for byte; it shares no code with it beyond the record types.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qn_ppu/record.hpp"

namespace qn_ppu::reference {

using record::FrameRecord;
using record::LineRecord;
using record::SpriteRef;
using record::TileRef;

// One tile fetch: both pattern planes for the fine row, the 2-bit attribute palette and the
// recorded TileRef; when rendering is off it stays all zero, so it draws as transparent and
// records an invalid tile.
struct Fetch {
  TileRef tile{};
  uint8_t lo = 0, hi = 0, attr = 0;
};

// The open line: what has been fetched and drawn of it so far.
struct OpenLine {
  bool started = false;
  unsigned drawn = 0;  // pixels 0..drawn-1 are decided
  // Counts the fetches made so far; draw_pixel and finish_line both stop at 34, and fetch itself
  // does not check the bound.
  unsigned fetched = 0;
  // Pixel x uses fetch (x + fine_x) / 8, which is at most (255 + 7) / 8 = 32; finish_line still
  // fills all 34 so the record always holds 34 tiles.
  std::array<Fetch, 34> fetches{};
  uint16_t start_v = 0;
  uint8_t start_fine_x = 0;
  // Set by changed() on any register, nametable or bank change once the line has started.
  bool midline_write = false;
  // Set only when mask or palette changes after at least one pixel of the line has been drawn.
  bool midline_colour = false;
  std::array<uint8_t, 256> colour{};
  // 1 where the background pattern value is nonzero; sprite priority and the sprite-0 hit both
  // read it.
  std::array<uint8_t, 256> opaque{};
};

// Where sprite 0 first hit; read_status reports it from two dots after x on that line, and on
// every later line.
struct Hit {
  int line = 0;
  int x = 0;
};

struct RefPpu {
  std::array<uint8_t, 2048> nametables{};
  // Mirroring values select the nametable in nt(); any value above 3 reads table 0.
  uint8_t mirroring = 2;
  std::array<uint8_t, 8192> pattern{};
  // 0xFF is copied into TileRef and SpriteRef pages until load_chr_4k sets a bank.
  std::array<uint8_t, 2> chr_bank{0xFF, 0xFF};
  std::array<uint8_t, 256> oam{};
  std::array<uint8_t, 32> palette{};
  uint8_t ctrl = 0, mask = 0, status = 0;
  uint16_t v = 0, t = 0;
  uint8_t fine_x = 0, toggle = 0, read_buffer = 0;
  bool no_sprite_limit = false;

  std::vector<uint8_t> frame = std::vector<uint8_t>(256 * 240, 0);
  int open = -1;  // the line being drawn; -1 no frame under way, 240 all drawn
  int beam_line = 241, beam_dot = 0;
  std::optional<Hit> hit;
  OpenLine line;
  bool recording = false;
  FrameRecord current, previous;

  RefPpu() { oam.fill(0xFF); }

  // --- memory ---
  uint8_t& nt(uint16_t addr) {
    int table = 0;
    if (mirroring == 1) table = 1;
    if (mirroring == 2) table = (addr >> 10) & 1;
    if (mirroring == 3) table = (addr >> 11) & 1;
    return nametables[table * 1024 + (addr & 0x3FF)];
  }
  // Entries 16, 20, 24 and 28 fold onto 0, 4, 8 and 12; for example 0x3F14 gives slot 4 while
  // 0x3F11 stays at 17.
  static int palette_slot(uint16_t addr) {
    int i = addr & 0x1F;
    if (i >= 16 && i % 4 == 0) i -= 16;
    return i;
  }
  bool rendering() const { return (mask & 0x08) || (mask & 0x10); }
  uint8_t grey(uint8_t c) const { return (mask & 1) ? (c & 0x30) : c; }
  // With rendering off and v pointing into palette space, the colour at v is shown in place of
  // entry 0.
  uint8_t backdrop() const {
    if (!rendering() && (v & 0x3F00) == 0x3F00) return grey(palette[palette_slot(v)]);
    return grey(palette[0]);
  }

  // Coarse X 31 wraps to 0 and flips the horizontal nametable bit; for example 0x001F becomes
  // 0x0400.
  static uint16_t next_column(uint16_t a) {
    if ((a & 31) == 31) return static_cast<uint16_t>((a - 31) ^ 0x400);
    return static_cast<uint16_t>(a + 1);
  }
  // Fine Y lives in bits 12-14; at 7 it wraps and coarse Y advances, where 29 wraps with a
  // vertical nametable flip and 31 wraps without one. For example 0x73A0 (fine 7, coarse Y 29)
  // becomes 0x0800.
  static uint16_t next_row(uint16_t a) {
    const int fine_y = (a >> 12) & 7;
    if (fine_y < 7) return static_cast<uint16_t>(a + 0x1000);
    a &= 0x0FFF;
    int coarse_y = (a >> 5) & 31;
    if (coarse_y == 29) {
      coarse_y = 0;
      a ^= 0x800;
    } else if (coarse_y == 31) {
      coarse_y = 0;
    } else {
      coarse_y += 1;
    }
    return static_cast<uint16_t>((a & ~0x3E0) | (coarse_y << 5));
  }

  // --- background, one fetch and one pixel at a time ---
  void fetch(OpenLine& l, uint16_t& addr) {
    Fetch f;
    if (rendering()) {
      const int coarse_x = addr & 31, coarse_y = (addr >> 5) & 31, fine_y = (addr >> 12) & 7;
      const int half = (ctrl >> 4) & 1;
      const uint8_t tile = nt(addr);
      const uint8_t attr_byte = nt(static_cast<uint16_t>((addr & 0xC00) + 960 + (coarse_y / 4) * 8 + coarse_x / 4));
      const int quadrant = (coarse_y % 4 >= 2 ? 2 : 0) + (coarse_x % 4 >= 2 ? 1 : 0);
      const uint8_t pal = (attr_byte >> (2 * quadrant)) & 3;
      f.lo = pattern[half * 4096 + tile * 16 + fine_y];
      f.hi = pattern[half * 4096 + tile * 16 + fine_y + 8];
      f.attr = pal;
      f.tile = TileRef{1,
                       chr_bank[half],
                       tile,
                       pal,
                       static_cast<uint8_t>(fine_y),
                       static_cast<uint8_t>((addr >> 10) & 3),
                       static_cast<uint8_t>(coarse_x),
                       static_cast<uint8_t>(coarse_y)};
      addr = next_column(addr);
    }
    l.fetches[l.fetched++] = f;
  }

  // Fetches tiles 0 and 1 up front and records v and fine X before any mid-line write can change
  // them.
  void start_line(OpenLine& l, uint16_t& addr) {
    l.started = true;
    l.drawn = 0;
    l.start_v = addr;
    l.start_fine_x = fine_x;
    l.fetched = 0;
    fetch(l, addr);
    fetch(l, addr);
  }

  // Uses the current fine_x, so a mid-line fine X write shifts the pixels after it. For x 13 with
  // fine X 5: fetch (13 + 5) / 8 = 2 and bit 7 - 18 % 8 = 5. The background shows only with mask
  // bit 3, and in the first 8 pixels only with mask bit 1 as well.
  void draw_pixel(OpenLine& l, uint16_t& addr, uint8_t back) {
    const unsigned x = l.drawn;
    const unsigned n = (x + fine_x) / 8;
    while (n >= l.fetched && l.fetched < 34) fetch(l, addr);
    uint8_t colour = back, opaque = 0;
    if ((mask & 0x08) && (x >= 8 || (mask & 0x02))) {
      const Fetch& f = l.fetches[std::min(n, 33u)];
      const int bit = 7 - static_cast<int>((x + fine_x) % 8);
      const int p = ((f.hi >> bit) & 1) * 2 + ((f.lo >> bit) & 1);
      if (p != 0) {
        colour = grey(palette[f.attr * 4 + p]);
        opaque = 1;
      }
    }
    l.colour[x] = colour;
    l.opaque[x] = opaque;
    ++l.drawn;
  }

  // The backdrop is read once per call, so a backdrop change reaches only pixels drawn by later
  // calls.
  void draw_until(OpenLine& l, uint16_t& addr, unsigned end) {
    end = std::min(end, 256u);
    if (!l.started) start_line(l, addr);
    if (l.drawn >= end) return;
    const uint8_t back = backdrop();
    while (l.drawn < end) draw_pixel(l, addr, back);
  }

  // --- sprites, one pixel at a time ---
  struct LineSprite {
    // p holds the pattern values for the sprite's 8 columns, with horizontal flip already applied.
    int index, x, p[8];
    bool behind;
    int palette;
  };

  // Composes (draw) or only inspects the sprites of `y` over the background opacity;
  // answers the sprite-0 hit x and sets `overflow`.
  std::optional<int> sprites(int y, std::span<uint8_t, 256> colour, std::span<const uint8_t, 256> opaque, bool draw,
                             std::vector<SpriteRef>* list, bool& overflow) {
    const bool tall = ctrl & 0x20;
    const int height = tall ? 16 : 8;
    std::vector<int> on_line;
    for (int i = 0; i < 64; ++i) {
      const int top = oam[i * 4];
      if (top < y && y < top + height + 1) on_line.push_back(i);
    }
    overflow = on_line.size() > 8 && !no_sprite_limit;
    if (!no_sprite_limit && on_line.size() > 8) on_line.resize(8);

    std::vector<LineSprite> shown;
    for (int i : on_line) {
      const int top = oam[i * 4], tile_byte = oam[i * 4 + 1], attr = oam[i * 4 + 2], sx = oam[i * 4 + 3];
      const int row = y - top - 1;
      const bool vflip = attr & 0x80, hflip = attr & 0x40;
      int tile, half, fine_row;
      // 8x16 sprites take an even/odd tile pair, with the page from tile bit 0 and the flip across
      // all 16 rows; for example row 3 flipped gives r 12, which is the odd tile, row 4.
      if (tall) {
        const int r = vflip ? 15 - row : row;
        tile = (tile_byte & 0xFE) + (r >= 8 ? 1 : 0);
        half = tile_byte & 1;
        fine_row = r % 8;
      } else {
        tile = tile_byte;
        half = (ctrl >> 3) & 1;
        fine_row = vflip ? 7 - row : row;
      }
      // Only drawing passes record, so read_status's probe adds nothing to the frame's sprite
      // list.
      if (list && draw) {
        list->push_back(SpriteRef{hflip, vflip, static_cast<uint8_t>((attr >> 5) & 1), tall, static_cast<uint8_t>(i),
                                  static_cast<uint8_t>(sx), chr_bank[half], static_cast<uint8_t>(tile),
                                  static_cast<uint8_t>(fine_row), static_cast<uint8_t>(row),
                                  static_cast<uint8_t>(attr & 3)});
      }
      LineSprite s{i, sx, {}, (attr & 0x20) != 0, attr & 3};
      const uint8_t lo = pattern[half * 4096 + tile * 16 + fine_row];
      const uint8_t hi = pattern[half * 4096 + tile * 16 + fine_row + 8];
      for (int k = 0; k < 8; ++k) {
        const int bit = hflip ? k : 7 - k;
        s.p[k] = ((hi >> bit) & 1) * 2 + ((lo >> bit) & 1);
      }
      shown.push_back(s);
    }

    std::optional<int> hit_x;
    // Sprites are tried in OAM order per pixel, and the first opaque one claims the pixel even
    // when it sits behind opaque background, which then stays. Sprite 0 can still set the hit on
    // pixels another sprite claimed, but not at x 255, and in the first 8 pixels only when mask
    // bits 1 and 2 are both set.
    for (int x = 0; x < 256; ++x) {
      bool claimed = false;
      for (const LineSprite& s : shown) {
        const int k = x - s.x;
        if (k < 0 || k > 7) continue;
        if (x < 8 && !(mask & 0x04)) continue;
        const int p = s.p[k];
        if (p == 0) continue;
        if (s.index == 0 && (mask & 0x08) && !hit_x && opaque[x] && x != 255 && (x >= 8 || (mask & 0x06) == 0x06))
          hit_x = x;
        if (draw && !claimed) {
          claimed = true;
          if (!(s.behind && opaque[x])) colour[x] = grey(palette[0x10 + s.palette * 4 + p]);
        }
      }
    }
    return hit_x;
  }

  // --- lines and frames ---
  void start_frame() {
    if (rendering()) v = t;
    open = 0;
    line = OpenLine{};
    current.clear();
  }

  // Draws the rest of the line, makes up any fetches still missing to 34, composes sprites on a
  // copy of the colours, then writes the row, the record, the first hit and the overflow flag.
  void finish_line() {
    const int y = open;
    draw_until(line, v, 256);
    while (line.fetched < 34) fetch(line, v);
    std::array<uint8_t, 256> colour = line.colour;
    bool overflow = false;
    std::optional<int> hit_x;
    const size_t first_sprite = current.sprites.size();
    if (mask & 0x10) hit_x = sprites(y, colour, line.opaque, true, recording ? &current.sprites : nullptr, overflow);
    std::copy(colour.begin(), colour.end(), frame.begin() + y * 256);
    if (recording) {
      LineRecord& r = current.lines[static_cast<size_t>(y)];
      r.rendered = 1;
      r.start_v = line.start_v;
      r.start_fine_x = line.start_fine_x;
      r.end_fine_x = fine_x;
      r.ctrl = ctrl;
      r.mask = mask;
      r.chr_bank = chr_bank;
      r.palette = palette;
      r.backdrop = backdrop();
      r.midline_write = line.midline_write;
      r.midline_colour = line.midline_colour;
      for (int i = 0; i < 34; ++i) r.tiles[i] = line.fetches[i].tile;
      // The index and count are clamped to their field widths.
      r.sprite_start = static_cast<uint16_t>(std::min<size_t>(first_sprite, 65535));
      r.sprite_count = static_cast<uint8_t>(std::min<size_t>(current.sprites.size() - first_sprite, 255));
      r.overflow = overflow;
      if (current.rendered_lines < 65535) ++current.rendered_lines;
    }
    if (hit_x && !hit) hit = Hit{y, *hit_x};
    if (overflow) status |= 0x20;
    if (rendering()) {
      v = next_row(v);
      // Keeps fine Y, the vertical nametable bit and coarse Y (0xFBE0), and reloads coarse X and
      // the horizontal nametable bit from t (0x041F).
      v = static_cast<uint16_t>((v & 0xFBE0) | (t & 0x041F));
    }
    ++open;
    line = OpenLine{};
  }

  // Mode 0 finishes whole lines only, mode 1 draws up to a point ahead of the dot, mode 2 up to
  // the dot itself, and modes 3 and above to the end of the line.
  void set_beam_access(int l, int dot, int mode) {
    beam_line = std::clamp(l, -1, 260);
    beam_dot = std::min(dot, 340);
    if (open == -1) {
      const bool may_start = (beam_line == -1 && beam_dot >= 304) || (beam_line >= 0 && beam_line <= 239);
      if (!may_start) return;
      start_frame();
    }
    if (open >= 240) return;
    const int target = beam_line == -1 ? 0 : std::min(beam_line + (beam_dot >= 256 ? 1 : 0), 240);
    while (open < target) finish_line();
    if (beam_line >= 240 || beam_line != open || beam_dot >= 256) return;
    int end = 0;
    // For example dot 130 with fine X 5 gives 136 / 8 * 8 + 16 - 5 = 147 pixels drawn.
    if (mode == 1) end = std::clamp((beam_dot + 6) / 8 * 8 + 16 - fine_x, 0, 256);
    if (mode == 2) end = beam_dot;
    if (mode >= 3) end = 256;
    if (mode != 0) draw_until(line, v, static_cast<unsigned>(end));
  }

  // Starts a frame if none is open, so a frame completed straight from power-on still yields 240
  // lines; when recording, previous then holds the frame just finished.
  void complete_frame() {
    if (open == -1) start_frame();
    while (open < 240) finish_line();
    open = -1;
    beam_line = 241;
    beam_dot = 0;
    if (recording) {
      std::swap(current, previous);
      current.clear();
    }
  }

  // --- registers ---
  void changed() {
    if (line.started) line.midline_write = true;
  }
  void write_ctrl(uint8_t value) {
    ctrl = value;
    // Control bits 0-1 go into t bits 10-11.
    t = static_cast<uint16_t>((t & 0xF3FF) | ((value & 3) << 10));
    changed();
  }
  void write_mask(uint8_t value) {
    mask = value;
    changed();
    // Drawn pixels keep the old mask, so only a line that has already drawn something is flagged.
    if (line.started && line.drawn > 0) line.midline_colour = true;
  }
  void write_scroll(uint8_t value) {
    if (toggle == 0) {
      fine_x = value & 7;
      t = static_cast<uint16_t>((t & 0xFFE0) | (value >> 3));
    } else {
      // The second write puts fine Y in bits 12-14 and coarse Y in bits 5-9; for example 0x13 sets
      // fine Y 3 and coarse Y 2, which is 0x3040.
      t = static_cast<uint16_t>((t & 0x8C1F) | ((value & 7) << 12) | ((value >> 3) << 5));
    }
    toggle ^= 1;
    changed();
  }
  void write_addr(uint8_t value) {
    if (toggle == 0) {
      // The first write sets t bits 8-13 and clears bit 14; the second copies all of t into v.
      t = static_cast<uint16_t>(((value & 0x3F) << 8) | (t & 0xFF));
    } else {
      t = static_cast<uint16_t>((t & 0xFF00) | value);
      v = t;
    }
    toggle ^= 1;
    changed();
  }
  // During rendering on lines -1..239, both coarse X and Y step; otherwise v moves by 1, or by 32
  // when ctrl bit 2 is set, kept to 15 bits.
  void advance() {
    if (rendering() && beam_line >= -1 && beam_line <= 239)
      v = next_row(next_column(v));
    else
      v = static_cast<uint16_t>((v + ((ctrl & 4) ? 32 : 1)) & 0x7FFF);
  }
  // Palette values are kept to 6 bits, and entries 0, 4, 8 and 12 are copied to their +16 mirrors;
  // addresses below 0x2000 store nothing, but v still advances.
  void write_data(uint8_t value) {
    const uint16_t a = v & 0x3FFF;
    if (a >= 0x3F00) {
      const int i = palette_slot(a);
      palette[i] = value & 0x3F;
      if (i % 4 == 0) palette[i + 16] = value & 0x3F;
      if (line.started && line.drawn > 0) line.midline_colour = true;
    } else if (a >= 0x2000) {
      nt(a) = value;
      changed();
    }
    advance();
  }
  // Returns the buffered byte, except for palette addresses, which answer at once and leave the
  // buffer unchanged.
  uint8_t read_data() {
    const uint16_t a = v & 0x3FFF;
    uint8_t result = read_buffer;
    if (a < 0x2000) {
      read_buffer = pattern[a];
    } else if (a >= 0x3F00) {
      result = palette[palette_slot(a)];
    } else {
      read_buffer = nt(a);
    }
    advance();
    return result;
  }
  // Bit 6 is set when the latched hit is at least two dots behind the beam. With no hit yet, the
  // open line is drawn to its end on a copy and sprites are only inspected, and a hit found there
  // is latched if the beam has already passed it. The read clears bit 7 and the write toggle.
  uint8_t read_status() {
    uint8_t result = status & 0xA0;
    if (hit) {
      if (beam_line > hit->line || (beam_line == hit->line && beam_dot >= hit->x + 2) || beam_line > 239)
        result |= 0x40;
    } else if (beam_line >= 0 && beam_line <= 239 && beam_line == open && (mask & 0x18) == 0x18) {
      // What the open line's background would be if it ran to its end unchanged.
      OpenLine probe = line;
      // A copy, so probing does not advance v or the open line.
      uint16_t addr = v;
      draw_until(probe, addr, 256);
      std::array<uint8_t, 256> scratch{};
      bool overflow = false;
      const std::optional<int> x = sprites(beam_line, scratch, probe.opaque, false, nullptr, overflow);
      if (x && beam_dot >= *x + 2) {
        hit = Hit{beam_line, *x};
        result |= 0x40;
      }
    }
    status &= 0x7F;
    toggle = 0;
    return result;
  }
  void oam_dma(std::span<const uint8_t, 256> page) { std::copy(page.begin(), page.end(), oam.begin()); }
  // Replaces one 4 KiB half and records its bank for later TileRef and SpriteRef pages.
  void load_chr_4k(int half, uint8_t bank, std::span<const uint8_t> slice) {
    std::copy(slice.begin(), slice.end(), pattern.begin() + half * 4096);
    chr_bank[half] = bank;
    changed();
  }
  void set_mirroring(uint8_t m) {
    mirroring = m;
    changed();
  }
};

}  // namespace qn_ppu::reference
