// The picture unit driven by real 6502 code through the bus: a program sets up VRAM in
// vertical blank, splits the scroll after a sprite-0 hit, and changes a palette entry with
// rendering switched off for a moment further down the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_ppu/png.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core {
namespace {

using qn_testkit::SyntheticCart;

constexpr uint8_t NT0 = 0x21;      // tile $00 (solid 1) with palette 0
constexpr uint8_t NT1 = 0x27;      // tile $FF (solid 2) with palette 3, from attribute bytes $FF
constexpr uint8_t SPRITE0 = 0x30;  // tile 3 (solid 3), sprite palette 0
constexpr uint8_t SPRITE1 = 0x14;  // tile 3, sprite palette 1
constexpr uint8_t NEW_NT0 = 0x16;  // palette entry 1 after the change

// clang-format off
const std::vector<uint8_t> PROGRAM = {
    0xA9, 0x00,             // C000 LDA #$00
    0x8D, 0x00, 0x20,       // C002 STA $2000
    0x8D, 0x01, 0x20,       // C005 STA $2001      rendering off
    0xA9, 0x3F,             // C008 LDA #$3F
    0x8D, 0x06, 0x20,       // C00A STA $2006
    0xA9, 0x00,             // C00D LDA #$00
    0x8D, 0x06, 0x20,       // C00F STA $2006      v = $3F00
    0xA2, 0x00,             // C012 LDX #$00
    0xBD, 0x00, 0xE0,       // C014 LDA $E000,X    palette table
    0x8D, 0x07, 0x20,       // C017 STA $2007
    0xE8,                   // C01A INX
    0xE0, 0x20,             // C01B CPX #$20
    0xD0, 0xF5,             // C01D BNE $C014
    0xA9, 0x20,             // C01F LDA #$20
    0x8D, 0x06, 0x20,       // C021 STA $2006
    0xA9, 0x00,             // C024 LDA #$00
    0x8D, 0x06, 0x20,       // C026 STA $2006      v = $2000
    0xA0, 0x08,             // C029 LDY #$08       8 x 256 bytes: $00 into $2000-$23FF, $FF into $2400-$27FF
    0xA9, 0x00,             // C02B LDA #$00
    0xC0, 0x04,             // C02D CPY #$04
    0xD0, 0x02,             // C02F BNE $C033
    0xA9, 0xFF,             // C031 LDA #$FF
    0xA2, 0x00,             // C033 LDX #$00
    0x8D, 0x07, 0x20,       // C035 STA $2007
    0xE8,                   // C038 INX
    0xD0, 0xFA,             // C039 BNE $C035
    0x88,                   // C03B DEY
    0xD0, 0xEF,             // C03C BNE $C02D
    0xA9, 0xE1,             // C03E LDA #$E1
    0x8D, 0x14, 0x40,       // C040 STA $4014      OAM from the table at $E100
    0xA9, 0x00,             // C043 LDA #$00
    0x8D, 0x05, 0x20,       // C045 STA $2005
    0x8D, 0x05, 0x20,       // C048 STA $2005
    0x8D, 0x00, 0x20,       // C04B STA $2000      t = $0000
    0xA9, 0x1E,             // C04E LDA #$1E
    0x8D, 0x01, 0x20,       // C050 STA $2001      background and sprites on
    0x2C, 0x02, 0x20,       // C053 BIT $2002
    0x50, 0xFB,             // C056 BVC $C053      wait for the sprite-0 hit
    0xA9, 0x64,             // C058 LDA #100
    0x8D, 0x05, 0x20,       // C05A STA $2005      fine X 4, coarse X 12
    0xA9, 0x00,             // C05D LDA #$00
    0x8D, 0x05, 0x20,       // C05F STA $2005
    0xA0, 0x1C,             // C062 LDY #28        about 125 lines of delay
    0xA2, 0x64,             // C064 LDX #100
    0xCA,                   // C066 DEX
    0xD0, 0xFD,             // C067 BNE $C066
    0x88,                   // C069 DEY
    0xD0, 0xF8,             // C06A BNE $C064
    0xA9, 0x00,             // C06C LDA #$00
    0x8D, 0x01, 0x20,       // C06E STA $2001      rendering off
    0xA9, 0x3F,             // C071 LDA #$3F
    0x8D, 0x06, 0x20,       // C073 STA $2006
    0xA9, 0x01,             // C076 LDA #$01
    0x8D, 0x06, 0x20,       // C078 STA $2006
    0xA9, 0x16,             // C07B LDA #$16
    0x8D, 0x07, 0x20,       // C07D STA $2007      palette entry 1
    0xA9, 0x00,             // C080 LDA #$00
    0x8D, 0x06, 0x20,       // C082 STA $2006
    0x8D, 0x06, 0x20,       // C085 STA $2006      v = t = $0000
    0xA9, 0x1E,             // C088 LDA #$1E
    0x8D, 0x01, 0x20,       // C08A STA $2001      rendering on
    0x4C, 0x8D, 0xC0,       // C08D JMP $C08D
};
// clang-format on

const std::vector<uint8_t> PALETTE = {0x0F, NT0, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00,
                                      0x00, 0x0F, 0x00, NT1, 0x00, 0x0F, 0x00, 0x00, SPRITE0, 0x0F, 0x00,
                                      0x00, SPRITE1, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00};

std::unique_ptr<game::Game> build_game() {
  std::vector<uint8_t> oam(256, 0xFF);  // Y 255: on no line
  const uint8_t sprites[] = {29, 3, 0x00, 40, 99, 3, 0x01, 200};
  std::copy(std::begin(sprites), std::end(sprites), oam.begin());
  std::vector<uint8_t> chr(64, 0);
  for (int r = 0; r < 8; ++r) {
    chr[r] = 0xFF;                    // tile 0: value 1
    chr[3 * 16 + r] = 0xFF;           // tile 3: value 3
    chr[3 * 16 + 8 + r] = 0xFF;
  }
  std::vector<uint8_t> tile_ff(16, 0);
  for (int r = 0; r < 8; ++r) tile_ff[8 + r] = 0xFF;  // tile $FF: value 2
  return SyntheticCart()
      .chr_banks(1)
      .vertical_mirroring()
      .code(0xC000, PROGRAM)
      .code(0xE000, PALETTE)
      .code(0xE100, oam)
      .chr(0, chr)
      .chr(0xFF0, tile_ff)
      .game();
}

void dump(const std::vector<uint8_t>& frame) {
  const char* dir = std::getenv("QN_PPU_DUMP_DIR");
  if (!dir) return;
  auto png = qn_ppu::png::encode_indexed_png(frame);
  ASSERT_TRUE(png.ok());
  std::ofstream(std::string(dir) + "/ppu_integration.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

TEST(PpuBind, ScrollSplitAndPaletteChangeMidFrame) {
  auto game = build_game();
  game->cpu.pc = 0xC000;
  auto& bind = game->ppu_bind;
  auto& ppu = bind.ppu;
  ppu.set_record(true);
  // The set-up (about 25,000 cycles) runs in vertical blank; the picture starts after it.
  bind.render_start = 3 * (game->cpu.cycles + 30000);
  const uint64_t frame_end = bind.render_start + bind.prerender_len + 240 * 341;
  while (3 * game->cpu.cycles < frame_end) {
    const auto r = cpu::step_instruction(*game);
    ASSERT_TRUE(r.ok()) << "fault at $" << std::hex << game->cpu.pc;
  }
  ppu.set_beam(240, 0);
  ppu.finish_frame_into(game->frame_buffer);
  dump(game->frame_buffer);

  const auto px = [&](int line, int x) { return game->frame_buffer[static_cast<size_t>(line * 256 + x)]; };
  const auto& rec = *ppu.previous_record;
  EXPECT_EQ(rec.rendered_lines, 240);
  EXPECT_EQ(ppu.sprite0_hit, (qn_ppu::state::Sprite0Hit{30, 40}));

  // Above the split: nametable 0 only, sprite 0 on line 30.
  for (int line = 0; line < 30; ++line)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(px(line, x), NT0) << line << "," << x;
  EXPECT_EQ(px(30, 39), NT0);
  EXPECT_EQ(px(30, 40), SPRITE0);
  EXPECT_EQ(px(30, 47), SPRITE0);
  EXPECT_EQ(px(30, 48), NT0);
  EXPECT_EQ(rec.lines[29].start_fine_x, 0);
  EXPECT_EQ(rec.lines[29].start_v & 0x1F, 0);
  EXPECT_EQ(rec.lines[30].midline_write, 1);

  // The palette change: the first line finished after the write.
  int change = -1;
  for (int line = 0; line < 240 && change < 0; ++line)
    if (rec.lines[static_cast<size_t>(line)].palette[1] == NEW_NT0) change = line;
  ASSERT_GT(change, 140);
  ASSERT_LT(change, 175);

  // Below the split, coarse X 12 and fine X 4: nametable 1 from screen X (32 - 12) * 8 - 4.
  for (int line = 31; line < change - 1; ++line) {
    for (int x = 0; x < 256; ++x) {
      uint8_t want = x < 156 ? NT0 : NT1;
      if (line <= 37 && x >= 40 && x < 48) want = SPRITE0;
      if (line >= 100 && line <= 107 && x >= 200 && x < 208) want = SPRITE1;
      ASSERT_EQ(px(line, x), want) << line << "," << x;
    }
  }
  const auto& l31 = rec.lines[31];
  EXPECT_EQ(l31.start_v & 0x1F, 12);
  EXPECT_EQ((l31.start_v >> 10) & 3, 0);
  EXPECT_EQ(l31.start_fine_x, 4);
  EXPECT_EQ(l31.tiles[0], (qn_ppu::record::TileRef{1, 0, 0x00, 0, l31.tiles[0].fine_y, 0, 12, l31.tiles[0].coarse_y}));
  EXPECT_EQ(l31.tiles[19].coarse_x, 31);
  EXPECT_EQ(l31.tiles[20].nametable, 1);
  EXPECT_EQ(l31.tiles[20].coarse_x, 0);
  EXPECT_EQ(l31.tiles[20].tile, 0xFF);
  EXPECT_EQ(l31.tiles[20].palette, 3);
  ASSERT_EQ(rec.sprites_on(31).size(), 1u);
  EXPECT_EQ(rec.sprites_on(31)[0].oam_index, 0);
  EXPECT_EQ(rec.sprites_on(31)[0].row, 1);
  ASSERT_EQ(rec.sprites_on(104).size(), 1u);
  EXPECT_EQ(rec.sprites_on(104)[0], (qn_ppu::record::SpriteRef{0, 0, 0, 0, 1, 200, 0, 3, 4, 4, 1}));
  EXPECT_TRUE(rec.sprites_on(120).empty());
  EXPECT_EQ(rec.lines[change - 1].palette[1], NT0);

  // Below the change: v restarted at $0000 with fine X still 4, in the new colour.
  for (int line = change + 2; line < 240; ++line) {
    EXPECT_EQ(rec.lines[static_cast<size_t>(line)].start_v & 0x0C1F, 0) << line;
    for (int x = 0; x < 256; ++x) ASSERT_EQ(px(line, x), x < 252 ? NEW_NT0 : NT1) << line << "," << x;
  }
}

}  // namespace
}  // namespace qn_core
