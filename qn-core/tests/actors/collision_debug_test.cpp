// The side view's hit boxes and probe points, and their agreement with the boxes the hero
// family's routines build.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::collision_debug {
namespace {

using namespace routines::ram_map;
using qn_testkit::SyntheticCart;

// Every table of the collision code ($E8FA-$EBBF) filled from one seed.
SyntheticCart tables_cart(uint32_t seed) {
  std::mt19937 rng(seed);
  qn_util::Bytes bytes(0xEBC0 - 0xE8FA);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  SyntheticCart cart;
  cart.code(0xE8FA, qn_util::ByteView(bytes));
  return cart;
}

void side_view(game::Game& g) {
  g.ram[GAME_MODE] = MODE_SIDE_VIEW;
  g.ram[SWORD_Y] = 0xF8;
}

TEST(CollisionGeometry, OnlyInASideView) {
  auto g = tables_cart(1).game();
  g->ram[ENEMY_SLOT_STATE] = 1;
  EXPECT_EQ(g->collision_geometry(), Geometry{});
  side_view(*g);
  const Geometry geo = g->collision_geometry();
  EXPECT_EQ(geo.boxes.size(), 3u);  // shield, body and enemy 0; no sword out
  EXPECT_EQ(geo.points.size(), 7u);
}

TEST(CollisionGeometry, HeroBoxesAndPoints) {
  SyntheticCart cart;
  cart.code(0xE971, {0x05, 0xFA, 0x18, 0x10});               // body box: y by pose, heights
  cart.code(0xE99C, {0x0A, 0xF0, 0x03, 0xFC, 0x07, 0x0D});   // sword box
  cart.code(0xE9B5, {0x0E});
  cart.code(0xE9D4, {0x04, 0xFB, 0x02, 0x09});               // shield box: x by facing, y by pose
  cart.code(0xEAA0 + 0x14, {0x11, 0x12, 0x13, 0x14});         // probe x for base $10, indexes $14-$17
  cart.code(0xEAA0 + 0x18, {0x21});                           // o + m div 2 with m = 16
  cart.code(0xEAA0 + 0x2A, {0xF0});                           // 2o + m div 2 + 2
  cart.code(0xEABD, {0x05});
  cart.code(0xEAC0 + 0x14, {0x01, 0x02, 0x03, 0x04, 0x05});
  cart.code(0xEAC0 + 0x2A, {0x06});
  cart.code(0xEADD, {0x07});
  auto g = cart.game();
  side_view(*g);
  for (const auto& [a, v] : {std::pair<uint16_t, uint8_t>{HERO_SCREEN_X, 0x80}, {HERO_Y, 0xFE}, {HERO_POSE_INDEX, 1},
                             {HERO_FACING, 1}, {HERO_STATE, 9}, {SWORD_X, 0x70}, {SWORD_Y, 0xF7}, {HERO_VSTATE, 0x10}, {PROBE_STEP, 0x11}})
    g->ram[a] = v;
  Geometry geo = g->collision_geometry();
  ASSERT_EQ(geo.boxes.size(), 3u);
  EXPECT_EQ(geo.boxes[0], (CollisionBox{0x8C, 0x07, 6, 13, 0, 1, 0}));   // shield: $80 + 4 + 8, $FE + 9
  EXPECT_EQ(geo.boxes[1], (CollisionBox{0x89, 0xF8, 14, 0x11, 0, 0, 0}));  // body: $FE + $FA, no carry into the width
  EXPECT_EQ(geo.boxes[2], (CollisionBox{0x60, 0xF3, 0x0F, 0x0E, 0, 2, 0})); // sword left of the hero, high stance
  // y wraps before the 32 is added; x is not reduced: $F0 + $80 = $170.
  const std::vector<std::array<int32_t, 2>> points = {{0x91, 0xFF + 32}, {0x92, 0x00 + 32}, {0x93, 0x01 + 32}, {0x94, 0x02 + 32},
                                                      {0xA1, 0x03 + 32}, {0x170, 0x04 + 32}, {0x85, 0x05 + 32}};
  EXPECT_EQ(geo.points, points);

  // The fix of the shield box's asymmetry moves the right-facing box only.
  g->enh->fixes.shield_hitbox_symmetry = true;
  EXPECT_EQ(g->collision_geometry().boxes[0].x, 0x8A);
  g->ram[HERO_FACING] = 2;
  const int32_t left = g->collision_geometry().boxes[0].x;
  g->enh->fixes.shield_hitbox_symmetry = false;
  EXPECT_EQ(g->collision_geometry().boxes[0].x, left);
  EXPECT_EQ(left, (0x80 + 0xFB + 8) & 0xFF);

  // No sword at $F8; the body box clipped at the right edge, the y carry counted.
  g->ram[SWORD_Y] = 0xF8;
  g->ram[HERO_SCREEN_X] = 0xE9;  // x = $F2: $F2 + 13 + 1 > 255
  geo = g->collision_geometry();
  ASSERT_EQ(geo.boxes.size(), 2u);
  EXPECT_EQ(geo.boxes[1].x, 0xF2);
  EXPECT_EQ(geo.boxes[1].w, 256 - 0xF2);
  g->ram[HERO_Y] = 0x10;  // no carry: $F2 + 13 = 255 fits
  EXPECT_EQ(g->collision_geometry().boxes[1].w, 14);
  // With the carry, x = 241 is the last that fits: 241 + 13 + 1 = 255 is not past the edge.
  g->ram[HERO_Y] = 0xFE;
  for (const auto& [body_x, w] : {std::pair<int32_t, int32_t>{241, 14}, {242, 14}, {243, 13}}) {
    g->ram[HERO_SCREEN_X] = static_cast<uint8_t>(body_x - 9);
    geo = g->collision_geometry();
    EXPECT_EQ(geo.boxes[1].x, body_x);
    EXPECT_EQ(geo.boxes[1].w, w) << body_x;
  }
}

TEST(CollisionGeometry, SecondHeroWhenPresent) {
  auto g = tables_cart(2).game();
  side_view(*g);
  g->coop->coop_on = true;
  EXPECT_EQ(g->collision_geometry().boxes.size(), 2u);
  g->coop->p2_active = true;
  g->coop->p2_ram[coop::idx(SWORD_Y)] = 0x40;
  g->coop->p2_ram[coop::idx(HERO_SCREEN_X)] = 0x30;
  const Geometry geo = g->collision_geometry();
  ASSERT_EQ(geo.boxes.size(), 5u);
  EXPECT_EQ(geo.points.size(), 14u);
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(geo.boxes[i].player, 1);
  EXPECT_EQ(geo.boxes[4].kind, 2);
  EXPECT_EQ(geo.boxes[3].x, 0x30 + 9);
}

TEST(CollisionGeometry, EnemyBoxes) {
  SyntheticCart cart;
  cart.code(0xE8FA + 4 * 5, {0x00, 15, 0x08, 0x1F});  // box index 5: dx 0, w0 15, dy 8, h0 31
  auto g = cart.game();
  side_view(*g);
  for (uint8_t s = 0; s < 6; ++s) {
    g->ram[ENEMY_SLOT_STATE + s] = 1;
    g->ram[ENEMY_TYPE + s] = 7;
  }
  g->prg_ram[(0x6E1D + 7) & 0x1FFF] = 0xC5;  // box index 5 in the low six bits
  g->ram[HERO_SCREEN_X] = 0x80;
  g->ram[HERO_X_PAGE] = 1;
  g->ram[HERO_X] = 0x00;  // level x $100 at screen x $80: screen = level - $80
  const struct {
    uint8_t page, x;
    std::optional<int32_t> screen_x;
  } enemies[] = {{1, 0x00, 0x80}, {1, 0x7A, 250}, {0, 0x7F, std::nullopt}, {2, 0x00, std::nullopt}, {0, 0x80, 0}, {1, 0x7F, 255}};
  for (uint8_t s = 0; s < 6; ++s) {
    g->ram[ENEMY_X_PAGE + s] = enemies[s].page;
    g->ram[ENEMY_X + s] = enemies[s].x;
  }
  g->ram[ENEMY_Y + 1] = 0xF8;  // the y sum carries
  g->ram[ENEMY_SLOT_STATE + 5] = 0;
  const Geometry geo = g->collision_geometry();
  std::vector<CollisionBox> boxes(geo.boxes.begin() + 2, geo.boxes.end());
  const std::vector<CollisionBox> expected = {
      {0x80, 0x08, 16, 32, 0, 3, 0},
      {250, 0x00, 6, 32, 0, 3, 1},  // 250 + 15 passes the edge: 6 wide
      {0, 0x08, 16, 32, 0, 3, 4},
  };
  EXPECT_EQ(boxes, expected);
  // At x 240 the width just fits without the carry and is clipped with it.
  EXPECT_EQ(g->enemy_box_at(g->ram.bytes, 0, 240)->w, 16);
  EXPECT_EQ(g->enemy_box_at(g->ram.bytes, 1, 240)->w, 16);
  EXPECT_EQ(g->enemy_box_at(g->ram.bytes, 1, 241)->w, 15);
  // With the carry, 239 + 1 + 15 = 255 is not past the edge: not clipped (which would give 17).
  EXPECT_EQ(g->enemy_box_at(g->ram.bytes, 1, 239)->w, 16);
  EXPECT_EQ(g->enemy_box_at(g->ram.bytes, 0, -1), std::nullopt);
  EXPECT_EQ(g->enemy_box_at(g->ram.bytes, 5, 10), std::nullopt);  // a free slot
}

// The boxes read here are the ones the hero family's routines build in RAM $00-$07, width and
// height one more (the routines keep them as last pixel offsets).
TEST(CollisionGeometry, AgreesWithTheHeroRoutines) {
  std::mt19937 rng(3152);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  for (uint32_t round = 0; round < 200; ++round) {
    auto g = tables_cart(round).game();
    side_view(*g);
    const uint8_t slot = static_cast<uint8_t>(rng() % 6);
    for (const uint16_t a : {HERO_SCREEN_X, HERO_Y, SWORD_X, SWORD_Y, HERO_X, HERO_X_PAGE}) g->ram[a] = byte();
    g->ram[HERO_POSE_INDEX] = byte();
    g->ram[HERO_FACING] = static_cast<uint8_t>(1 + rng() % 2);
    g->ram[HERO_STATE] = static_cast<uint8_t>(6 + rng() % 5);
    g->ram[SWORD_Y] &= 0x7F;
    const uint8_t type = byte();
    g->ram[ENEMY_TYPE + slot] = type;
    g->ram[ENEMY_Y + slot] = byte();
    g->ram[ENEMY_SLOT_STATE + slot] = 1;
    g->prg_ram[(0x6E1D + type) & 0x1FFF] = byte() & 0x3F;
    g->prg_ram[(0x6E41 + type) & 0x1FFF] = 0;  // the sword can hit the type
    SCOPED_TRACE("round " + std::to_string(round));
    const Geometry geo = g->collision_geometry();
    ASSERT_GE(geo.boxes.size(), 3u);
    // Each routine runs on the same start and leaves the game as it found it.
    const auto built = [&](void (*routine)(game::Game&), uint16_t box) {
      const auto ram = g->ram.bytes;
      const auto cpu = g->cpu;
      routine(*g);
      const std::array<int32_t, 4> out{g->ram[box], g->ram[box + 1], g->ram[box + 2] + 1, g->ram[box + 3] + 1};
      g->ram.bytes = ram;
      g->cpu = cpu;
      return out;
    };
    const auto xywh = [](const CollisionBox& b) { return std::array<int32_t, 4>{b.x, b.y, b.w, b.h}; };
    // Each box the overlay draws, by its kind, is the one the routine of that name builds.
    const auto of_kind = [&](uint8_t kind) {
      const auto found = std::find_if(geo.boxes.begin(), geo.boxes.end(), [&](const CollisionBox& b) { return b.kind == kind; });
      return found == geo.boxes.end() ? std::array<int32_t, 4>{} : xywh(*found);
    };
    EXPECT_EQ(of_kind(1), built(routines::player::pl_shield_box, BOX1_X));  // the hero's shield
    EXPECT_EQ(of_kind(0), built(routines::player::pl_body_box, BOX1_X));      // its body
    EXPECT_EQ(of_kind(2), built(routines::player::pl_sword_box, BOX1_X));    // its sword
    // The sword hit builds the enemy's box at the current enemy's screen x.
    if (type == 0x13 || type == 2) continue;
    const uint8_t screen_x = byte();
    g->ram[ENEMY_SCREEN_X] = screen_x;
    g->cpu.x = slot;
    const auto box = g->enemy_box_at(g->ram.bytes, slot, screen_x);
    ASSERT_TRUE(box);
    EXPECT_EQ(xywh(*box), built(routines::player::pl_sword_hit, BOX2_X));
  }
}

}  // namespace
}  // namespace qn_core::collision_debug
