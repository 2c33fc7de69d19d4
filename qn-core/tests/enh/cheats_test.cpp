// The cheats group's end-of-frame writes, against a stand-in that spends HP, MP and lives
// during each frame.

#include <gtest/gtest.h>

#include "qn_core/enh/apply.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::cheats {
namespace {

using game::Game;
namespace rm = routines::ram_map;
namespace scripted = qn_testkit::scripted;


// Builds a game whose only scripted call, the routine at $D000, takes one from HP, MP and lives
// each frame, so every step shows what the cheats restore after the game spends it; the options
// are applied before the scripted start.
std::unique_ptr<Game> game_with(const CheatOpts& o) {
  auto c = scripted::cart();
  qn_testkit::place_asm(c, R"(
        .org $D000
        DEC HP
        DEC MP
        DEC LIVES
        RTS
)");
  // Level-8 experience costs of the three columns: $0900, $0850 (the smallest), $0A00.
  const uint8_t hi[] = {0x09, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x0A};
  // Index 7 of each eight-entry column from $1659, the level-8 costs, with the columns eight bytes
  // apart.
  const uint8_t lo[] = {0x00, 0, 0, 0, 0, 0, 0, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0x00};
  c.prg(0x1660, hi);
  c.prg(0x1678, lo);
  auto g = c.game();
  Enhancements e;
  e.cheats = o;
  g->set_enhancements(e);
  scripted::start(*g);
  scripted::set_calls(*g, {0xD000});
  return g;
}

// Each step drops HP and MP from 40 to 39 before the refill.
TEST(EnhCheats, MeterAndLivesRefills) {
  CheatOpts o;
  o.infinite_magic = o.invincible = o.infinite_lives = true;
  const struct {
    uint8_t containers;
    uint8_t full;
    uint8_t lives_before;
    uint8_t lives_after;
  } cases[] = {{3, 95, 3, 3}, {0, 255, 6, 5}, {8, 255, 1, 3}};
  for (const auto& c : cases) {
    auto g = game_with(o);
    g->ram[rm::MAGIC_CONTAINERS] = g->ram[rm::HEART_CONTAINERS] = c.containers;
    g->ram[rm::MP] = g->ram[rm::HP] = 40;
    g->ram[rm::LIVES] = c.lives_before;
    g->step(0);
    // Three containers fill to 95; zero and eight fill to 255.
    EXPECT_EQ(g->ram[rm::MP], c.full) << int(c.containers);
    EXPECT_EQ(g->ram[rm::HP], c.full) << int(c.containers);
    EXPECT_EQ(g->ram[rm::LIVES], c.lives_after) << int(c.containers);
  }
}

TEST(EnhCheats, InvincibilityCancelsADeathAboveThePitRow) {
  CheatOpts o;
  o.invincible = true;
  for (const uint8_t y : {0x00, 0xCF, 0xD0, 0xF0}) {
    auto g = game_with(o);
    g->ram[rm::HERO_Y] = y;
    g->ram[rm::DEATH_REQUEST] = 1;
    g->step(0);
    // Y $CF is the lowest row still rescued; from $D0 down the death request stands.
    EXPECT_EQ(g->ram[rm::DEATH_REQUEST], y < 0xD0 ? 0 : 1) << int(y);
  }
}

TEST(EnhCheats, MaxStatsSetsTheNextLevelOnlyOnce) {
  CheatOpts o;
  o.max_stats = o.infinite_magic = o.invincible = true;
  auto g = game_with(o);
  g->ram[rm::ATTACK_LEVEL] = 3;
  g->step(0);
  EXPECT_EQ(g->ram[rm::ATTACK_LEVEL], 8);
  EXPECT_EQ(g->ram[rm::MAGIC_LEVEL], 8);
  EXPECT_EQ(g->ram[rm::LIFE_LEVEL], 8);
  EXPECT_EQ(g->ram[rm::MAGIC_CONTAINERS], 8);
  EXPECT_EQ(g->ram[rm::HEART_CONTAINERS], 8);
  EXPECT_EQ(g->ram[rm::ABILITY_BITS] & 0x08, 0x08);
  // The smallest of the three level-8 costs, $0850, not the first column's $0900.
  EXPECT_EQ(g->ram[rm::NEXT_LEVEL_HI], 0x08);
  EXPECT_EQ(g->ram[rm::NEXT_LEVEL_LO], 0x50);
  EXPECT_EQ(g->ram[rm::MP], 255);
  EXPECT_EQ(g->ram[rm::HP], 255);

  // The game's own updates of the next level stand from now on.
  g->ram[rm::NEXT_LEVEL_HI] = 0x12;
  // A second step must keep the game's value, so the next level is written only on the first pass.
  g->step(0);
  EXPECT_EQ(g->ram[rm::NEXT_LEVEL_HI], 0x12);
}

}  // namespace
}  // namespace qn_core::enh::cheats
