// The actor visuals on side-view frames that went out through real OAM DMAs: a display
// routine of the test's own writes each enemy's block of six entries, rotating the blocks
// from frame to frame as the game does.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "qn_core/actors/actor_visuals.hpp"
#include "qn_core/actors/report.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_testkit/synthetic_cart.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_core::actor_visual {
namespace {

using namespace routines::ram_map;
using qn_testkit::SyntheticCart;

constexpr uint8_t TILE = 0x10;   // drawn
constexpr uint8_t BLANK = 0x40;  // transparent in the CHR
constexpr uint8_t PARKED_Y = 0xF8;

uint64_t bits(size_t first, size_t count) { return ((uint64_t{1} << count) - 1) << first; }
uint64_t bit(size_t n) { return uint64_t{1} << n; }

struct Scene {
  std::unique_ptr<game::Game> g;

  explicit Scene(uint8_t world) {
    SyntheticCart cart;
    qn_util::Bytes chr(8192, 0x11);
    std::fill(chr.begin() + BLANK * 16, chr.begin() + BLANK * 16 + 32, 0);
    cart.chr(0, qn_util::ByteView(chr));
    cart.code(0xE8FA, {0x00, 0x0F, 0x00, 0x1F});  // every type's hit box: 16 x 32 at its position
    g = cart.game();
    g->ram[GAME_MODE] = MODE_SIDE_VIEW;
    g->ram[WORLD] = world;
    g->ram[SWORD_Y] = 0xF8;
    park_all();
  }

  void enemy(uint8_t s, uint8_t type, int x, uint8_t y, uint8_t state = 1) {
    g->ram[ENEMY_SLOT_STATE + s] = state;
    g->ram[ENEMY_TYPE + s] = type;
    g->ram[ENEMY_X_PAGE + s] = static_cast<uint8_t>(x >> 8);
    g->ram[ENEMY_X + s] = static_cast<uint8_t>(x);
    g->ram[ENEMY_Y + s] = y;
    g->ram[ENEMY_FACING + s] = 1;
  }
  void put(size_t m, int x, int y, uint8_t tile = TILE, uint8_t attr = 0) {
    g->ram[OAM_BUFFER + 4 * m] = static_cast<uint8_t>(y);
    g->ram[OAM_BUFFER + 4 * m + 1] = tile;
    g->ram[OAM_BUFFER + 4 * m + 2] = attr;
    g->ram[OAM_BUFFER + 4 * m + 3] = static_cast<uint8_t>(x);
  }
  void park_all() {
    for (size_t m = 0; m < 64; ++m) put(m, 0, PARKED_Y);
  }
  // An enemy's picture in block r: two columns of two sprites at its position, the block's
  // last two entries parked at x 16 as the game leaves unused ones.
  void draw_block(uint8_t s, size_t r, int dx = 0, uint8_t attr = 0) {
    const size_t first = 20 + 6 * r;
    const int x = g->ram[ENEMY_X_PAGE + s] * 256 + g->ram[ENEMY_X + s] - scroll() + dx;
    const int y = g->ram[ENEMY_Y + s];
    for (size_t i = 0; i < 4; ++i) put(first + i, x + 8 * int(i % 2), y + 16 * int(i / 2), TILE, attr);
    put(first + 4, 16, 200, 0x70);
    put(first + 5, 16, 200, 0x6E);
  }
  // The game's display routine: every occupied slot draws into block (slot + rotation) mod 6
  // and leaves that block's first OAM offset at $0091+s.
  void draw(uint8_t rotation) {
    park_all();
    for (uint8_t s = 0; s < 6; ++s) {
      if (g->ram[ENEMY_SLOT_STATE + s] == 0) continue;
      const size_t r = (s + rotation) % 6;
      draw_block(s, r);
      g->ram[ENEMY_OAM_OFFSET + s] = static_cast<uint8_t>(4 * (20 + 6 * r));
    }
    g->ram[ROTATION_HINT] = rotation;
  }
  int scroll() const { return g->ram[CAMERA_X_PAGE] * 256 + g->ram[CAMERA_X]; }
  void dma() { g->write(0x4014, 0x02); }
  void frame(uint8_t rotation) {
    draw(rotation);
    dma();
  }
  std::vector<ActorVisual> visuals() const { return g->actor_visuals(); }
};

const ActorVisual* find(const std::vector<ActorVisual>& v, uint8_t slot) {
  for (const auto& a : v)
    if (a.slot == slot) return &a;
  return nullptr;
}

TEST(ActorVisuals, EnemiesFollowTheirRotatingBlocks) {
  Scene sc(0);  // group "b1"
  sc.enemy(0, 3, 60, 120);            // snevi, stands on one row
  sc.enemy(1, 11, 90, 120);           // bubble generator: draws nothing of its own
  sc.enemy(2, 20, 150, 100);          // gorlak, two rows
  sc.enemy(3, 3, 200, 120, 3);        // a slot in state 3
  sc.frame(0);
  sc.frame(1);
  const auto v = sc.visuals();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].slot, 0);
  EXPECT_EQ(v[0].id, 8);
  EXPECT_EQ(v[0].character, "enemy_b1_03");
  EXPECT_EQ(v[0].alias, "snevi");
  EXPECT_EQ(v[0].group, "b1");
  EXPECT_EQ(v[0].clip, "idle");
  EXPECT_EQ(v[0].oam_mask, bits(26, 4));  // block 1; the parked pair is not its picture
  EXPECT_EQ(v[0].priority_oam, 26);
  EXPECT_EQ(v[0].rule, AnchorRule::Pairs);
  EXPECT_EQ(v[0].rows, 2);
  EXPECT_EQ(v[0].anchor, (std::array<float, 2>{68, 152}));
  EXPECT_EQ(v[0].oam_bbox, (std::array<int32_t, 4>{60, 121, 16, 32}));
  EXPECT_TRUE(v[0].flip);  // drawn unmirrored: the sprites face left
  EXPECT_EQ(v[1].slot, 2);
  EXPECT_EQ(v[1].id, 10);
  EXPECT_EQ(v[1].character, "enemy_b1_14");
  EXPECT_EQ(v[1].oam_mask, bits(38, 4));  // block 3

  // World 6 has no actor group.
  sc.g->ram[WORLD] = 6;
  sc.frame(2);
  EXPECT_TRUE(sc.visuals().empty());
}

TEST(ActorVisuals, AfterAStateLoadTheDisplayedRotationUntilTheNextDma) {
  Scene sc(0);
  sc.enemy(0, 3, 60, 120);
  sc.enemy(2, 3, 150, 100);
  sc.draw(1);
  // The offset the game left for slot 0 names block 5, which holds a copy of its picture.
  sc.draw_block(0, 5);
  sc.g->ram[ENEMY_OAM_OFFSET] = 4 * 50;
  sc.dma();
  sc.g->load_state(sc.g->save_state());
  ASSERT_EQ(sc.g->dma_count, 0);
  EXPECT_EQ(find(sc.visuals(), 0)->oam_mask, bits(26, 4));  // block (0 + 1) mod 6
  EXPECT_EQ(find(sc.visuals(), 2)->oam_mask, bits(38, 4));
  sc.dma();
  EXPECT_EQ(find(sc.visuals(), 0)->oam_mask, bits(50, 4));  // the offset in RAM
}

TEST(ActorVisuals, OffsetsThatNameNoBlockStartTheBlockSearch) {
  struct Case {
    uint8_t offset;
    uint64_t mask;
  };
  // Block 0 lies 5 pixels off, block 3 right on the enemy.
  for (const Case c : {Case{0x52, bits(20, 4)}, Case{0x54, bits(38, 4)}, Case{0x00, bits(38, 4)}}) {
    Scene sc(0);
    sc.enemy(0, 3, 60, 120);
    sc.draw_block(0, 0, 5);
    sc.draw_block(0, 3);
    sc.g->ram[ENEMY_OAM_OFFSET] = c.offset;
    sc.dma();
    const auto v = sc.visuals();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].oam_mask, c.mask) << int(c.offset);
  }
}

TEST(ActorVisuals, TheEnemyWorkedFirstTakesTheNearerBlock) {
  struct Case {
    const char* name;
    uint8_t type0;
    uint64_t mask0, mask1;
  };
  const Case cases[] = {
      {"two walkers: the lower slot first", 3, bits(32, 4), bits(44, 4)},
      // A boss is worked last, so the walker in slot 1 gets the nearer block; the boss's
      // picture then grows over the sprites touching it that nobody claimed.
      {"a boss in slot 0", 32, bits(44, 4) | bits(50, 2), bits(32, 4)},
  };
  for (const Case& c : cases) {
    Scene sc(3);  // group "b4"
    sc.enemy(0, c.type0, 100, 100);
    sc.enemy(1, 3, 100, 100);
    sc.draw_block(0, 2);
    sc.draw_block(0, 4, 4);
    sc.put(50, 120, 100);  // touches the picture in block 4
    sc.put(51, 128, 100);  // touches that one
    sc.put(52, 136, 100, BLANK);
    sc.put(53, 180, 100);  // too far to touch
    sc.dma();
    const auto v = sc.visuals();
    ASSERT_EQ(v.size(), 2u) << c.name;
    EXPECT_EQ(v[0].slot, 0) << c.name;  // slot order, whoever was worked first
    EXPECT_EQ(v[0].oam_mask, c.mask0) << c.name;
    EXPECT_EQ(v[1].oam_mask, c.mask1) << c.name;
  }
}

TEST(ActorVisuals, ABossTakesFarCellsOfItsBlockButNotBlankOrClaimedOnes) {
  Scene sc(3);
  sc.enemy(0, 32, 100, 100);  // colthorn
  sc.enemy(1, 3, 100, 100);
  sc.g->ram[ENEMY_OAM_OFFSET + 1] = 4 * 32;  // the walker's own block 2
  sc.draw_block(0, 2);
  sc.draw_block(0, 4);
  sc.put(48, 145, 100);         // 45 pixels right: too far for anyone but a boss
  sc.put(49, 100, 132, BLANK);
  sc.dma();
  const auto v = sc.visuals();
  ASSERT_EQ(v.size(), 2u);
  // The walker's block touches the boss's picture but is claimed.
  EXPECT_EQ(v[0].oam_mask, bits(44, 4) | bit(48));
  EXPECT_EQ(v[1].oam_mask, bits(32, 4));
  EXPECT_EQ(v[0].priority_oam, 44);
  EXPECT_EQ(v[0].oam_bbox, (std::array<int32_t, 4>{100, 101, 53, 32}));
}

TEST(ActorVisuals, TheFloatingHelmetTakesOneSpriteAndNoBlock) {
  Scene sc(3);
  sc.enemy(0, 0x22, 80, 90);  // floating helmet
  sc.enemy(1, 32, 80, 90);    // colthorn, worked after it
  sc.draw_block(1, 3);
  sc.dma();
  const auto v = sc.visuals();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].oam_mask, bit(38));  // nearest to 3 pixels right of it
  EXPECT_EQ(v[0].anchor, (std::array<float, 2>{84, 106}));
  EXPECT_EQ(v[0].rule, AnchorRule::Bbox);
  EXPECT_EQ(v[0].rows, 0);
  EXPECT_EQ(v[0].priority_oam, 38);
  EXPECT_EQ(v[1].oam_mask, bits(39, 3));  // the same block, less the helmet's sprite
}

TEST(ActorVisuals, ADyingEnemyPicksUpTheSpritesNearIt) {
  Scene sc(0);
  sc.enemy(0, 3, 100, 100, 2);
  sc.draw(1);
  sc.put(32, 104, 110);
  sc.put(33, 112, 118);
  sc.put(34, 200, 100);  // too far
  sc.dma();
  const auto v = sc.visuals();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].clip, "death");
  EXPECT_EQ(v[0].oam_mask, bits(26, 4) | bits(32, 2));
  EXPECT_EQ(v[0].oam_bbox, (std::array<int32_t, 4>{100, 101, 16, 32}));  // the picture stays
}

TEST(ActorVisuals, FlashPaletteOnlyWhileStunnedAndNeverForTownsfolk) {
  struct Case {
    const char* name;
    uint8_t world, type, stun, attr, own;
    std::optional<uint8_t> flash;
  };
  const Case cases[] = {
      {"stunned, another palette", 0, 3, 1, 0x22, 0x00, 2},
      {"not stunned", 0, 3, 0, 0x22, 0x00, std::nullopt},
      {"stunned in its own palette", 0, 3, 1, 0x22, 0x80, std::nullopt},
      {"a townsperson", 1, 13, 1, 0x22, 0x00, std::nullopt},
  };
  for (const Case& c : cases) {
    Scene sc(c.world);
    sc.enemy(0, c.type, 100, 100);
    sc.g->ram[ENEMY_STUN] = c.stun;
    sc.g->prg_ram[0x0DD5 + c.type] = c.own;
    sc.draw_block(0, 0, 0, c.attr);
    sc.g->ram[ENEMY_OAM_OFFSET] = 4 * 20;
    sc.dma();
    const auto v = sc.visuals();
    ASSERT_EQ(v.size(), 1u) << c.name;
    EXPECT_EQ(v[0].flash_palette, c.flash) << c.name;
  }
}

TEST(ActorVisuals, RestartOnlyForOneShotClips) {
  struct Case {
    const char* name;
    uint8_t prev_attack, attack, stun;
    std::string_view clip;
    bool restart;
  };
  const Case cases[] = {
      {"the attack begins", 0, 1, 0, "attack", true},
      {"the attack goes on", 1, 1, 0, "attack", false},
      {"hurt while it begins", 0, 1, 1, "hurt", false},
  };
  for (const Case& c : cases) {
    Scene sc(0);
    sc.enemy(0, 23, 100, 100);  // "b1" kestrom, a swordsman
    sc.g->ram[ENEMY_ATTACK] = c.prev_attack;
    sc.frame(0);
    sc.g->ram[ENEMY_ATTACK] = c.attack;
    sc.g->ram[ENEMY_STUN] = c.stun;
    sc.frame(0);
    const auto v = sc.visuals();
    ASSERT_EQ(v.size(), 1u) << c.name;
    EXPECT_EQ(v[0].clip, c.clip) << c.name;
    EXPECT_EQ(v[0].restart, c.restart) << c.name;
  }
}

TEST(ActorVisuals, MarginSpritesJoinTheMarginMask) {
  Scene sc(0);
  sc.g->ram[CAMERA_X_PAGE] = 1;
  sc.enemy(0, 3, 246, 100);  // 10 pixels left of the picture
  sc.g->ram[ENEMY_OAM_OFFSET] = 4 * 26;
  sc.dma();
  auto& ms = *sc.g->margin_sprites;
  ms.sprites = {{-10, 100, TILE, 0}, {-2, 100, TILE, 0}, {-10, 116, TILE, 0}};
  ms.owners = {{0, 26}, {0, 27}, {1, 28}};  // the third is another slot's
  const auto v = sc.visuals();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].oam_mask, 0u);
  EXPECT_EQ(v[0].margin_mask, 0b11u);
  EXPECT_EQ(v[0].priority_oam, 26);
  EXPECT_EQ(v[0].oam_bbox, (std::array<int32_t, 4>{-10, 101, 16, 16}));
}

// Any RAM, OAM and margin sprites a save state or a running game may hold: the visuals stay
// well formed. No sprite is given to two actors, actors come in slot order, and the report
// stays one line of JSON.
TEST(ActorVisuals, SeededSweepKeepsEverySpriteWithOneActor) {
  std::mt19937 rng(31);
  for (int round = 0; round < 300; ++round) {
    Scene sc(static_cast<uint8_t>(rng() % 7));
    auto& g = *sc.g;
    for (uint8_t s = 0; s < 6; ++s) {
      constexpr uint8_t states[] = {0, 1, 1, 2, 3};
      sc.enemy(s, static_cast<uint8_t>(rng() % 40), static_cast<int>(rng() % 360) - 40,
               static_cast<uint8_t>(40 + rng() % 180), states[rng() % 5]);
      g.ram[ENEMY_OAM_OFFSET + s] = static_cast<uint8_t>(rng());
      g.ram[ENEMY_STUN + s] = static_cast<uint8_t>(rng() % 3);
    }
    g.ram[CAMERA_X_PAGE] = static_cast<uint8_t>(rng() % 2);
    g.ram[REGION] = static_cast<uint8_t>(rng() % 3);
    g.ram[PALACE_INDEX] = static_cast<uint8_t>(rng() % 3);
    for (size_t m = 0; m < 64; ++m) {
      // Mostly near the enemies' rows, so that blocks are found and claimed.
      sc.put(m, static_cast<int>(rng() % 256), static_cast<int>(60 + rng() % 200),
             rng() % 8 ? TILE : BLANK, static_cast<uint8_t>(rng()));
    }
    const int dmas = static_cast<int>(rng() % 3);
    for (int k = 0; k < dmas; ++k) sc.dma();
    auto& ms = *g.margin_sprites;
    ms.sprites.clear();
    ms.owners.clear();
    for (size_t k = rng() % 70; k > 0; --k) {
      ms.sprites.push_back({static_cast<int16_t>(static_cast<int>(rng() % 600) - 170), static_cast<uint8_t>(rng()),
                            rng() % 8 ? TILE : BLANK, static_cast<uint8_t>(rng())});
      ms.owners.push_back({static_cast<uint8_t>(rng() % 7), static_cast<uint8_t>(rng() % 66)});
    }
    const auto v = sc.visuals();
    uint64_t oam = 0, margins = 0;
    for (size_t k = 0; k < v.size(); ++k) {
      SCOPED_TRACE(round);
      if (k > 0) {
        EXPECT_LT(v[k - 1].slot, v[k].slot);
      }
      EXPECT_EQ(v[k].id, v[k].slot + 8);
      EXPECT_EQ(v[k].oam_mask & oam, 0u);
      EXPECT_EQ(v[k].margin_mask & margins, 0u);
      EXPECT_LE(v[k].priority_oam, 64);
      oam |= v[k].oam_mask;
      margins |= v[k].margin_mask;
    }
    const std::string line = actor_report(g);
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

// --- the report ---

TEST(ActorReport, OutsideSideViewsOnlyTheNumbers) {
  game::Game g;
  g.ram[WORLD] = 1;
  g.ram[REGION] = 2;
  g.ram[ENEMY_SLOT_STATE] = 1;
  EXPECT_EQ(actor_report(g), R"({"actors":[],"frame":0,"mode":0,"players":[],"region":2,"world":1})");
  g.ram[GAME_MODE] = MODE_OVERWORLD;
  g.frame = 12345678901ULL;
  g.ram[OAM_BUFFER] = 0x50;
  g.ram[OW_HERO_SPRITE_X] = 0x61;
  EXPECT_EQ(actor_report(g),
            R"({"actors":[],"frame":12345678901,"mode":5,"players":[{"character":"tovan","clip":"overworld_idle_right",)"
            R"("flip":false,"id":0,"oam_mask":"0x0000000000000003","position":[101.0,97.0]}],"region":2,"world":1})");
}

// Python's own JSON module, with sorted keys and no spaces, writes the report back unchanged.
std::string python_compact(const std::string& line) {
  const qn_util_testkit::TempDir dir("qn-report");
  const auto path = dir.write("report.json", line);
  return qn_util_testkit::run_program({"python3", "-c",
                                      "import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])), "
                                      "separators=(',', ':'), sort_keys=True))",
                                      path.string()})
      .out;
}

TEST(ActorReport, SideViewActorsWithTheirCollisionBoxes) {
  Scene sc(3);
  sc.g->ram[HERO_SCREEN_X] = sc.g->ram[HERO_X] = 40;
  sc.g->ram[HERO_Y] = 90;
  sc.enemy(0, 10, 100, 100);  // orbhead
  sc.enemy(3, 3, 270, 120);   // its sprites wrap to the left edge; no hit box off the screen
  sc.frame(0);
  sc.frame(1);
  const std::string line = actor_report(*sc.g);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.substr(0, 11), R"({"actors":[)");
  EXPECT_NE(line.find(R"("collision_box":[100,100,16,32])"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("collision_box":null)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("type_id":"0a")"), std::string::npos);
  EXPECT_NE(line.find(R"("oam_mask":"0x000000003c000000")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("margin_mask":"0x0000000000000000")"), std::string::npos);
  EXPECT_NE(line.find(R"("players":[{"character":"tovan","clip":"idle")"), std::string::npos);
  EXPECT_NE(line.find(R"(,"mode":11,"players":)"), std::string::npos);
  if (!qn_util_testkit::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(python_compact(line), line);
}

}  // namespace
}  // namespace qn_core::actor_visual
