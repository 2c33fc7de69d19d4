// Widescreen margins from the game's map data, the margin-sprite observer, and the widescreen
// frame they make together.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_core/wide/margins.hpp"
#include "qn_ppu/png.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_util/fs.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_core::wide_margins_test {
namespace {

using namespace qn_core::routines::ram_map;
using game::Game;
using qn_ppu::margin_sprite::MarginSprite;
using qn_ppu::record::FrameRecord;
using qn_ppu::record::LineRecord;
using qn_ppu::record::TileRef;
using qn_ppu::wide::Margins;
using qn_testkit::SyntheticCart;

using Ram = std::array<uint8_t, ram::RAM_SIZE>;
using CartRam = std::array<uint8_t, game::PRG_RAM_SIZE>;

constexpr uint8_t PAGE = 5;  // the background's CHR page in every line below

// Every line rendered with the background on, its pattern half 1 at page PAGE; `shape` sets
// the scroll of each line.
FrameRecord frame(const std::function<void(size_t, LineRecord&)>& shape) {
  FrameRecord r;
  for (size_t j = 0; j < r.lines.size(); ++j) {
    LineRecord& line = r.lines[j];
    line.rendered = 1;
    line.mask = 0x1E;
    line.ctrl = 0x10;
    line.chr_bank = {4, PAGE};
    shape(j, line);
  }
  r.rendered_lines = 240;
  return r;
}

uint16_t start_v(unsigned fine_y, unsigned coarse_y, unsigned coarse_x, unsigned nametable) {
  return static_cast<uint16_t>(fine_y << 12 | nametable << 10 | coarse_y << 5 | coarse_x);
}

TileRef tile(uint8_t t, uint8_t palette, uint8_t nametable, uint8_t coarse_x, uint8_t coarse_y, uint8_t fine_y) {
  return TileRef{1, PAGE, t, palette, fine_y, nametable, coarse_x, coarse_y};
}

// --- side view -------------------------------------------------------------------------------

// Four PRG banks; bank 1 holds the area's tile tables. Palette p's metatiles point at $C100
// (the fixed bank), $8200 (bank 1), $7000 (below the PRG) and $FFF8 (running off the image).
struct SideScene {
  Ram ram{};
  CartRam cart{};
  qn_util::Bytes prg = qn_util::Bytes(4 * 0x4000, 0);

  SideScene() {
    ram[GAME_MODE] = MODE_SIDE_VIEW;
    ram[SAVED_PRG_BANK] = 1;
    const uint16_t pointers[] = {0xC100, 0x8200, 0x7000, 0xFFF8};
    for (unsigned p = 0; p < 4; ++p) {
      prg[0x4000 + 0x500 + 2 * p] = static_cast<uint8_t>(pointers[p]);
      prg[0x4000 + 0x500 + 2 * p + 1] = static_cast<uint8_t>(pointers[p] >> 8);
    }
    for (size_t i = 0; i < prg.size(); ++i)
      if (i < 0x4500 || i >= 0x4508) prg[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  void camera(unsigned x) {
    ram[CAMERA_X_PAGE] = static_cast<uint8_t>(x >> 8);
    ram[CAMERA_X] = static_cast<uint8_t>(x);
  }
  // The metatile of tile column n on coarse row cy.
  uint8_t& metatile(unsigned n, unsigned cy) { return cart[(n / 32) * 208 + ((cy - 4) / 2) * 16 + ((n / 2) & 15)]; }
  Margins build(const FrameRecord& record, uint8_t tiles = 20) const {
    Margins m(tiles);
    wide::margins::build_margins(ram, cart, prg, record, tiles, m);
    return m;
  }
};

// The status bar (rows 0-3, no scroll) over a playfield scrolled to world X 564: nametable 0,
// coarse X 6, fine X 4.
FrameRecord split_frame() {
  return frame([](size_t j, LineRecord& line) {
    if (j < 32) {
      line.start_v = start_v(j % 8, static_cast<unsigned>(j / 8), 0, 0);
    } else {
      line.start_v = start_v(j % 8, static_cast<unsigned>(j / 8), 6, 0);
      line.start_fine_x = 4;
    }
  });
}

TEST(WideMargins, SideViewRowsComeFromTheAreaMap) {
  SideScene s;
  s.camera(564);  // N = 70: the left margin is columns 69, 68, ..., the right one 102, 103, ...
  s.metatile(69, 12) = 0x45;   // palette 1: bank 1's table at $8200
  s.metatile(102, 12) = 0x05;  // palette 0: the fixed bank's at $C100
  s.metatile(67, 12) = 0x85;   // palette 2: a table below the PRG
  s.metatile(104, 13) = 0xFF;  // palette 3: $FFF8 + 253 runs past the image
  const Margins m = s.build(split_frame());
  EXPECT_EQ(m.tiles, 20);
  for (size_t j = 0; j < 32; ++j) EXPECT_EQ(m.rows[j].valid, 0) << "status bar line " << j;

  const auto& line = m.rows[100];  // coarse Y 12, fine Y 4
  ASSERT_EQ(line.valid, 1);
  // $8200 + 5 * 4 + 2 * (69 & 1) + (12 & 1) in bank 1, and $C100 + 5 * 4 in the last bank.
  EXPECT_EQ(line.left[0], tile(s.prg[0x4000 + 0x216], 1, 0, 69 & 31, 12, 4));
  EXPECT_EQ(line.right[0], tile(s.prg[0xC000 + 0x114], 0, 1, 102 & 31, 12, 4));
  EXPECT_EQ(line.left[2], tile(0, 2, 0, 67 & 31, 12, 4));
  EXPECT_EQ(m.rows[104].right[2], tile(0, 3, 1, 104 & 31, 13, 0));
  EXPECT_EQ(line.left_edge[0], TileRef::none());
  EXPECT_EQ(line.right_edge[1], TileRef::none());

  // The area's bank outside the image: no tile table, tile 0.
  s.ram[SAVED_PRG_BANK] = 9;
  EXPECT_EQ(s.build(split_frame()).rows[100].left[0].tile, 0);
  // Another game mode, or the menu open: no margins.
  s.ram[SAVED_PRG_BANK] = 1;
  s.ram[FACTS_MENU] = 1;
  EXPECT_EQ(s.build(split_frame()).rows[100].valid, 0);
}

TEST(WideMargins, SideViewLeftOfTheAreaReadsTheFillMetatile) {
  SideScene s;
  s.camera(16);  // N = 2: left columns 1, 0, then "below 0"
  const FrameRecord record = frame([](size_t j, LineRecord& line) { line.start_v = start_v(j % 8, 20, 2, 0); });
  for (const auto& [flag, metatile] : {std::pair{1, 0x40}, {0, 0x42}}) {
    s.ram[SV_FILL_METATILE] = static_cast<uint8_t>(flag);
    const TileRef t = s.build(record).rows[163].left[2];  // coarse Y 20
    // Column -1 as an unsigned number: odd, nametable bit set, coarse X 31.
    EXPECT_EQ(t, tile(s.prg[0x4000 + 0x200 + (metatile & 63) * 4 + 2], 1, 1, 31, 20, 3)) << flag;
  }
}

// --- overworld -------------------------------------------------------------------------------

// Rows of 16 runs of 4 cells: row r, cells 4i..4i+3 have terrain (r + i) & 15.
uint8_t ow_terrain(unsigned row, unsigned m) { return static_cast<uint8_t>((row + m / 4) & 15); }

struct OverworldScene {
  Ram ram{};
  CartRam cart{};

  explicit OverworldScene(bool pointed) {
    ram[GAME_MODE] = MODE_OVERWORLD;
    ram[OW_ROW] = 40;  // camera row: line j shows map row j / 16
    ram[OW_COLUMN] = 8;   // camera column: the picture starts at map column 0
    if (pointed) {
      for (unsigned r = 0; r < 75; ++r) {
        const unsigned at = 0x7000 + 16 * r;
        cart[2 * r] = static_cast<uint8_t>(at);
        cart[2 * r + 1] = static_cast<uint8_t>(at >> 8);
      }
    }
    // The same rows at $7000 and, back to back, in the run list at $7C00 (rows 64 on run past
    // its end).
    for (unsigned r = 0; r < 75; ++r)
      for (unsigned i = 0; i < 16; ++i) {
        const auto run = static_cast<uint8_t>(0x30 | ((r + i) & 15));
        cart[0x1000 + 16 * r + i] = run;
        if (0x1C00 + 16 * r + i < cart.size()) cart[0x1C00 + 16 * r + i] = run;
      }
  }
  Margins build(const FrameRecord& record) const {
    Margins m(20);
    wide::margins::build_margins(ram, cart, qn_util::Bytes(0x8000, 0), record, 20, m);
    return m;
  }
};

FrameRecord plain_frame(bool second_half = false) {
  return frame([&](size_t j, LineRecord& line) {
    line.start_v = static_cast<uint16_t>(start_v(j % 8, static_cast<unsigned>(j / 8), 0, 0) | (second_half ? 0x800 : 0));
  });
}

TileRef ow_tile(uint8_t g, int c, unsigned cy, uint8_t fine_y) {
  const auto& t = wide::margins::TERRAIN[g];
  return TileRef{1, PAGE, t.tiles[(cy & 1) + 2 * (c & 1)], t.palette, fine_y, 0, static_cast<uint8_t>(c & 31), 0};
}

TEST(WideMargins, OverworldRowsInBothPointerForms) {
  for (const bool pointed : {true, false}) {
    OverworldScene s(pointed);
    const Margins m = s.build(plain_frame());
    const auto& line = m.rows[37];  // map row 2, coarse Y 4, fine Y 5
    ASSERT_EQ(line.valid, 1) << pointed;
    // Columns 32 and 33 are cell 16; the edges are columns 0, 1 and 31, 32.
    EXPECT_EQ(line.right[0], ow_tile(ow_terrain(2, 16), 32, 4, 5)) << pointed;
    EXPECT_EQ(line.right[1], ow_tile(ow_terrain(2, 16), 33, 4, 5)) << pointed;
    EXPECT_EQ(line.left_edge[1], ow_tile(ow_terrain(2, 0), 1, 4, 5)) << pointed;
    EXPECT_EQ(line.right_edge[0], ow_tile(ow_terrain(2, 15), 31, 4, 5)) << pointed;
    // Left of column 0: the region's fill terrain.
    EXPECT_EQ(line.left[0], ow_tile(11, -1, 4, 5)) << pointed;
    s.ram[REGION] = 2;
    EXPECT_EQ(s.build(plain_frame()).rows[37].left[3], ow_tile(12, -4, 4, 5)) << pointed;
  }
}

TEST(WideMargins, OverworldRowsPastTheDataOrTheMap) {
  OverworldScene s(false);
  s.ram[OW_ROW] = 104;  // line j shows map row 60 + j / 16
  const Margins m = s.build(plain_frame());
  EXPECT_EQ(m.rows[50].right[4], ow_tile(ow_terrain(63, 18), 36, 6, 2));  // row 63, in the run list
  EXPECT_EQ(m.rows[70].right[4], ow_tile(12, 36, 8, 6));                  // row 64 starts at its end

  // Right of the map: the camera at column 50 puts the right margin past cell 63.
  OverworldScene wide(true);
  wide.ram[OW_COLUMN] = 50;
  EXPECT_EQ(wide.build(plain_frame()).rows[37].right[0], ow_tile(12, 128, 4, 5));

  // The nametable's second half at camera row 30: map rows below 0.
  OverworldScene low(true);
  low.ram[OW_ROW] = 30;
  const Margins above = low.build(plain_frame(true));
  for (size_t k = 0; k <= 20; ++k) EXPECT_EQ(above.rows[37].left[k].tile, wide::margins::TERRAIN[12].tiles[0]);
  // The camera row outside 30..104: no overworld margins.
  low.ram[OW_ROW] = 29;
  EXPECT_EQ(low.build(plain_frame()).rows[37].valid, 0);
}

TEST(WideMargins, OverworldScrollMovesTheColumns) {
  OverworldScene s(true);
  s.ram[OW_SCROLL_STEP] = 8;
  for (const auto& [way, first] : {std::pair{2, 33}, {1, 31}, {0, 32}}) {
    s.ram[OW_WAY] = static_cast<uint8_t>(way);
    // The picture's scroll follows the map: X0 = d, line scroll d & 255.
    const int d = way == 2 ? 8 : way == 1 ? -8 : 0;
    const FrameRecord record = frame([&](size_t j, LineRecord& line) {
      line.start_v = start_v(j % 8, static_cast<unsigned>(j / 8), static_cast<unsigned>((d & 255) / 8), 0);
    });
    EXPECT_EQ(s.build(record).rows[37].right[0].coarse_x, first & 31) << way;
  }
}

// --- the game's margins ------------------------------------------------------------------------

TEST(WideMargins, WithoutFrameRecordsNothingIsBuilt) {
  Game g;
  Margins m(4);
  m.rows[10].valid = 1;
  m.sprites.push_back({-8, 10, 1, 0});
  EXPECT_FALSE(g.wide_margins(20, m));
  EXPECT_EQ(m.tiles, 4);
  EXPECT_EQ(m.rows[10].valid, 1);
  EXPECT_EQ(m.sprites.size(), 1u);

  qn_ppu::wide::WideFrame out;
  EXPECT_FALSE(g.compose_wide(25, m, out));
  EXPECT_EQ(m.tiles, 20);
  EXPECT_TRUE(m.sprites.empty());
  ASSERT_EQ(out.width, 576u);
  for (uint32_t y = 0; y < 240; y += 60)
    for (const uint32_t x : {0u, 159u, 416u, 575u}) EXPECT_EQ(out.pixels[y * out.width + x], 0x0F) << x << "," << y;
}

TEST(WideMargins, SpritesAreTheObserversThenTheEncounterObjects) {
  Game g;
  g.set_record(true);
  g.margin_sprites->sprites = {{-20, 50, 1, 0}};
  g.wide->shown_count = 2;
  g.wide->shown[0] = {300, 60, 2, 1};
  g.wide->shown[1] = {-30, 70, 3, 2};
  g.wide->shown[2] = {-40, 80, 4, 3};
  Margins m(11);
  ASSERT_TRUE(g.wide_margins(11, m));
  EXPECT_EQ(m.sprites, (std::vector<MarginSprite>{{-20, 50, 1, 0}, {300, 60, 2, 1}, {-30, 70, 3, 2}}));
}

// --- the observer ------------------------------------------------------------------------------

// An actor display routine: actor X draws one sprite into the OAM byte $0360,X with Y, tile
// and attribute from $0330,X / $0340,X / $0350,X, at the actor's screen X ($CD) plus $0320,X.
constexpr std::string_view DISPLAY = R"(
        .org $EF11
        LDA $040E,X
        LDY $0360,X
        LDA $0330,X
        STA $0200,Y
        LDA $0340,X
        STA $0201,Y
        LDA $0350,X
        STA $0202,Y
        LDA $CD
        CLC
        ADC $0320,X
        STA $0203,Y
        RTS
)";

constexpr uint16_t DX = 0x0320, SPR_Y = 0x0330, SPR_TILE = 0x0340, SPR_ATTR = 0x0350, SPR_AT = 0x0360;

SyntheticCart display_cart(std::string_view source = DISPLAY) {
  SyntheticCart cart;
  qn_testkit::place_asm(cart, source);
  return cart;
}

// Actor `slot` at `from_camera` pixels right of the camera, drawing at screen X + dx into OAM
// byte `at`.
void actor(Game& g, uint8_t slot, int from_camera, int8_t dx, uint8_t at, uint8_t tile = 0x21) {
  const int camera = 0x0300;
  g.ram[CAMERA_X_PAGE] = camera >> 8;
  g.ram[CAMERA_X] = camera & 0xFF;
  const int x = camera + from_camera;
  g.ram[ENEMY_X_PAGE + slot] = static_cast<uint8_t>(x >> 8);
  g.ram[ENEMY_X + slot] = static_cast<uint8_t>(x);
  g.ram[DX + slot] = static_cast<uint8_t>(dx);
  g.ram[SPR_Y + slot] = 0x70;
  g.ram[SPR_TILE + slot] = tile;
  g.ram[SPR_ATTR + slot] = 0x41;
  g.ram[SPR_AT + slot] = at;
}

qn_testkit::Probe display(Game& g, uint8_t slot) {
  g.cpu.x = slot;
  g.ram[ENEMY_SCREEN_X] = 0x40;
  return qn_testkit::run_call(g, wide::margin_sprites::DISPLAY_ROUTINE);
}

std::unique_ptr<Game> observed(std::string_view source = DISPLAY) {
  auto g = display_cart(source).game();
  g->set_margin_sprites(true);
  g->ram[GAME_MODE] = MODE_SIDE_VIEW;
  return g;
}

TEST(WideSprites, KeepsSpritesBesideThePicture) {
  auto g = observed();
  const struct {
    int from_camera;
    int8_t dx;
    bool kept;
  } cases[] = {{240, 10, true}, {240, 9, true},  {240, 8, false}, {-160, -9, false}, {-160, -8, true},
               {0, -1, true},   {0, 0, false},   {100, 0, false}, {400, 15, true}};
  for (const auto& c : cases) {
    g->margin_sprites->kept.clear();
    actor(*g, 2, c.from_camera, c.dx, 0x14);
    const auto p = display(*g, 2);
    ASSERT_FALSE(p.fault);
    EXPECT_EQ(g->margin_sprites->kept.size(), c.kept ? 1u : 0u) << c.from_camera + c.dx;
    // The live game ran the routine on from its second instruction.
    EXPECT_EQ(g->ram[OAM_BUFFER + 0x17], static_cast<uint8_t>(0x40 + c.dx));
  }
  const wide::margin_sprites::KeptSprite& k = g->margin_sprites->kept.at(0);
  EXPECT_EQ(k, (wide::margin_sprites::KeptSprite{0x14, 2, MarginSprite{415, 0x70, 0x21, 0x41}}));
  EXPECT_EQ(g->margin_sprites->failures, 0u);

  // Line 238 is the last a sprite can show on.
  for (const auto& [y, kept] : {std::pair{238, true}, {239, false}}) {
    g->margin_sprites->kept.clear();
    actor(*g, 2, 240, 10, 0x14);
    g->ram[SPR_Y + 2] = static_cast<uint8_t>(y);
    display(*g, 2);
    EXPECT_EQ(g->margin_sprites->kept.size(), kept ? 1u : 0u) << y;
  }
}

// The shadow starts from the live RAM with only its sprite page's Y bytes moved off the picture
// (and the display flags' low nibble cleared), so what it draws elsewhere matches the live run.
TEST(WideSprites, ShadowStartsFromTheLiveRamWithAnEmptySpritePage) {
  auto g = observed();
  actor(*g, 2, 240, 10, 0x14);
  for (uint16_t a = 0x0300; a < 0x0320; ++a) g->ram[a] = static_cast<uint8_t>(a);
  display(*g, 2);
  const auto& shadow = g->margin_sprites->shadow->ram;
  for (uint16_t a = 0x0300; a < 0x0800; ++a) ASSERT_EQ(shadow[a], g->ram[a]) << std::hex << a;
  for (uint16_t i = 0; i < 64; ++i) {
    if (4 * i == 0x14) continue;  // the one the routine drew
    ASSERT_EQ(shadow[OAM_BUFFER + 4 * i], 0xF8) << i;
  }
}

TEST(WideSprites, DmaSortsByOamOffsetKeepingCallOrder) {
  auto g = observed();
  actor(*g, 1, 260, 0, 0x08, 0x31);
  display(*g, 1);
  actor(*g, 2, -50, 0, 0x08, 0x32);
  display(*g, 2);
  actor(*g, 3, 300, 0, 0x04, 0x33);
  display(*g, 3);
  wide::margin_sprites::on_oam_dma(*g);
  ASSERT_EQ(g->margin_sprites->sprites.size(), 3u);
  EXPECT_EQ(g->margin_sprites->sprites[0].tile, 0x33);
  EXPECT_EQ(g->margin_sprites->sprites[1].tile, 0x31);
  EXPECT_EQ(g->margin_sprites->sprites[2].tile, 0x32);
  EXPECT_EQ(g->margin_sprites->owners,
            (std::vector<wide::margin_sprites::SpriteOwner>{{3, 1}, {1, 2}, {2, 2}}));
  EXPECT_TRUE(g->margin_sprites->kept.empty());
}

TEST(WideSprites, FailingShadowRunsAreCountedAndIgnored) {
  for (const std::string_view body : {"        .byte $02\n", "loop:   JMP loop\n"}) {
    auto g = observed(std::string(".org $EF11\n        LDA $040E,X\n") + std::string(body));
    g->ram[ENEMY_STUN + 1] = 0x85;
    g->cpu.x = 1;
    const auto p = qn_testkit::run_call(*g, wide::margin_sprites::DISPLAY_ROUTINE, uint16_t{0xEF14});
    EXPECT_EQ(g->margin_sprites->failures, 1u);
    EXPECT_TRUE(g->margin_sprites->kept.empty());
    // The live game only did the replaced instruction and went on after it.
    EXPECT_EQ(p.continue_at, 0xEF14);
    EXPECT_EQ(p.after.cpu.a, 0x85);
    EXPECT_EQ(p.after.cpu.p & (cpu::FLAG_N | cpu::FLAG_Z), cpu::FLAG_N);  // as the load sets them
    EXPECT_EQ(p.cycles, 6u + 4);
  }
}

TEST(WideSprites, OutsideTheSideViewOnlyTheReplacedInstructionRuns) {
  auto g = observed();
  g->ram[GAME_MODE] = MODE_OVERWORLD;
  actor(*g, 2, 240, 10, 0x14);
  display(*g, 2);
  EXPECT_TRUE(g->margin_sprites->kept.empty());
}

TEST(WideSprites, SwitchingIsIdempotentAndOffRemovesTheEntry) {
  auto g = display_cart().game();
  g->set_margin_sprites(true);
  const Game* shadow = g->margin_sprites->shadow.get();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(g->traps.get(wide::margin_sprites::DISPLAY_ROUTINE)->cycles, 4u);
  g->margin_sprites->sprites.push_back({});
  g->set_margin_sprites(true);
  EXPECT_EQ(g->margin_sprites->shadow.get(), shadow);
  EXPECT_TRUE(g->margin_sprites->sprites.empty());

  g->traps.insert({"enh_other", nullptr, 0, wide::margin_sprites::DISPLAY_ROUTINE, 7});
  g->set_untrapped(wide::margin_sprites::DISPLAY_ROUTINE, true);
  g->set_margin_sprites(false);
  EXPECT_EQ(g->traps.get(wide::margin_sprites::DISPLAY_ROUTINE), nullptr);
  EXPECT_FALSE(g->traps.is_untrapped(wide::margin_sprites::DISPLAY_ROUTINE));
  EXPECT_EQ(g->margin_sprites->shadow, nullptr);

  // Off, the margins carry only the encounter objects' sprites.
  g->set_record(true);
  g->wide->shown_count = 1;
  g->wide->shown[0] = {-12, 40, 5, 0};
  Margins m(8);
  ASSERT_TRUE(g->wide_margins(8, m));
  EXPECT_EQ(m.sprites, (std::vector<MarginSprite>{{-12, 40, 5, 0}}));
}

TEST(WideSprites, ShadowRunsThePrgAsPatched) {
  auto g = display_cart().prg(0xD6DC, std::array<uint8_t, 4>{0xE0, 0x08, 0xFF, 0x01}).game();
  g->set_margin_sprites(true);
  g->set_wide_gameplay(true, 11);
  const auto& prg = g->margin_sprites->shadow->prg_rom;
  EXPECT_EQ(prg, g->prg_rom);
  EXPECT_EQ(prg[0xD6DC], 0x88);
}

// A side-view main loop: each NMI displays actors 2, 1 and 0, then copies the sprites.
SyntheticCart scene_cart() {
  auto cart = display_cart();
  qn_testkit::place_asm(cart, R"(
        .org $C000
reset:  LDA #$80
        STA $2000
idle:   JMP idle
        .org $C100
nmi:    LDX #$02
each:   LDA #$40
        STA $CD
        JSR $EF11
        DEX
        BPL each
        LDA #$02
        STA $4014
        RTI
)");
  cart.nmi_vector(0xC100);
  return cart;
}

TEST(WideSprites, ObserverChangesNothingButItsOwnState) {
  std::unique_ptr<Game> games[2];
  for (const bool on : {true, false}) {
    auto g = scene_cart().game();
    g->reset();
    g->set_margin_sprites(on);
    g->ram[GAME_MODE] = MODE_SIDE_VIEW;
    actor(*g, 0, 260, 0, 0x10, 0x40);
    actor(*g, 1, 100, 0, 0x14, 0x41);
    actor(*g, 2, -30, 0, 0x18, 0x42);
    for (int f = 0; f < 5; ++f) g->step(0);
    games[on ? 0 : 1] = std::move(g);
  }
  EXPECT_EQ(qn_testkit::diff_state(*games[0], *games[1]), "");
  EXPECT_EQ(games[0]->margin_sprites->sprites.size(), 2u);
  EXPECT_TRUE(games[1]->margin_sprites->sprites.empty());
  EXPECT_EQ(games[0]->faults, 0u);
}

// --- the widescreen frame ------------------------------------------------------------------------

// A side-view scene: both nametables filled with a pattern of tiles, rendering on and scrolled to
// the second one (world X 256). The margins come from an area map and a tile table in bank 0.
constexpr std::string_view PICTURE = R"(
        .org $C000
reset:  SEI
        LDX #$FF
        TXS
        LDA #$00
        STA $2000
        STA $2001
vb1:    BIT $2002
        BPL vb1
vb2:    BIT $2002
        BPL vb2
        LDA #$3F
        STA $2006
        LDA #$00
        STA $2006
        TAX
pal:    LDA palette,X
        STA $2007
        INX
        CPX #$20
        BNE pal
        LDA #$20
        STA $2006
        LDA #$00
        STA $2006
        LDY #$08
        LDX #$00
fill:   TXA
        AND #$3F
        STA $2007
        INX
        BNE fill
        DEY
        BNE fill
        LDA #$1E
        STA $2001
        LDA #$91
        STA $2000
idle:   JMP idle
nmi:    LDA #$02
        STA $4014
        LDA #$00
        STA $2005
        STA $2005
        LDA #$91
        STA $2000
        RTI
palette:
        .byte $0F, $16, $27, $30, $0F, $1A, $2A, $3A, $0F, $11, $21, $31, $0F, $14, $24, $34
        .byte $0F, $06, $16, $26, $0F, $09, $19, $29, $0F, $02, $12, $22, $0F, $05, $15, $25
)";

SyntheticCart picture_cart() {
  SyntheticCart cart;
  cart.vertical_mirroring();
  qn_util::Bytes chr(8192);
  for (size_t t = 0; t < 512; ++t)
    for (size_t r = 0; r < 8; ++r) {
      chr[t * 16 + r] = static_cast<uint8_t>(t * 37 + r * 11);
      chr[t * 16 + 8 + r] = static_cast<uint8_t>((t * 5) ^ (r * 0x24));
    }
  cart.chr(0, chr);
  qn_testkit::place_asm(cart, PICTURE);
  cart.nmi_vector(qn_testkit::asm_label(PICTURE, "nmi"));
  // Bank 0's tile tables: every palette's metatiles at $8600, four tiles each.
  for (uint8_t p = 0; p < 4; ++p) cart.code(static_cast<uint16_t>(0x8500 + 2 * p), {0x00, 0x86});
  qn_util::Bytes tiles(256);
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(0x80 + i / 3);
  cart.code(0x8600, tiles);
  return cart;
}

TEST(WideFrame, SideViewSceneWithMarginsAsPng) {
  auto g = picture_cart().game();
  g->set_record(true);
  g->reset();
  g->ram[GAME_MODE] = MODE_SIDE_VIEW;
  g->ram[CAMERA_X_PAGE] = 1;
  for (size_t i = 0; i < 4 * 208; ++i) g->prg_ram[i] = static_cast<uint8_t>((i / 16) * 0x45 + (i % 16) * 3);
  for (int f = 0; f < 8; ++f) g->step(0);
  ASSERT_EQ(g->faults, 0u);
  g->margin_sprites->sprites = {{-60, 100, 0x05, 0x00}, {-52, 100, 0x06, 0x01}, {300, 150, 0x07, 0x42}};

  Margins margins(20);
  qn_ppu::wide::WideFrame frame;
  ASSERT_TRUE(g->compose_wide(20, margins, frame));
  ASSERT_EQ(frame.width, 576u);
  EXPECT_EQ(margins.rows[20].valid, 0);  // above the playfield's rows
  EXPECT_EQ(margins.rows[120].valid, 1);
  size_t drawn = 0;
  for (uint32_t x = 0; x < 160; ++x) drawn += frame.pixels[120 * frame.width + x] != 0x0F;
  EXPECT_GT(drawn, 40u);

  auto png = qn_ppu::png::encode_indexed_png_wh(frame.width, frame.height, frame.pixels);
  ASSERT_TRUE(png);
  const qn_util_testkit::TempDir dir("qn-wide-side-view");
  const auto path = dir.path / "side_view.png";
  ASSERT_TRUE(qn_util::write_file_atomic(path, *png));
  if (!qn_util_testkit::have_program("pngcheck")) GTEST_SKIP() << "pngcheck not found";
  const auto check = qn_util_testkit::run_program({"pngcheck", "-q", path.string()});
  EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace
}  // namespace qn_core::wide_margins_test
