#include "qn_native/display/camera_zoom.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qn_core/coop/coop.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_native::camera_zoom {
namespace {

using qn_core::game::Game;
namespace ram_map = qn_core::routines::ram_map;


std::unique_ptr<Game> side_view() {
  auto g = std::make_unique<Game>();
  g->ram[ram_map::GAME_MODE] = 11;
  return g;
}

HeroAnchors hero(float x, float y) { return {Point{x, y}, std::nullopt}; }

// The camera follows the heroes where the game's hero visuals stand them.
TEST(CameraAim, HeroAnchorsAreThePlayerVisualsPositions) {
  auto g = side_view();
  g->ram[ram_map::HERO_SCREEN_X] = 100;
  g->ram[ram_map::HERO_Y] = 80;
  EXPECT_EQ(hero_anchors(*g), (HeroAnchors{Point{116, 112}, std::nullopt}));
  EXPECT_EQ(aim(*g, 8, 2).hero, (Point{124, 96}));
  g->coop->coop_on = g->coop->p2_active = true;
  g->coop->p2(ram_map::HERO_SCREEN_X) = 40;
  g->coop->p2(ram_map::HERO_Y) = 60;
  EXPECT_EQ(hero_anchors(*g), (HeroAnchors{Point{116, 112}, Point{56, 92}}));
  g->ram[ram_map::GAME_MODE] = 0;
  EXPECT_EQ(hero_anchors(*g), HeroAnchors{});
}

TEST(CameraAim, ByModeAndHold) {
  auto g = side_view();
  Aim a = aim(*g, hero(100, 150), 8, 2);
  EXPECT_TRUE(a.zoom_allowed);
  EXPECT_EQ(a.status_rows, 32u);
  EXPECT_EQ(a.hero, (Point{108, 134}));
  EXPECT_EQ(a.target, a.hero);

  g->ram[ram_map::GAME_MODE] = 5;  // overworld
  a = aim(*g, hero(100, 150), 8, 2);
  EXPECT_EQ(a.status_rows, 0u);
  EXPECT_EQ(a.target, (Point{104, 142}));

  for (const auto& [addr, value, allowed] : {std::tuple{ram_map::FACTS_MENU, 1, false}, std::tuple{ram_map::FACTS_MENU, 6, false},
                                             std::tuple{ram_map::FACTS_MENU, 7, true}, std::tuple{ram_map::DIALOG_STATE, 2, false}}) {
    auto h = side_view();
    h->ram[static_cast<uint16_t>(addr)] = static_cast<uint8_t>(value);
    EXPECT_EQ(aim(*h, hero(1, 1), 0, 2).zoom_allowed, allowed) << addr << "=" << value;
  }

  g->ram[ram_map::GAME_MODE] = 0;  // title screen
  a = aim(*g, hero(100, 150), 8, 2);
  EXPECT_FALSE(a.target);
  EXPECT_FALSE(a.hero);
  EXPECT_FALSE(a.zoom_allowed);
}

TEST(CameraAim, CoopHeroesShareTheViewOnlyWhileTheyFit) {
  auto g = side_view();
  // Zoom 2, no margin: the horizontal limit is 256 / 2 - 48 = 80.
  const HeroAnchors far{Point{50, 150}, Point{150, 150}};
  EXPECT_EQ(aim(*g, far, 0, 2).target, (Point{50, 134}));
  const HeroAnchors near{Point{50, 150}, Point{120, 150}};
  EXPECT_EQ(aim(*g, near, 0, 2).target, (Point{85, 134}));
  // Vertically 208 / 2 - 48 = 56.
  const HeroAnchors high{Point{50, 150}, Point{60, 90}};
  EXPECT_EQ(aim(*g, high, 0, 2).target, (Point{50, 134}));
}

TEST(CameraState, StepsOncePerFrameEasesAndJumps) {
  auto g = side_view();
  CameraState cam;
  g->frame = 10;
  cam.step(*g, hero(100, 150), 0, 2);
  // First step: jump to the target at the target zoom.
  EXPECT_TRUE(cam.camera.has_position);
  EXPECT_FLOAT_EQ(cam.camera.x, 100);
  EXPECT_FLOAT_EQ(cam.camera.y, 134);
  EXPECT_FLOAT_EQ(cam.camera.zoom, 2);

  // A second step in the same frame changes nothing.
  cam.step(*g, hero(140, 150), 0, 2);
  EXPECT_FLOAT_EQ(cam.camera.x, 100);

  // The next frame eases: 40 px away, dead zone 12, 28 x 0.18.
  g->frame = 11;
  cam.step(*g, hero(140, 150), 0, 2);
  EXPECT_FLOAT_EQ(cam.camera.x, 100 + 28 * 0.18f);

  // Title screen: no target, the zoom eases back toward 1, the position stays.
  g->ram[ram_map::GAME_MODE] = 0;
  const float x = cam.camera.x;
  g->frame = 12;
  cam.step(*g, hero(140, 150), 0, 2);
  EXPECT_FLOAT_EQ(cam.camera.zoom, 2 + (1 - 2) * 0.15f);
  EXPECT_FLOAT_EQ(cam.camera.x, x);

  // Back in side view in a new scene: a jump to the hero at the zoom the view has now.
  g->ram[ram_map::GAME_MODE] = 11;
  g->ram[ram_map::SCENE] = 3;
  g->frame = 13;
  const float zoom_now = cam.camera.zoom;
  cam.step(*g, hero(200, 150), 0, 2);
  EXPECT_FLOAT_EQ(cam.camera.x, 200);
  EXPECT_FLOAT_EQ(cam.camera.zoom, zoom_now + (2 - zoom_now) * 0.15f);

  // A teleport of more than 48 pixels jumps; 48 or less eases.
  g->frame = 14;
  cam.step(*g, hero(248, 150), 0, 2);
  EXPECT_LT(cam.camera.x, 248);
  g->frame = 15;
  cam.step(*g, hero(300, 150), 0, 2);
  EXPECT_FLOAT_EQ(cam.camera.x, 300);

  // The frame counter going back (a loaded state) jumps too.
  g->frame = 5;
  cam.step(*g, hero(330, 150), 0, 2);
  EXPECT_FLOAT_EQ(cam.camera.x, 330);
}

// A CHR image with a recognisable 8x16 pattern at tile $6E of 4 KiB bank `bank`.
void put_meter_pattern(Game& g, size_t bank) {
  const size_t base = bank * 4096 + 0x6E / 2 * 32;
  g.chr_rom.assign(std::max<size_t>(g.chr_rom.size(), base + 32), 0);
  for (size_t r = 0; r < 8; ++r) {
    g.chr_rom[base + r] = static_cast<uint8_t>(0x80 >> r);           // plane 0: a diagonal
    g.chr_rom[base + 8 + r] = r == 0 ? 0x01 : 0;                     // plane 1: one more dot
    g.chr_rom[base + 16 + r] = static_cast<uint8_t>(r == 7 ? 0xF0 : 0);  // lower half
  }
}

TEST(LifeMeter, CellsFromOamChrAndTheMapper) {
  auto g = side_view();
  g->chr_rom.assign(32 * 1024, 0);
  put_meter_pattern(*g, 5);
  auto& oam = g->ppu_bind.ppu.oam;
  oam.fill(0xF8);
  // Entry 3: unflipped; entry 9: both flips; entry 12: wrong X; entry 20: wrong tile.
  auto put = [&](size_t i, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
    oam[4 * i] = y;
    oam[4 * i + 1] = tile;
    oam[4 * i + 2] = attr;
    oam[4 * i + 3] = x;
  };
  put(3, 20, 0x6E, 0x00, 16);
  put(9, 36, 0x6E, 0xC0, 16);
  put(12, 52, 0x6E, 0x00, 24);
  put(20, 52, 0x6C, 0x00, 16);
  // 4 KiB mode, first register 5.
  g->mmc1.control = 0x10;
  g->mmc1.chr0 = 5;
  const auto cells = life_meter_cells(*g, 24);
  ASSERT_EQ(cells.size(), 2u);
  const std::array<uint8_t, 16> plain{0x81, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xF0};
  EXPECT_EQ(cells[0].mask, plain);
  EXPECT_EQ(cells[0].x, 24 + 16);
  EXPECT_EQ(cells[0].y, 21);
  const std::array<uint8_t, 16> both{0x0F, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x81};
  EXPECT_EQ(cells[1].mask, both);
  EXPECT_EQ(cells[1].y, 37);

  // 8 KiB mode: the first register without its low bit, plus the tile's low bit.
  g->mmc1.control = 0x00;
  g->mmc1.chr0 = 5;
  put_meter_pattern(*g, 4);
  EXPECT_EQ(life_meter_cells(*g, 0)[0].mask, plain);
  // Past the end of CHR the bytes read as 0.
  g->mmc1.chr0 = 0xFE;
  EXPECT_EQ(life_meter_cells(*g, 0)[0].mask, (std::array<uint8_t, 16>{}));
  // Outside side view: none.
  g->ram[ram_map::GAME_MODE] = 5;
  EXPECT_TRUE(life_meter_cells(*g, 0).empty());
}

TEST(CameraState, RenderRepaintsTheMeterOnlyWhenZoomedIn) {
  auto g = side_view();
  g->chr_rom.assign(32 * 1024, 0);
  put_meter_pattern(*g, 0);
  g->mmc1.control = 0x10;
  auto& oam = g->ppu_bind.ppu.oam;
  oam.fill(0xF8);
  oam[0] = 20, oam[1] = 0x6E, oam[2] = 0, oam[3] = 16;
  std::vector<uint8_t> src(256 * 240 * 4, 200), out(512 * 480 * 4);
  CameraState cam;
  cam.render({src, 256, 240, 1}, {out, 512, 480}, *g, 0);
  EXPECT_TRUE(cam.hud_cells().empty());
  cam.camera.snap({128, 120}, 2);
  cam.render({src, 256, 240, 1}, {out, 512, 480}, *g, 0);
  EXPECT_EQ(cam.hud_cells().size(), 1u);
}

}  // namespace
}  // namespace qn_native::camera_zoom
