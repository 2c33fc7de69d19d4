/*
 * Unit tests for the Ppu state type covering power-on values, palette and nametable address
 * folding, the register reads and writes, OAM DMA, CHR bank loading, beam timing and catch-up
 * drawing, mid-line change flags, and the sprite 0 hit latch, probe and status read. Each test
 * builds a fresh Ppu or PpuFixture and sets fields directly. It then drives the beam with
 * set_beam_access or the fixture's beam helper under one catch-up mode, and checks fields, pixels
 * through px, or the frame record. Beam positions are line and dot pairs, with line -1 the
 * pre-render line and dots running to 340.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ppu_fixture.hpp"

namespace qn_ppu::state {
namespace {

using namespace qn_ppu::testing;

TEST(PpuPowerOn, StateAndFolding) {
  const Ppu ppu;
  EXPECT_EQ(ppu.oam[0], 0xFF);
  EXPECT_EQ(ppu.oam[255], 0xFF);
  EXPECT_EQ(ppu.chr_bank, (std::array<uint8_t, 2>{0xFF, 0xFF}));
  EXPECT_EQ(ppu.mirroring, 2);
  EXPECT_EQ(ppu.render_line, -1);
  EXPECT_EQ(ppu.beam_line, 241);
  EXPECT_EQ(ppu.frame.size(), FRAME_BYTES);
  EXPECT_FALSE(ppu.current_record.has_value());

  struct Case {
    uint16_t addr;
    uint8_t index;
  };
  // palette_index keeps the low five bits and folds only 0x10, 0x14, 0x18 and 0x1C down by 0x10.
  // For example, 0x3F1C gives 0x0C, while 0x3F11 stays 0x11. 0x3F30 and 0x3FFF wrap through the
  // five-bit mask to 0x00 and 0x1F.
  for (const Case c : {Case{0x3F00, 0x00}, {0x3F10, 0x00}, {0x3F14, 0x04}, {0x3F1C, 0x0C}, {0x3F11, 0x11},
                       {0x3F05, 0x05}, {0x3FFF, 0x1F}, {0x3F30, 0x00}})
    EXPECT_EQ(Ppu::palette_index(c.addr), c.index) << std::hex << c.addr;
}

// Each mirroring mode maps a $2000-$3FFF address into the 2 KiB nametable store. Mode 0 sends all
// to the first 1 KiB and mode 1 to the second. Mode 2 follows address bit 10 (0x2405 lands at
// 0x405) and mode 3 follows bit 11 (0x2805 lands at 0x405). In mode 3, 0x3C05 folds onto 0x2C05.
TEST(PpuMemory, NametableMirroring) {
  struct Case {
    uint8_t mirroring;
    uint16_t addr;
    size_t offset;
  };
  for (const Case c : {Case{0, 0x2C05, 0x005}, {1, 0x2005, 0x405}, {2, 0x2405, 0x405}, {2, 0x2805, 0x005},
                       {3, 0x2405, 0x005}, {3, 0x2805, 0x405}, {3, 0x3C05, 0x405}}) {
    Ppu ppu;
    ppu.mirroring = c.mirroring;
    // nametable_byte returns a writable reference, so the store is checked through the raw
    // nametables array.
    ppu.nametable_byte(c.addr) = 0xAB;
    EXPECT_EQ(ppu.nametables[c.offset], 0xAB) << int(c.mirroring) << " " << std::hex << c.addr;
  }
}

// write_ctrl's low two bits land in t bits 10-11, so 0x03 gives 0x0C00. The first scroll write
// splits 0x7D into coarse X 15 (bits 0-4 of t) and fine X 5. The second puts coarse Y 11 in bits
// 5-9 and fine Y 6 in bits 12-14 (0x6000).
TEST(PpuRegisters, ScrollAndAddressLatches) {
  Ppu ppu;
  ppu.write_ctrl(0x03);
  EXPECT_EQ(ppu.t, 0x0C00);
  ppu.write_scroll(0x7D);  // coarse X 15, fine X 5
  EXPECT_EQ(ppu.fine_x, 5);
  EXPECT_EQ(ppu.t, 0x0C0F);
  ppu.write_scroll(0x5E);  // coarse Y 11, fine Y 6
  EXPECT_EQ(ppu.t, 0x6C0F | (11 << 5));
  EXPECT_EQ(ppu.read_status() & 0x40, 0);  // also resets the toggle
  // 0xFF masked to 0x3F leaves 0x3F00 in t's high byte. The second write completes t as 0x3F12,
  // copies it to v, and returns the toggle to 0.
  ppu.write_addr(0xFF);                    // bit 14 is dropped
  ppu.write_addr(0x12);
  EXPECT_EQ(ppu.t, 0x3F12);
  EXPECT_EQ(ppu.v, 0x3F12);
  EXPECT_EQ(ppu.write_toggle, 0);
}

// Palette writes keep six bits, so 0xEA is stored as 0x2A. Only the pairs 0x00/0x10 and 0x0C/0x1C
// are shared, and 0x3F25 folds to entry 0x05.
TEST(PpuRegisters, PaletteWritesMirrorOnlyTheSharedEntries) {
  struct Case {
    uint16_t addr;
    std::vector<uint8_t> changed;
  };
  for (const Case& c : {Case{0x3F10, {0x00, 0x10}}, {0x3F00, {0x00, 0x10}}, {0x3F1C, {0x0C, 0x1C}},
                        {0x3F01, {0x01}}, {0x3F11, {0x11}}, {0x3F25, {0x05}}}) {
    Ppu ppu;
    ppu.write_addr(static_cast<uint8_t>(c.addr >> 8));
    ppu.write_addr(static_cast<uint8_t>(c.addr));
    ppu.write_data(0xEA);  // stored as 6 bits
    for (unsigned i = 0; i < 32; ++i) {
      const bool want = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
      EXPECT_EQ(ppu.palette[i], want ? 0x2A : 0) << std::hex << c.addr << " entry " << i;
    }
  }
}

// Reads below the palette return the old read_buffer and refill it from v. The first read returns
// 0x55 and loads 0x77; v has then advanced to 0x2401, so the second read returns 0x77 and loads
// 0x78.
TEST(PpuRegisters, DataReadsThroughTheBuffer) {
  PpuFixture f;
  Ppu& ppu = f.ppu;
  ppu.nametables[0x400] = 0x77;  // $2400 with vertical mirroring
  ppu.nametables[0x401] = 0x78;
  ppu.pattern[0x1F00] = 0x99;
  ppu.read_buffer = 0x55;
  auto set_v = [&](uint16_t a) {
    ppu.write_addr(static_cast<uint8_t>(a >> 8));
    ppu.write_addr(static_cast<uint8_t>(a));
  };
  set_v(0x2400);
  EXPECT_EQ(ppu.read_data(), 0x55);  // the previous buffer
  EXPECT_EQ(ppu.read_data(), 0x77);
  EXPECT_EQ(ppu.read_buffer, 0x78);
  // Palette reads answer at once with the stored entry; the fixture's entry 5 reads as 0x05. They
  // still advance v but leave read_buffer untouched.
  set_v(0x3F05);
  EXPECT_EQ(ppu.read_data(), 0x05);  // the palette entry itself
  EXPECT_EQ(ppu.read_buffer, 0x78);  // left as it was
  EXPECT_EQ(ppu.v, 0x3F06);
  // The pattern read at 0x1F00 fills the buffer with 0x99 and leaves v at 0x1F01, where the
  // following write_data must not land.
  set_v(0x1F00);
  ppu.read_data();
  EXPECT_EQ(ppu.read_buffer, 0x99);
  // Pattern memory is not writable.
  ppu.write_data(0x01);
  EXPECT_EQ(ppu.pattern[0x1F01], 0);
}

// Each case runs one write and one read from the same v_before. Both must give v_after.
TEST(PpuRegisters, DataAccessIncrements) {
  struct Case {
    const char* name;
    uint8_t mask;
    uint8_t ctrl;
    int16_t line;
    uint16_t v_before;
    uint16_t v_after;
  };
  // ctrl bit 2 selects a step of 32, and v wraps at 15 bits: 0x7FF0 + 0x20 gives 0x0010. With mask
  // bit 3 or 4 set on a visible or pre-render line, an access instead bumps coarse X and fine Y
  // together, ignoring the step. 0x2000 thus becomes 0x3001. In 0x73BF, coarse X 31 wraps and
  // flips bit 10, and fine Y 7 wraps into coarse Y 29, which resets and flips bit 11, giving
  // 0x0C00.
  const Case cases[] = {
      {"idle +1", 0x00, 0x00, 241, 0x2000, 0x2001},
      {"idle +32", 0x00, 0x04, 241, 0x2000, 0x2020},
      {"wraps at 15 bits", 0x00, 0x04, 241, 0x7FF0, 0x0010},
      {"rendering off on a visible line", 0x00, 0x00, 100, 0x2000, 0x2001},
      {"rendering on, vertical blank", 0x18, 0x00, 250, 0x2000, 0x2001},
      // Coarse X and fine Y increments instead.
      {"rendering on, line 100", 0x08, 0x00, 100, 0x2000, 0x3001},
      {"rendering on, pre-render", 0x10, 0x04, -1, 0x2000, 0x3001},
      {"coarse X 31 and fine Y 7", 0x18, 0x00, 100, 0x73BF, 0x0C00},  // coarse Y 29 -> 0, both tables flip
      {"coarse Y 31 wraps without flip", 0x18, 0x00, 100, 0x73E0, 0x0001},
  };
  for (const Case& c : cases) {
    Ppu ppu;
    ppu.ctrl = c.ctrl;
    ppu.mask = c.mask;
    ppu.beam_line = c.line;
    ppu.v = c.v_before;
    ppu.write_data(0);
    EXPECT_EQ(ppu.v, c.v_after) << c.name << " (write)";
    ppu.v = c.v_before;
    ppu.read_data();
    EXPECT_EQ(ppu.v, c.v_after) << c.name << " (read)";
  }
}

// oam_dma fills all 256 entries from index 0 whatever oam_addr holds, and leaves oam_addr
// unchanged.
TEST(PpuRegisters, OamDmaStartsAtIndexZero) {
  Ppu ppu;
  ppu.oam_addr = 0x40;
  std::array<uint8_t, 256> page;
  for (unsigned i = 0; i < 256; ++i) page[i] = static_cast<uint8_t>(i);
  ppu.oam_dma(page);
  EXPECT_EQ(ppu.oam, page);
  EXPECT_EQ(ppu.oam_addr, 0x40);
}

// load_chr_4k(half, bank, slice) copies a 4096-byte slice into one half of pattern memory and
// records bank in chr_bank[half]. Half 2 or a 4095-byte slice returns false and changes nothing.
TEST(PpuRegisters, LoadChr4k) {
  Ppu ppu;
  std::vector<uint8_t> slice(4096, 0xA5);
  ASSERT_TRUE(ppu.load_chr_4k(1, 7, slice));
  EXPECT_EQ(ppu.pattern[4096], 0xA5);
  EXPECT_EQ(ppu.pattern[4095], 0x00);
  EXPECT_EQ(ppu.chr_bank, (std::array<uint8_t, 2>{0xFF, 7}));

  const Ppu before = ppu;
  std::vector<uint8_t> short_slice(4095, 0x11);
  EXPECT_FALSE(ppu.load_chr_4k(2, 3, slice));
  EXPECT_FALSE(ppu.load_chr_4k(0, 3, short_slice));
  EXPECT_EQ(ppu.pattern, before.pattern);
  EXPECT_EQ(ppu.chr_bank, before.chr_bank);
}

TEST(PpuTiming, FrameStartsAtPreRenderDot304OrAVisibleLine) {
  struct Case {
    int16_t line;
    uint16_t dot;
    uint8_t mask;
    int16_t render_line;
    uint16_t v;
  };
  // The frame starts at pre-render dot 304 and copies t into v only when mask bit 3 or 4 is set.
  // Line -5, dot 400 is clamped to -1:340. A later visible position starts the frame and draws
  // every earlier line in one step, so 120:10 leaves render_line at 120.
  const Case cases[] = {
      {-1, 303, 0x18, -1, 0x0123},  // too early
      {-1, 304, 0x18, 0, 0x0456},   // v receives t
      {-1, 304, 0x00, 0, 0x0123},   // rendering off: v kept
      {-5, 400, 0x08, 0, 0x0456},   // clamped to line -1, dot 340
      {0, 0, 0x10, 0, 0x0456},
      {120, 10, 0x18, 120, 0x0456},  // catches up whole lines at once
      {240, 0, 0x18, -1, 0x0123},    // vertical blank never starts a frame
  };
  for (const Case& c : cases) {
    Ppu ppu;
    ppu.mask = c.mask;
    ppu.v = 0x0123;
    ppu.t = 0x0456;
    ppu.set_beam_access(c.line, c.dot, CATCH_UP_LINES);
    EXPECT_EQ(ppu.render_line, c.render_line) << c.line << ":" << c.dot;
    // v is checked only while no line is finished, since drawn lines move v themselves.
    if (c.render_line <= 0) {
      EXPECT_EQ(ppu.v, c.v) << c.line << ":" << c.dot;
    }
  }
  Ppu ppu;
  // The beam is clamped to 260:340.
  ppu.set_beam_access(300, 999, CATCH_UP_LINES);
  EXPECT_EQ(ppu.beam_line, 260);
  EXPECT_EQ(ppu.beam_dot, 340);
}

// A line counts as finished once the beam reaches dot 256. complete_frame then resets render_line
// to -1 and the beam to 241:0.
TEST(PpuTiming, LineIsFinishedAtDot256AndFrameCompletes) {
  PpuFixture f;
  f.ppu.mask = 0x0A;
  f.beam(10, 255, CATCH_UP_LINES);
  EXPECT_EQ(f.ppu.render_line, 10);
  f.beam(10, 256, CATCH_UP_LINES);
  EXPECT_EQ(f.ppu.render_line, 11);
  f.beam(239, 256, CATCH_UP_LINES);
  EXPECT_EQ(f.ppu.render_line, 240);
  f.ppu.complete_frame();
  EXPECT_EQ(f.ppu.render_line, -1);
  EXPECT_EQ(f.ppu.beam_line, 241);
  EXPECT_EQ(f.ppu.beam_dot, 0);

  // complete_frame with no frame in progress draws a whole one.
  f.fill_table(0, TILE_SOLID2);
  // The 0xEE fill shows that finish_frame_into overwrites every byte of out.
  std::vector<uint8_t> out(FRAME_BYTES, 0xEE);
  f.ppu.finish_frame_into(out);
  EXPECT_EQ(out, std::vector<uint8_t>(FRAME_BYTES, BG2));
}

// Mid-line register writes take effect at the beam position their catch-up mode draws to.
TEST(PpuCatchUp, MidLineScrollAndAddressWrites) {
  {
    PpuFixture f;  // columns alternate solid 1 / solid 2
    f.stripe_table(0, TILE_SOLID1, TILE_SOLID2);
    f.stripe_table(1, TILE_SOLID1, TILE_SOLID2);  // fetch 32 comes from the next table
    f.ppu.mask = 0x0A;
    // CATCH_UP_DOT draws exactly up to the beam dot, so the fine X change takes effect from pixel
    // 100. A second beam call at the same spot draws nothing more.
    f.beam(50, 100, CATCH_UP_DOT);
    f.ppu.write_scroll(3);  // fine X 3 from pixel 100 on
    f.beam(50, 100, CATCH_UP_DOT);
    f.ppu.write_scroll(0);
    f.ppu.complete_frame();
    for (unsigned x = 0; x < 256; ++x) {
      const unsigned fx = x < 100 ? 0 : 3;
      EXPECT_EQ(f.px(50, x), ((x + fx) / 8) % 2 ? BG2 : BG1) << x;
    }
    // With fine X 3, pixel 4 reads column 7 of tile 0 (BG1), and pixel 5 reads column 0 of tile 1
    // (BG2).
    EXPECT_EQ(f.px(51, 4), BG1);  // the next line starts with fine X 3
    EXPECT_EQ(f.px(51, 5), BG2);
  }
  {
    PpuFixture f;
    f.fill_table(0, TILE_SOLID1);
    f.fill_table(1, TILE_SOLID2);  // $2400
    f.ppu.mask = 0x0A;
    f.ppu.set_record(true);
    // CATCH_UP_PREFETCH draws ahead of the beam, so a v change at dot 103 shows only from pixel
    // 120. In the record, tile 14 (pixels 112-119) still comes from table 0 and tile 15 from table
    // 1.
    f.beam(10, 100, CATCH_UP_PREFETCH);  // drawn up to 104 + 16
    EXPECT_EQ(f.ppu.line_x, 120);
    f.ppu.write_addr(0x24);
    f.beam(10, 103, CATCH_UP_PREFETCH);
    f.ppu.write_addr(0x00);
    f.ppu.complete_frame();
    for (unsigned x = 0; x < 256; ++x) EXPECT_EQ(f.px(10, x), x < 120 ? BG1 : BG2) << x;
    const auto& line = f.ppu.previous_record->lines[10];
    EXPECT_EQ(line.midline_write, 1);
    EXPECT_EQ(line.tiles[14].nametable, 0);
    EXPECT_EQ(line.tiles[15].nametable, 1);
  }
}

TEST(PpuCatchUp, LowerTargetNeverRedraws) {
  PpuFixture f;
  f.fill_table(0, TILE_SOLID1);
  f.ppu.mask = 0x0A;
  f.beam(20, 200, CATCH_UP_LINE);
  EXPECT_EQ(f.ppu.line_x, 256);
  f.ppu.palette[1] = 0x30;
  f.beam(20, 210, CATCH_UP_DOT);
  EXPECT_EQ(f.ppu.line_x, 256);
  f.ppu.complete_frame();
  EXPECT_EQ(f.px(20, 255), BG1);
  EXPECT_EQ(f.px(21, 0), 0x30);
}

// A change sets the mid-line flags only after the open line has drawn pixels. At 5:0 under
// CATCH_UP_LINES nothing is drawn yet; at 5:40 under CATCH_UP_DOT it is. A palette entry write
// sets only the colour flag, while mask sets both. At dot 256 the flags are copied into the line's
// record and cleared.
TEST(PpuMidline, FlagsFollowTheOpenLine) {
  struct Case {
    const char* name;
    std::function<void(Ppu&)> op;
    bool write, colour;
  };
  const Case cases[] = {
      {"ctrl", [](Ppu& p) { p.write_ctrl(0); }, true, false},
      {"mask", [](Ppu& p) { p.write_mask(0x0A); }, true, true},
      {"scroll", [](Ppu& p) { p.write_scroll(0); }, true, false},
      {"addr", [](Ppu& p) { p.write_addr(0x20); }, true, false},
      {"nametable byte", [](Ppu& p) { p.v = 0x2000; p.write_data(1); }, true, false},
      {"palette entry", [](Ppu& p) { p.v = 0x3F01; p.write_data(1); }, false, true},
      {"chr", [](Ppu& p) { (void)p.load_chr_4k(0, 0, std::vector<uint8_t>(4096)); }, true, false},
      {"mirroring via the bus", [](Ppu& p) { p.mirroring = 3; p.note_midline_change(); }, true, false},
  };
  for (const Case& c : cases) {
    PpuFixture f;
    f.ppu.mask = 0x0A;
    f.ppu.set_record(true);
    f.beam(5, 0, CATCH_UP_LINES);  // line open, not started
    c.op(f.ppu);
    EXPECT_FALSE(f.ppu.midline_write || f.ppu.midline_colour) << c.name << " before the line started";
    f.beam(5, 40, CATCH_UP_DOT);
    c.op(f.ppu);
    EXPECT_EQ(f.ppu.midline_write, c.write) << c.name;
    EXPECT_EQ(f.ppu.midline_colour, c.colour) << c.name;
    f.beam(5, 256, CATCH_UP_LINES);
    EXPECT_EQ(f.ppu.current_record->lines[5].midline_write, c.write) << c.name;
    EXPECT_EQ(f.ppu.current_record->lines[5].midline_colour, c.colour) << c.name;
    EXPECT_FALSE(f.ppu.midline_write || f.ppu.midline_colour) << c.name << " after the line ended";
  }
}

// Sprite 0 (solid) over an opaque background at line 50, x 100.
PpuFixture sprite0_scene() {
  PpuFixture f;
  f.fill_table(0, TILE_SOLID1);
  f.sprite(0, 49, TILE_SOLID2, 0, 100);
  f.ppu.mask = 0x1E;
  return f;
}

TEST(PpuSprite0, HitIsVisibleFromDotXPlus2) {
  struct Read {
    int16_t line;
    uint16_t dot;
    bool hit;
  };
  // Reads within one frame, in beam order.
  const std::vector<Read> reads = {{49, 340, false}, {50, 0, false},  {50, 101, false},
                                   {50, 102, true},  {50, 103, true}, {60, 0, true}, {250, 0, true}};
  // Reads must come in beam order in one frame. The hit at x 100 becomes visible at dot 102 and
  // then stays set into vertical blank.
  PpuFixture f = sprite0_scene();
  for (const Read& r : reads) {
    f.beam(r.line, r.dot, CATCH_UP_LINES);
    EXPECT_EQ((f.ppu.read_status() & 0x40) != 0, r.hit) << r.line << ":" << r.dot;
  }
  EXPECT_EQ(f.ppu.sprite0_hit, (Sprite0Hit{50, 100}));

  // Without an earlier read the line end latches it; later lines and vertical blank see it.
  for (const Read& r : std::vector<Read>{{51, 0, true}, {239, 340, true}, {241, 0, true}, {260, 340, true}}) {
    PpuFixture g = sprite0_scene();
    g.beam(0, 0, CATCH_UP_LINES);
    g.beam(r.line, r.dot, CATCH_UP_LINES);
    EXPECT_EQ((g.ppu.read_status() & 0x40) != 0, r.hit) << r.line << ":" << r.dot;
  }

  // No hit at x = 255: not in the probe of a poll during the line (which save states carry),
  // nor latched at the line's end.
  for (const Read& r : std::vector<Read>{{50, 200, false}, {50, 340, false}, {51, 0, false}}) {
    PpuFixture g = sprite0_scene();
    g.sprite(0, 49, TILE_SOLID2, 0, 255);
    g.beam(r.line, r.dot, CATCH_UP_LINES);
    EXPECT_EQ((g.ppu.read_status() & 0x40) != 0, r.hit) << "x 255 at " << r.line << ":" << r.dot;
    if (r.dot == 200) {
      EXPECT_EQ(g.ppu.sprite0_probe, (Sprite0Probe{50, std::nullopt}));
    }
  }

  // A latched hit obeys the dot rule on its own line.
  Ppu latched;
  latched.sprite0_hit = Sprite0Hit{70, 30};
  for (const Read& r : std::vector<Read>{{69, 340, false}, {70, 31, false}, {70, 32, true}, {71, 0, true}}) {
    latched.beam_line = r.line;
    latched.beam_dot = r.dot;
    EXPECT_EQ((latched.read_status() & 0x40) != 0, r.hit) << r.line << ":" << r.dot;
  }
}

TEST(PpuSprite0, ProbeIsClearedByEveryChange) {
  struct Case {
    const char* name;
    std::function<void(Ppu&)> op;
  };
  const std::array<uint8_t, 256> page{};
  const Case cases[] = {
      {"ctrl", [](Ppu& p) { p.write_ctrl(p.ctrl); }},
      {"mask", [](Ppu& p) { p.write_mask(p.mask); }},
      {"scroll", [](Ppu& p) { p.write_scroll(0); }},
      {"addr", [](Ppu& p) { p.write_addr(0); }},
      {"data write", [](Ppu& p) { p.write_data(0); }},
      {"data read", [](Ppu& p) { p.read_data(); }},
      {"oam dma", [&](Ppu& p) { p.oam_dma(page); }},
      {"chr", [](Ppu& p) { (void)p.load_chr_4k(1, 0, std::vector<uint8_t>(4096)); }},
      {"bus mark", [](Ppu& p) { p.mark_probe_stale(); }},
      {"line end", [](Ppu& p) { p.set_beam_access(50, 256, CATCH_UP_LINES); }},
  };
  for (const Case& c : cases) {
    PpuFixture f = sprite0_scene();
    f.beam(50, 90, CATCH_UP_LINES);
    EXPECT_EQ(f.ppu.read_status() & 0x40, 0);
    ASSERT_EQ(f.ppu.sprite0_probe, (Sprite0Probe{50, 100}));
    c.op(f.ppu);
    EXPECT_FALSE(f.ppu.sprite0_probe.has_value()) << c.name;
  }

  // A stale probe would miss the moved sprite.
  PpuFixture f = sprite0_scene();
  f.beam(50, 90, CATCH_UP_LINES);
  EXPECT_EQ(f.ppu.read_status() & 0x40, 0);
  // OAM byte 3 holds sprite 0's X. Moving it to 80 puts dot 82 behind the beam at 90, so the next
  // read latches the hit from a fresh probe.
  std::array<uint8_t, 256> moved = f.ppu.oam;
  moved[3] = 80;
  f.ppu.oam_dma(moved);
  EXPECT_EQ(f.ppu.read_status() & 0x40, 0x40);
  EXPECT_EQ(f.ppu.sprite0_hit, (Sprite0Hit{50, 80}));
}

TEST(PpuSprite0, ProbeSeesTheRestOfTheOpenLine) {
  // The hit lies past the pixels drawn so far; the probe draws nothing itself.
  PpuFixture f = sprite0_scene();
  // Under CATCH_UP_DOT only pixels up to 150 are drawn. The probe still finds the hit at x 200 and
  // reports it once the beam reaches 202, while line_x stays at 150.
  f.sprite(0, 49, TILE_SOLID2, 0, 200);
  f.beam(50, 150, CATCH_UP_DOT);
  EXPECT_EQ(f.ppu.read_status() & 0x40, 0);
  EXPECT_EQ(f.ppu.line_x, 150);
  f.beam(50, 202, CATCH_UP_LINES);
  EXPECT_EQ(f.ppu.read_status() & 0x40, 0x40);
  EXPECT_EQ(f.ppu.line_x, 150);

  // No hit while either layer is off.
  PpuFixture g = sprite0_scene();
  // Mask 0x0A disables sprites, so the probe finds no hit.
  g.ppu.mask = 0x0A;
  g.beam(50, 200, CATCH_UP_LINES);
  EXPECT_EQ(g.ppu.read_status() & 0x40, 0);
  EXPECT_EQ(g.ppu.sprite0_probe, (Sprite0Probe{50, std::nullopt}));
}

TEST(PpuStatus, ReadClearsVblankAndToggle) {
  Ppu ppu;
  ppu.status = 0xE0;
  ppu.write_toggle = 1;
  // The read returns stored bits 7 and 5 and clears bit 7 afterwards. Stored bit 6 is ignored,
  // because a hit is reported only from the sprite 0 latch.
  EXPECT_EQ(ppu.read_status(), 0xA0);  // bit 6 comes from the hit latch only
  EXPECT_EQ(ppu.status, 0x60);
  EXPECT_EQ(ppu.write_toggle, 0);
  EXPECT_EQ(ppu.read_status(), 0x20);
}

// How far a read of $2002 would answer as one at the stored beam, from states set directly:
// the ones a read leaves, and the ones a read would change at once (a state from a file may
// hold a hit latched past the picture).
TEST(PpuStatus, SteadyUntilTheNextChange) {
  struct Case {
    const char* what;
    int16_t beam_line;
    uint16_t dot;
    int16_t render_line;
    uint8_t status;
    std::optional<Sprite0Probe> probe;
    std::optional<Sprite0Hit> hit;
    std::optional<Beam> until;
  };
  // status_steady_until gives the first beam position where a status read could answer
  // differently, or nullopt if none is left in the frame. A set vertical blank bit or a hit the
  // read would latch means the current position. An open line with a probe gives its hit dot plus
  // 2, or 256 when there is no hit. For example, probe x 50 at dot 20 gives 5:52. A probe of
  // another line or no probe means the current position. The pre-render line gives dot 304, or the
  // current dot when the frame is already due.
  const Case cases[] = {
      {"vertical blank bit still set", 245, 10, -1, 0x80, {}, {}, Beam{245, 10}},
      {"past the picture", 245, 10, -1, 0x20, {}, {}, std::nullopt},
      {"latched hit past the picture", 250, 10, -1, 0x00, {}, Sprite0Hit{40, 7}, std::nullopt},
      {"pre-render line, frame not started", -1, 100, -1, 0x00, {}, {}, Beam{-1, 304}},
      {"pre-render line, frame due", -1, 310, -1, 0x00, {}, {}, Beam{-1, 310}},
      {"pre-render line, frame started", -1, 320, 0, 0x00, {}, {}, Beam{0, 0}},
      {"open line, no hit on it", 5, 100, 5, 0x00, Sprite0Probe{5, std::nullopt}, {}, Beam{5, 256}},
      {"open line, hit ahead", 5, 20, 5, 0x00, Sprite0Probe{5, 50}, {}, Beam{5, 52}},
      {"open line, hit a read would latch", 5, 60, 5, 0x00, Sprite0Probe{5, 50}, {}, Beam{5, 60}},
      {"open line, probe of another line", 5, 20, 5, 0x00, Sprite0Probe{4, 50}, {}, Beam{5, 20}},
      {"open line, no probe", 5, 20, 5, 0x00, {}, {}, Beam{5, 20}},
      {"lines due to be finished", 7, 10, 5, 0x00, {}, {}, Beam{7, 10}},
      {"latched hit ahead", 10, 5, 10, 0x00, {}, Sprite0Hit{10, 20}, Beam{10, 22}},
      {"latched hit behind", 12, 5, 12, 0x00, {}, Sprite0Hit{10, 20}, Beam{12, 256}},
      {"latched hit below the picture", 239, 100, 240, 0x00, {}, Sprite0Hit{250, 3}, Beam{240, 0}},
  };
  for (const Case& c : cases) {
    Ppu ppu;
    ppu.beam_line = c.beam_line;
    ppu.beam_dot = c.dot;
    ppu.render_line = c.render_line;
    ppu.status = c.status;
    ppu.sprite0_probe = c.probe;
    ppu.sprite0_hit = c.hit;
    EXPECT_EQ(ppu.status_steady_until(), c.until) << c.what;
  }
}

}  // namespace
}  // namespace qn_ppu::state
