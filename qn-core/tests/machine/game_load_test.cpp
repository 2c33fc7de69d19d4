/*
 * Tests how a Game is built from an iNES image, or from a body whose header was already parsed
 * plus its layout. They cover refused images (error kind, mapper number and message), PRG and CHR
 * sizes, the mirroring flag as it shows in the MMC1 control value and the PPU, skipped trainers,
 * and the defaults of a blank Game. They also test two accessors: coop_status and sideview_scene.
 * The helpers header and with_payload assemble test images byte by byte.
 */
#include <gtest/gtest.h>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::game {
namespace {

using namespace qn_core::routines::ram_map;

using qn_assets::rom::InesError;
using qn_testkit::SyntheticCart;
using qn_util::Bytes;

// Builds a 16-byte header: "NES", 0x1A, the PRG count in 16 KiB banks, the CHR count in 8 KiB
// banks, flags 6 and flags 7, then eight zero bytes. The mapper number is taken from the high
// nibbles, so flags6 0x10 alone gives mapper 1.
Bytes header(uint8_t prg, uint8_t chr, uint8_t flags6, uint8_t flags7) {
  return {'N', 'E', 'S', 0x1A, prg, chr, flags6, flags7, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Appends filler bytes of 0x5A; header(1, 0, ...) plus 16384 bytes is exactly one PRG bank.
Bytes with_payload(Bytes file, size_t bytes) {
  file.resize(file.size() + bytes, 0x5A);
  return file;
}

TEST(GameLoad, RefusedImages) {
  struct Case {
    const char* name;
    Bytes file;
    InesError want;
    const char* message;
  };
  // bad_magic is changed after building (0x1A becomes 0x1B), and fifteen drops the last header
  // byte, leaving 15 bytes.
  Bytes bad_magic = with_payload(header(1, 0, 0x10, 0), 16384);
  Bytes fifteen = header(1, 0, 0x10, 0);
  fifteen.pop_back();
  bad_magic[3] = 0x1B;
  // flags6 0x10 with flags7 0x10 gives 0x11 (17): the low nibble comes from flags 6 and the high
  // nibble from flags 7. flags6 0x14 declares a 512-byte trainer before PRG, so one bank of
  // payload falls short.
  const std::vector<Case> cases = {
      {"empty", {}, {InesError::Kind::ShortHeader}, "iNES file shorter than 16-byte header"},
      {"15 bytes", fifteen, {InesError::Kind::ShortHeader}, "iNES file shorter than 16-byte header"},
      {"magic", bad_magic, {InesError::Kind::NoMagic}, "missing NES\\x1A magic"},
      {"mapper 2", with_payload(header(1, 0, 0x20, 0x00), 16384), {InesError::Kind::Mapper, 2},
       "mapper 2 is not MMC1 (1)"},
      {"mapper 0", with_payload(header(1, 0, 0x00, 0x00), 16384), {InesError::Kind::Mapper, 0},
       "mapper 0 is not MMC1 (1)"},
      {"mapper $11 from both nibbles", with_payload(header(1, 0, 0x10, 0x10), 16384), {InesError::Kind::Mapper, 0x11},
       "mapper 17 is not MMC1 (1)"},
      {"zero PRG", header(0, 0, 0x10, 0), {InesError::Kind::ZeroPrg}, "iNES header declares zero PRG banks"},
      {"PRG short by one byte", with_payload(header(1, 0, 0x10, 0), 16383), {InesError::Kind::Truncated},
       "file ends before declared PRG/CHR payload"},
      {"CHR missing", with_payload(header(1, 1, 0x10, 0), 16384), {InesError::Kind::Truncated},
       "file ends before declared PRG/CHR payload"},
      {"trainer not present", with_payload(header(1, 0, 0x14, 0), 16384), {InesError::Kind::Truncated},
       "file ends before declared PRG/CHR payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Game::from_ines(c.file);
    ASSERT_FALSE(r.ok());
    // Errors are compared by kind, and for mapper errors also by number, before their text is
    // checked.
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(GameLoad, PayloadMirroringAndDefaults) {
  // Zero CHR banks: 8 KiB of zeros; mirroring bit clear: horizontal.
  auto r = Game::from_ines(with_payload(header(2, 0, 0x10, 0), 32768 + 100));
  ASSERT_TRUE(r.ok());
  const Game& g = **r;
  EXPECT_EQ(g.prg_rom.size(), 32768u);
  EXPECT_EQ(g.chr_rom, Bytes(8192, 0));
  // Horizontal mirroring gives control 0x0F and PPU mirroring 3; vertical, below, gives 0x0E and
  // 2.
  EXPECT_EQ(g.mmc1.control, 0x0F);
  EXPECT_EQ(g.ppu_bind.ppu.mirroring, 3);

  // A trainer is skipped; bit 0 gives vertical mirroring.
  auto cart = SyntheticCart().trainer().vertical_mirroring().chr_banks(2);
  cart.chr(0, Bytes{1, 2, 3});
  cart.code(0x8000, {0xAB});
  auto game = cart.game();
  // Code placed at $8000 lands at offset 0 of PRG ROM, and two CHR banks give 16384 bytes.
  EXPECT_EQ(game->prg_rom.size(), 8u * 16384);
  EXPECT_EQ(game->prg_rom[0], 0xAB);
  EXPECT_EQ(game->chr_rom.size(), 16384u);
  EXPECT_EQ(game->mmc1.control, 0x0E);
  EXPECT_EQ(game->ppu_bind.ppu.mirroring, 2);
  // Pattern memory is loaded from the mapper's registers at once.
  EXPECT_EQ(game->ppu_bind.ppu.pattern[0], 1);
  EXPECT_EQ(game->ppu_bind.ppu.pattern[2], 3);
  // The fixed bank is the last one.
  EXPECT_EQ(game->read(0xFFFC), 0x00);
  EXPECT_EQ(game->read(0xFFFD), 0xC0);
  EXPECT_EQ(game->read(0xC000), 0x4C);
}

// A body whose header was read already loads as the whole image does.
TEST(GameLoad, TheBodyAndItsLayoutLoadAsTheWholeImage) {
  auto cart = SyntheticCart().trainer().vertical_mirroring().chr_banks(2);
  cart.chr(0, Bytes{1, 2, 3});
  cart.code(0x8000, {0xAB});
  const Bytes file = cart.ines();
  const auto layout = qn_assets::rom::read_ines(file)->layout;
  auto whole = Game::from_ines(file);
  auto body = Game::from_body(qn_assets::rom::strip_ines_header(file), layout);
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(body.ok());
  EXPECT_EQ((*body)->prg_rom, (*whole)->prg_rom);
  EXPECT_EQ((*body)->chr_rom, (*whole)->chr_rom);
  EXPECT_EQ((*body)->mmc1.control, (*whole)->mmc1.control);
  EXPECT_EQ((*body)->ppu_bind.ppu.mirroring, 2);
  EXPECT_EQ((*body)->ppu_bind.ppu.pattern, (*whole)->ppu_bind.ppu.pattern);
  EXPECT_EQ((*body)->read(0xFFFC), (*whole)->read(0xFFFC));

  // file.size() - 17 is the body size minus one byte, so the last CHR byte is missing and loading
  // reports Truncated.
  const auto short_body = qn_assets::rom::strip_ines_header(file).first(file.size() - 17);
  ASSERT_FALSE(Game::from_body(short_body, layout).ok());
  EXPECT_EQ(Game::from_body(short_body, layout).error(), InesError{InesError::Kind::Truncated});
}

TEST(GameLoad, BlankGame) {
  const Game g;
  EXPECT_EQ(g.prg_rom, Bytes(32768, 0));
  EXPECT_EQ(g.chr_rom, Bytes(8192, 0));
  EXPECT_EQ(g.cpu, cpu::Cpu{});
  EXPECT_EQ(g.mmc1, cpu::Mmc1{});
  EXPECT_EQ(g.ppu_bind.prerender_len, 341);
  EXPECT_FALSE(g.ppu_bind.chr_key.has_value());
  // 61440 is 256 × 240, one byte per pixel.
  EXPECT_EQ(g.frame_buffer.size(), 61440u);
  // Creation ends with a DMA of zeros into OAM, not the power-on $FF fill.
  for (uint8_t b : g.ppu_bind.ppu.oam) ASSERT_EQ(b, 0);
  EXPECT_EQ(g.dma_count, 0);
  EXPECT_TRUE(g.traps.enabled());
  EXPECT_EQ(g.traps.size(), 0u);
}

}  // namespace
}  // namespace qn_core::game

namespace qn_core::game {
namespace {

TEST(GameAccessors, CoopStatus) {
  Game g;
  // The status stays empty until coop_on is set.
  EXPECT_FALSE(g.coop_status().has_value());
  EXPECT_EQ(*g.coop, coop::CoopState{});
  EXPECT_EQ(g.coop->respawn_delay, 60);
  g.coop->coop_on = true;
  g.coop->saved_hp = 40;
  g.coop->p2_ram[coop::idx(HP)] = 90;
  g.coop->p2_ram[coop::idx(HERO_X)] = 0x33;
  struct Case {
    uint8_t containers;
    bool active;
    uint16_t respawn;
    uint8_t hp_max, hp;
    bool alive;
  };
  // The expected hp_max values fit containers × 32 − 1 (8 gives 255, 4 gives 127). An inactive P2
  // reports saved_hp and is not alive; an active one reports HP from p2_ram, and counts as alive
  // only while respawn_frames is 0.
  const Case cases[] = {
      {8, false, 0, 255, 40, false},
      {4, true, 0, 127, 90, true},
      {4, true, 30, 127, 90, false},
  };
  for (const auto& c : cases) {
    g.ram[HEART_CONTAINERS] = c.containers;
    g.coop->p2_active = c.active;
    g.coop->respawn_frames = c.respawn;
    const auto s = g.coop_status();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->hp_max, c.hp_max);
    EXPECT_EQ(s->p2_hp, c.hp);
    EXPECT_EQ(s->p2_alive, c.alive);
    EXPECT_EQ(s->p2_x, 0x33);
  }
}

TEST(GameAccessors, SideviewSceneNeedsARecordedSideViewFrame) {
  SyntheticCart cart;
  // LDA #$08 / STA $2001 turns the background on, then JMP $C005 loops forever.
  cart.code(0xC000, {0xA9, 0x08, 0x8D, 0x01, 0x20,  // background on
                     0x4C, 0x05, 0xC0});
  auto g = cart.game();
  g->reset();
  g->ram[GAME_MODE] = MODE_SIDE_VIEW;
  // Three frames in side-view mode with recording off still give no scene.
  for (int i = 0; i < 3; ++i) g->step(0);
  EXPECT_FALSE(g->sideview_scene().has_value());  // record off

  // Recording is now on, but the recorded frames are overworld ones, so there is still no scene.
  g->set_record(true);
  g->ram[GAME_MODE] = MODE_OVERWORLD;
  for (int i = 0; i < 2; ++i) g->step(0);
  EXPECT_FALSE(g->sideview_scene().has_value());

  g->ram[GAME_MODE] = MODE_SIDE_VIEW;
  // Camera $0210 minus the 16-pixel playfield offset gives the expected x of $0200.
  g->ram[CAMERA_X_PAGE] = 0x02;  // camera at $0210, scroll 0: the playfield starts 16 pixels in
  g->ram[CAMERA_X] = 0x10;
  g->ram[WORLD] = 3;
  g->enh_state->content_room = 5;
  const auto scene = g->sideview_scene();
  ASSERT_TRUE(scene.has_value());
  EXPECT_EQ(scene->x, 0x200);
  EXPECT_EQ(scene->world, 3);
  EXPECT_EQ(scene->vroom, 5);
}

}  // namespace
}  // namespace qn_core::game
