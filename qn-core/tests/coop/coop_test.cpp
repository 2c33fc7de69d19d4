// Local co-op: the second hero in a small side-view game whose hero routines are 6502
// stand-ins, played frame by frame with both pads; the co-op entries over the trap table; the
// entries with co-op off against what they wrap; the state's hash and status text; and ROM runs
// for the second hero that fault or never return.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "qn_core/coop/coop.hpp"
#include "qn_core/coop/second_hero.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/cart_composer.hpp"
#include "qn_testkit/coop_scene.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_util/fnv1a.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_core::coop_test {
namespace {

using namespace qn_core::routines::ram_map;
using coop::idx;
using game::Game;
using qn_testkit::SyntheticCart;
using qn_testkit::coop_scene::Cells;

// Pad bytes (bit 0 A ... bit 7 Right).
constexpr uint8_t PAD_A = 0x01;
constexpr uint8_t PAD_UP = 0x10;
constexpr uint8_t PAD_RIGHT = 0x80;

using qn_testkit::coop_scene::register_families;
using qn_testkit::coop_scene::set;
using qn_testkit::coop_scene::SIDE_VIEW;
using qn_testkit::coop_scene::SIDE_VIEW_RAM;
SyntheticCart side_view_cart(const char* hero = qn_testkit::coop_scene::MOVING_HERO) {
  return qn_testkit::coop_scene::cart(hero);
}
std::unique_ptr<Game> side_view(const SyntheticCart& cart, bool coop, const Cells& more = {}) {
  return qn_testkit::coop_scene::game(cart, coop, more);
}

uint8_t p2(const Game& g, uint16_t addr) { return g.coop->p2(addr); }
uint16_t p2_pos(const Game& g) { return static_cast<uint16_t>(p2(g, HERO_X_PAGE) * 256 + p2(g, HERO_X)); }
uint16_t p1_pos(const Game& g) { return static_cast<uint16_t>(g.ram[HERO_X_PAGE] * 256 + g.ram[HERO_X]); }

TEST(Coop, FirstPlacementBesideTheFirstHeroWithinTheCamera) {
  const SyntheticCart cart = side_view_cart();
  struct Case {
    const char* name;
    Cells start;
    uint16_t at;
  };
  const Case cases[] = {
      {"32 right", {}, 0x0160},
      {"carry into the next page", {{HERO_X, 0xF0}, {CAMERA_X, 0xE0}}, 0x0210},
      {"20 px left of the camera's right limit", {{HERO_X, 220}}, 0x0100 + 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = side_view(cart, true, c.start);
    g->coop->saved_hp = 0;
    g->step2(0, 0);
    ASSERT_EQ(g->faults, 0u);
    ASSERT_TRUE(g->coop->p2_active);
    EXPECT_EQ(p2_pos(*g), c.at);
    EXPECT_EQ(p2(*g, HP), 0x50);
    EXPECT_EQ(p2(*g, HERO_Y), 0x80);
    EXPECT_EQ(g->coop->p2_updates, 1u);
  }
  // Not before the hero is in play.
  auto g = side_view(cart, true, {{PLACE_TIMER, 3}});
  g->step2(0, 0);
  EXPECT_FALSE(g->coop->p2_active);
  EXPECT_EQ(g->coop->p2_updates, 0u);
}

TEST(Coop, OnlyPadTwoMovesTheSecondHeroAndItsUpIsBlocked) {
  auto g = side_view(side_view_cart(), true);
  g->step2(0, 0);
  const uint16_t p1 = p1_pos(*g), second = p2_pos(*g);
  for (int i = 0; i < 3; ++i) g->step2(0, PAD_RIGHT);
  EXPECT_EQ(p1_pos(*g), p1);
  EXPECT_EQ(p2_pos(*g), second + 3);
  for (int i = 0; i < 2; ++i) g->step2(PAD_RIGHT, 0);
  EXPECT_EQ(p1_pos(*g), p1 + 2);
  EXPECT_EQ(p2_pos(*g), second + 3);

  // Up is masked while the second hero's $0479 is 0, and A+Up reaches the game as A alone.
  g->step2(0, PAD_UP);
  EXPECT_EQ(p2(*g, HERO_Y), 0x80);
  g->coop->p2(AIRBORNE) = 1;
  g->step2(0, PAD_UP);
  EXPECT_EQ(p2(*g, HERO_Y), 0x7F);
  g->step2(0, PAD_A | PAD_UP);
  EXPECT_EQ(g->pad2, PAD_A);
  EXPECT_EQ(p2(*g, HERO_Y), 0x7F);
  g->coop->block_up = false;
  g->coop->p2(AIRBORNE) = 0;
  g->step2(0, PAD_UP);
  EXPECT_EQ(p2(*g, HERO_Y), 0x7E);
  EXPECT_EQ(g->ram[HERO_Y], 0x80);
  EXPECT_EQ(g->faults, 0u);
}

TEST(Coop, DeathAndRespawn) {
  for (const uint16_t delay : {60, 0}) {
    SCOPED_TRACE(delay);
    auto g = side_view(side_view_cart(), true);
    g->coop->respawn_delay = delay;
    g->step2(0, 0);
    g->coop->p2(HP) = 0;
    g->coop->p2(DEATH_REQUEST) = 1;
    g->step2(0, 0);
    EXPECT_EQ(g->coop->p2_deaths, 1u);
    const uint16_t frames = delay ? delay : 1;
    EXPECT_EQ(g->coop->respawn_frames, frames);
    EXPECT_EQ(p2(*g, HERO_CONDITION), 0);
    EXPECT_EQ(g->coop_status()->p2_alive, false);
    const uint64_t updates = g->coop->p2_updates;
    g->ram[HERO_X] = 0x20;
    for (int i = 1; i < frames; ++i) g->step2(0, 0);
    EXPECT_EQ(g->coop->respawn_frames, 1u);
    EXPECT_EQ(g->coop->p2_updates, updates);
    g->step2(0, 0);
    EXPECT_EQ(g->coop->respawn_frames, 0u);
    EXPECT_TRUE(g->coop_status()->p2_alive);
    EXPECT_EQ(p2(*g, HP), 4 * 32 - 1);
    EXPECT_EQ(p2(*g, DEATH_REQUEST), 0);
    EXPECT_EQ(p2_pos(*g), 0x0140);
    EXPECT_EQ(g->coop->p2_deaths, 1u);
    EXPECT_EQ(g->coop->p2_updates, updates + 1);
  }
  // Falling out of the picture kills only with $0479 set.
  auto g = side_view(side_view_cart(), true);
  g->step2(0, 0);
  g->coop->p2(HERO_Y) = 228;
  g->step2(0, 0);
  EXPECT_EQ(g->coop->p2_deaths, 0u);
  g->coop->p2(AIRBORNE) = 1;
  g->coop->p2(HERO_Y) = 227;
  g->step2(0, 0);
  EXPECT_EQ(g->coop->p2_deaths, 0u);
  g->coop->p2(HERO_Y) = 228;
  g->step2(0, 0);
  EXPECT_EQ(g->coop->p2_deaths, 1u);
}

TEST(Coop, UpdateCountsDownTheSecondHerosTimers) {
  for (const uint8_t divider : {20, 21}) {
    SCOPED_TRACE(divider);
    auto g = side_view(side_view_cart(), true);
    g->step2(0, 0);
    const Cells timers = {{SCREEN_TIMER, 3}, {BLOCK_TIMER, 0}, {PLACE_TIMER, 1}, {HERO_AUX_TIMER, 2}, {HIT_TIMER, 5}, {INVULNERABLE, 4}};
    for (const auto& [a, v] : timers) g->coop->p2(a) = v;
    g->coop->p2(CROUCH_TIMER) = 2;
    g->coop->p2(HERO_STATE) = 1;
    g->ram[TIMER_DIVIDER] = divider;
    g->ram[SCREEN_TIMER] = 9;
    g->step2(0, 0);
    for (const auto& [a, v] : timers)
      EXPECT_EQ(p2(*g, a), a == INVULNERABLE && divider != 20 ? v : std::max(v, uint8_t{1}) - 1) << std::hex << a;
    EXPECT_EQ(p2(*g, CROUCH_TIMER), 1);
    EXPECT_EQ(p2(*g, HERO_STATE), 6);
    EXPECT_EQ(g->ram[SCREEN_TIMER], 9);
    g->coop->p2(CROUCH_TIMER) = 0;
    g->coop->p2(HERO_STATE) = 1;
    g->step2(0, 0);
    EXPECT_EQ(p2(*g, HERO_STATE), 1);
  }
}

// The same frames with co-op on and the second hero present, and with co-op switched on and off
// again: each frame ends at the same cycle, and p2_cycles_frame holds what the second hero's
// runs cost: its update's three subroutines, its touch test for both enemies and its sprites.
TEST(Coop, TheSecondHeroCostsTheFirstNoCycles) {
  const SyntheticCart cart = side_view_cart();
  auto with = side_view(cart, true);
  auto without = side_view(cart, true);
  without->set_coop(false);
  const uint8_t pads[] = {0, PAD_RIGHT, PAD_RIGHT, 0, 0x40, 0, PAD_RIGHT, 0};
  for (size_t f = 0; f < std::size(pads); ++f) {
    SCOPED_TRACE(f);
    with->step2(pads[f], 0);
    without->step2(pads[f], 0);
    ASSERT_EQ(with->cpu.cycles, without->cpu.cycles);
    EXPECT_EQ(p1_pos(*with), p1_pos(*without));
    EXPECT_EQ(with->frame_buffer, without->frame_buffer);

    // What the runs cost, measured one by one as ROM code on the second hero's RAM.
    auto alone = cart.game();
    alone->ram = with->ram;
    for (size_t i = 0; i < coop::SWAP_ADDRS.size(); ++i) alone->ram[coop::SWAP_ADDRS[i]] = with->coop->p2_ram[i];
    alone->ram[PAD1_HELD] = 0;
    uint64_t expected = 0;
    for (uint16_t routine : {0xFFC5, 0x903A, 0xFFC9, 0xEBF0}) expected += qn_testkit::routine_cycles(*alone, routine);
    for (uint8_t x : {1, 0}) {
      alone->cpu.x = x;
      expected += qn_testkit::routine_cycles(*alone, 0xE4D9);
    }
    EXPECT_EQ(with->coop->p2_cycles_frame, expected);
  }
  EXPECT_EQ(with->coop->p2_updates, std::size(pads));
  EXPECT_EQ(with->coop->p2_draws, std::size(pads));
  EXPECT_GT(with->coop->p2_cycles_total, with->coop->p2_cycles_frame);
  EXPECT_EQ(with->faults, 0u);
}

// Inside a ROM run the second hero's draw is charged the JSR that fired it, both runs of the
// display routine and the two exchanges of the heroes' bytes, though the second run's cycles
// leave the count; and, as every run, the call and the two runs the opening of each.
TEST(Coop, TheSecondHerosDrawIsChargedToTheRunThatMakesIt) {
  SyntheticCart cart = side_view_cart();
  cart.code(0xC800, {0x20, 0xF0, 0xEB, 0x60});  // JSR $EBF0; RTS
  const uint64_t display = qn_testkit::routine_cycles(*cart.game(), 0xEBF0);
  auto g = side_view(cart, true);
  g->step2(0, 0);
  ASSERT_TRUE(g->coop_status()->active);
  const uint64_t draws = g->coop->p2_draws;
  const uint64_t cycles = g->cpu.cycles;
  ASSERT_TRUE(g->try_call_asm(0xC800, game::ROM_CALL_LIMIT).ok());
  EXPECT_EQ(g->coop->p2_draws, draws + 1);
  EXPECT_EQ(g->cpu.cycles - cycles, 6 + display + 6);
  EXPECT_EQ(g->rom_runs.charged, 3 * game::ROM_RUN_COST + 6 + 2 * display + 2 * coop::SWAP_COST + 6);
}

TEST(Coop, SecondHeroSpritesMoveToTheirOwnSlots) {
  auto g = side_view(side_view_cart(), true);
  g->step2(0, 0);
  g->ram[0x0228] = 0x55;  // sprite 10, beside the hero's
  g->step2(0, PAD_RIGHT);
  EXPECT_EQ(g->ram[0x0228], 0x55);
  const uint8_t y = p2(*g, HERO_Y), x = p2(*g, HERO_SCREEN_X);
  ASSERT_EQ(x, 0x61);
  for (uint8_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const uint16_t slot = i < 6 ? 0x02E0 + 4 * i : 0x0248 + 4 * (i - 6);
    EXPECT_EQ(g->ram[slot], y);
    EXPECT_EQ(g->ram[slot + 1], i);
    EXPECT_EQ(g->ram[slot + 2], 0x03);  // attribute 2 XOR 1
    EXPECT_EQ(g->ram[slot + 3], x);
    // The first hero's own sprites stay.
    EXPECT_EQ(g->ram[HERO_SPRITES + 4 * i + 3], 0x40);
    EXPECT_EQ(g->ram[HERO_SPRITES + 4 * i + 2], 0x02);
  }
  EXPECT_EQ(g->coop->draws_in_update, 0u);

  // While the first hero flashes, on odd frames the second is hidden: Y $F8 and no XOR.
  g->ram[INVULNERABLE] = 2;
  g->ram[FRAME_COUNTER] = 0x10;  // the NMI makes it odd before the draw
  const uint64_t draw_cost = g->coop->p2_cycles_frame;
  g->step2(0, 0);
  for (uint8_t i = 0; i < 8; ++i) {
    const uint16_t slot = i < 6 ? 0x02E0 + 4 * i : 0x0248 + 4 * (i - 6);
    EXPECT_EQ(g->ram[slot], 0xF8);
    EXPECT_EQ(g->ram[slot + 2], 0x02);
    EXPECT_EQ(g->ram[HERO_SPRITES + 4 * i], 0x80);
  }
  EXPECT_LT(g->coop->p2_cycles_frame, draw_cost);
  EXPECT_EQ(g->coop->p2_draws, 3u);
}

TEST(Coop, RelocationKeepsHiddenSpritesAsTheyAre) {
  ram::Ram ram;
  ram[0x0250] = 0x77;
  std::array<uint8_t, 32> sprites{};
  for (size_t i = 0; i < 32; ++i) sprites[i] = static_cast<uint8_t>(0x10 + i);
  sprites[4] = 0xF8;   // sprite 1 hidden
  sprites[28] = 0xF8;  // sprite 7 hidden
  coop::relocate_p2_oam(ram, sprites, 0x41);
  EXPECT_EQ(ram[0x02E2], 0x12 ^ 0x41);
  EXPECT_EQ(ram[0x02E6], 0x16);
  EXPECT_EQ(ram[0x02F7], 0x10 + 23);
  EXPECT_EQ(ram[0x024A], 0x2A ^ 0x41);
  EXPECT_EQ(ram[0x024C], 0xF8);
  EXPECT_EQ(ram[0x024E], 0x2E);
  EXPECT_EQ(ram[0x0250], 0x77);
  EXPECT_EQ(ram[0x02F8], 0);
}

TEST(Coop, LeavingTheSideViewRemovesTheSecondHeroAndComingBackPlacesIt) {
  auto g = side_view(side_view_cart(), true);
  g->step2(0, 0);
  g->coop->p2(HP) = 0x33;
  g->ram[GAME_MODE] = MODE_OVERWORLD;
  g->step2(0, 0);
  EXPECT_FALSE(g->coop->p2_active);
  EXPECT_EQ(g->coop->saved_hp, 0x33);
  const auto status = g->coop_status();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->active);
  EXPECT_EQ(status->p2_hp, 0x33);

  g->ram[GAME_MODE] = MODE_SIDE_VIEW;
  g->ram[HERO_X] = 0x80;
  g->step2(0, 0);
  EXPECT_TRUE(g->coop->p2_active);
  EXPECT_EQ(p2(*g, HP), 0x33);
  EXPECT_EQ(p2_pos(*g), 0x01A0);
}

// Enemy 5 touched by the second hero alone: its touch test records it, and the gate runs the
// hit routine for the second hero and answers A = $10, Z clear, 15 cycles, the first hero
// untouched.
TEST(Coop, TouchOfTheSecondHeroAloneHitsOnlyTheSecondHero) {
  auto g = side_view(side_view_cart(), true, {{ENEMY_TYPE + 5, 3}, {LIFE_LEVEL, 2}, {ENEMY_SLOT_STATE + 5, 1}});
  g->prg_ram[0x6DF9 + 3 - 0x6000] = 1;
  g->step2(0, 0);
  g->ram[ENEMY_X + 5] = static_cast<uint8_t>(p2(*g, HERO_X) + 4);

  g->cpu.x = 5;
  const qn_testkit::Probe touch = qn_testkit::probe_jsr(*g, 0xE4D9);
  EXPECT_EQ(g->coop->slot_hits[5], 2);
  EXPECT_EQ(touch.ram(ENEMY_FLAGS + 5) & 0x10, 0x10);
  EXPECT_EQ(g->coop->p2_interactions, 1u);

  const uint8_t p1_hp = g->ram[HP], p2_hp = p2(*g, HP);
  const uint64_t spent = g->coop->p2_cycles_total;
  g->cpu.x = 5;
  g->cpu.y = 0x5A;
  g->cpu.p = 0xE7;
  const qn_testkit::Probe hit = qn_testkit::probe_jsr(*g, 0xD6C1);
  EXPECT_EQ(hit.cycles, 6u + 15);
  EXPECT_EQ(hit.continue_at, std::nullopt);
  EXPECT_EQ(hit.after.cpu.a, 0x10);
  EXPECT_EQ(hit.after.cpu.p, 0xE7 & 0x7D);
  EXPECT_EQ(hit.after.cpu.x, 5);
  EXPECT_EQ(hit.after.cpu.y, 0x5A);
  EXPECT_EQ(hit.after.cpu.sp, hit.before.cpu.sp);
  EXPECT_EQ(g->ram[HP], p1_hp);
  EXPECT_LT(p2(*g, HP), p2_hp);
  EXPECT_EQ(g->coop->slot_hits[5], 0);
  EXPECT_EQ(g->coop->p2_interactions, 2u);
  EXPECT_GT(g->coop->p2_cycles_total, spent);

  // A touch of both: the second hero is hit, and the first goes on to its hit routine.
  g->coop->slot_hits[5] = 3;
  g->ram[ENEMY_FLAGS + 5] = 0x10;
  g->cpu.x = 5;
  const qn_testkit::Probe both = qn_testkit::probe_jsr(*g, 0xD6C1);
  EXPECT_EQ(g->coop->p2_interactions, 3u);
  EXPECT_EQ(both.after.cpu.p & cpu::FLAG_Z, 0);
  EXPECT_LT(g->ram[HP], p1_hp);
}

// A second-hero update that writes the picture unit's and the mapper's registers: it draws the
// picture ahead of the first hero's later accesses at earlier cycles, which must change nothing
// in the first hero's timing.
TEST(Coop, RegisterWritesOfTheSecondHeroLeaveTheFirstHerosTiming) {
  const char* const busy_hero = R"(
        .org $903A
        LDA #$1E
        STA $2001
        LDA #$3F
        STA $2006
        LDA #$00
        STA $2006
        LDA #$0F
        STA $2007
        LDA $2002
        LDA #$01
        STA $A000
        LSR A
        STA $A000
        STA $A000
        STA $A000
        STA $A000
        LDA HERO_X
        STA HERO_SCREEN_X
        RTS
)";
  const SyntheticCart cart = side_view_cart(busy_hero).chr_banks(4);
  auto with = side_view(cart, true);
  auto without = side_view(cart, true);
  without->set_coop(false);
  for (int f = 0; f < 6; ++f) {
    with->step2(0, 0);
    without->step2(0, 0);
    ASSERT_EQ(with->cpu.cycles, without->cpu.cycles) << f;
    EXPECT_EQ(with->frame, without->frame);
  }
  EXPECT_GT(with->coop->p2_cycles_frame, 0u);
  EXPECT_EQ(with->faults, 0u);
}

// Stand-ins for the hero's update that fail once, for the second hero (its $0479 is set, and
// cleared on the way): the fault is recorded, the first hero's RAM is its own again, and the
// next frame runs both updates.
TEST(Coop, FaultingOrRunawayUpdateIsRecordedAndTheGameGoesOn) {
  const char* const illegal =
      ".org $903A\n LDA $0479\n BEQ fine\n DEC $0479\nbad: .byte $02\nfine: INC HERO_X\n RTS\n";
  const char* const runaway =
      ".org $903A\n LDA $0479\n BEQ fine\n DEC $0479\nbad: JMP bad\nfine: INC HERO_X\n RTS\n";
  // The runaway's budget error carries the PC at the update's start: just past the hook's JSR.
  const auto after_hook = static_cast<uint16_t>(qn_testkit::asm_label(SIDE_VIEW, "hook") + 3);
  struct Case {
    const char* name;
    const char* hero;
    cpu::ExecError error;
  };
  const Case cases[] = {
      {"illegal opcode", illegal, cpu::ExecError::illegal_opcode(0x02, qn_testkit::asm_label(illegal, "bad"))},
      {"never returns", runaway, cpu::ExecError::budget_exhausted(after_hook)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = side_view(side_view_cart(c.hero), true);
    g->step2(0, 0);
    ASSERT_EQ(g->faults, 0u);
    g->coop->p2(AIRBORNE) = 1;
    const coop::CoopState coop_before = *g->coop;
    g->step2(0, PAD_RIGHT);
    ASSERT_EQ(g->faults, 1u);
    EXPECT_EQ(g->last_fault, c.error);
    EXPECT_FALSE(g->trap_fault.has_value());
    EXPECT_FALSE(g->coop->in_p2_update);
    EXPECT_EQ(g->ram[AIRBORNE], 0);
    EXPECT_EQ(g->ram[PAD1_HELD], 0);
    auto p2_ram = coop_before.p2_ram;
    p2_ram[idx(AIRBORNE)] = 0;
    EXPECT_EQ(g->coop->p2_ram, p2_ram);
    EXPECT_EQ(g->coop->p2_cycles_frame, g->coop->p2_cycles_total - coop_before.p2_cycles_total);

    // The next frame goes on where the last one failed, with the first hero's update, and then
    // runs a whole frame's work again.
    const uint16_t p1 = p1_pos(*g), second = p2_pos(*g);
    const uint64_t updates = g->coop->p2_updates;
    g->step2(0, 0);
    EXPECT_EQ(g->faults, 1u);
    EXPECT_EQ(g->frame, 5u);
    EXPECT_EQ(p1_pos(*g), p1 + 2);
    EXPECT_EQ(p2_pos(*g), second + 1);
    EXPECT_EQ(g->coop->p2_updates, updates + 1);
  }
}

// Crafted code that calls a co-op routine from inside itself reaches its ROM code there, rather
// than nesting the co-op layer in itself.
TEST(Coop, ARoutineCallingItselfRunsItsRomCodeInside) {
  SyntheticCart cart = side_view_cart();
  qn_testkit::place_asm(cart, ".org $D5A7\n INC $0300\n LDA $0300\n AND #1\n BEQ done\n JSR $D5A7\ndone: RTS\n");
  auto g = side_view(cart, true);
  g->step2(0, 0);
  EXPECT_EQ(g->faults, 0u);
  EXPECT_EQ(g->coop->p2_updates, 1u);
  EXPECT_EQ(g->ram[0x0300], 2);
  EXPECT_FALSE(g->traps.is_untrapped(0xD5A7));
}

TEST(Coop, SetCoopInstallsTheEntriesOnce) {
  auto g = side_view_cart().game();
  register_families(*g);
  const size_t families = g->traps.size();
  g->ppu_bind.ppu.no_sprite_limit = false;
  g->set_coop(true);
  EXPECT_EQ(g->traps.size(), families + 3);
  struct Entry {
    uint16_t addr;
    const char* name;
    uint64_t cycles;
  };
  const Entry entries[] = {{0xD5A7, "coop_code21", 0},        {0xEBF0, "coop_tovans_display", 0},
                           {0xE4D9, "coop_le4d9", 0},          {0xD6C1, "coop_tovan_collision", 0},
                           {0xE677, "coop_sword_hit", 27},     {0xE558, "coop_code39", 140}};
  for (const Entry& e : entries) {
    const traps::TrapInfo* t = g->traps.get(e.addr);
    ASSERT_NE(t, nullptr) << e.name;
    EXPECT_EQ(t->name, e.name);
    EXPECT_EQ(t->cycles, e.cycles) << e.name;
    EXPECT_EQ(t->bank, 7);
  }
  EXPECT_TRUE(g->ppu_bind.ppu.no_sprite_limit);
  EXPECT_EQ(g->coop->saved_sprite_limit, false);

  // Again, also after a hook took one of the wrapped addresses: nothing changes.
  const traps::TrapInfo hook{"test_hook", nullptr, 5, 0xE677, 7};
  g->traps.insert(hook);
  const auto table = g->traps.entries();
  g->set_coop(true);
  coop::register_traps(*g);
  EXPECT_EQ(g->traps.entries(), table);
  EXPECT_EQ(g->coop->saved_sprite_limit, false);

  g->set_coop(false);
  EXPECT_FALSE(g->ppu_bind.ppu.no_sprite_limit);
  EXPECT_EQ(g->coop->saved_sprite_limit, std::nullopt);
  EXPECT_EQ(g->traps.entries(), table);
  EXPECT_FALSE(g->coop_status().has_value());

  // A limit already lifted stays lifted; an address without an entry stays without one.
  auto bare = side_view_cart().game();
  bare->ppu_bind.ppu.no_sprite_limit = true;
  bare->set_coop(true);
  bare->set_coop(false);
  EXPECT_TRUE(bare->ppu_bind.ppu.no_sprite_limit);
  EXPECT_EQ(bare->traps.size(), 3u);
  EXPECT_EQ(bare->traps.get(0xE677), nullptr);
}

// The side view with the hero's combat twins and the tables the combat routines read.
SyntheticCart combat_cart() {
  return qn_testkit::CartComposer(side_view_cart())
      .add("hero", qn_testkit::rom_routines::add_hero)
      .add("hero combat", qn_testkit::rom_routines::add_hero_combat)
      .add("sword", qn_testkit::rom_routines::add_sword)
      .add("tables",
           [](SyntheticCart& cart) {
             cart.code(0xE971, {0x05, 0xFA, 0x18, 0x10});                          // body box
             cart.code(0xE99C, {0x0A, 0xF0, 0x03, 0xFC, 0x07, 0x0D});              // sword box
             cart.code(0xE9B5, {0x0E});                                            // sword width
             cart.code(0xE9D4, {0x04, 0xFB, 0x02, 0x09});                          // shield box
             cart.code(0xE369, {0x02, 0xFE, 0x10, 0xF0, 0x20, 0xE0, 0x30, 0xD0});  // block push, recoil
             cart.code(0xE556, {0x18, 0xE8});                                      // knock-back
             cart.code(0xE66D, {0x04, 0x06, 0x08, 0x0C, 0x10, 0x18, 0x20, 0x28});  // sword damage, levels 1-8
             cart.code(0xE8FA, {0x00, 0x10, 0x00, 0x10});                          // enemy box 0
           },
           0xE9B5, 0xE9B6)
      .cart();
}

// The second hero's sword deflected: the sword routine leaves through its caller's caller, which
// for the second hero is the first hero's frame still under way. Its pass ends there; the first
// hero's call returns as usual.
TEST(Coop, DeflectedSwordOfTheSecondHeroEndsOnlyItsPass) {
  auto g = side_view(combat_cart(), true,
                     {{ENEMY_TYPE, 5}, {ENEMY_SCREEN_X, 0x88}, {ENEMY_Y, 0x50}, {CURRENT_OBJECT, 0}, {ATTACK_LEVEL, 2}});
  g->prg_ram[0x6DD5 + 5 - 0x6000] = 0x20;
  g->step2(0, 0);
  g->ram[SWORD_Y] = 0xF8;
  for (const auto& [a, v] : Cells{{SWORD_Y, 0x50}, {SWORD_X, 0x80}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 9}}) g->coop->p2(a) = v;
  g->cpu.x = 0;
  const qn_testkit::Probe p = qn_testkit::probe_jsr(*g, 0xE677);
  EXPECT_EQ(p.fault, std::nullopt);
  EXPECT_EQ(p.continue_at, std::nullopt);
  EXPECT_EQ(p.after.cpu.sp, p.before.cpu.sp);
  EXPECT_EQ(p.cycles, 6u + 27);
  EXPECT_EQ(p2(*g, HERO_Y_SPEED), 0xFE);
  EXPECT_EQ(g->ram[HERO_Y_SPEED], 0);
  EXPECT_EQ(g->ram[SOUND_HERO_EVENT], 2);
}

// The second hero's sword defeats the enemy: the sword routine goes on at $E880, which runs as
// ROM code inside the pass and returns to it.
TEST(Coop, SecondHeroSwordPassRunsItsContinuation) {
  SyntheticCart cart = combat_cart();
  qn_testkit::place_asm(cart, ".org $E880\n INC $0301\n RTS\n");
  auto g = side_view(cart, true, {{ENEMY_TYPE, 5}, {ENEMY_SCREEN_X, 0x88}, {ENEMY_Y, 0x50}, {ATTACK_LEVEL, 2}});
  g->step2(0, 0);
  set(*g, {{SWORD_Y, 0xF8}, {ENEMY_HP, 6}, {ENEMY_FLAGS, 0x40}, {CURRENT_OBJECT, 0}});
  for (const auto& [a, v] : Cells{{SWORD_Y, 0x50}, {SWORD_X, 0x80}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 3}}) g->coop->p2(a) = v;
  g->cpu.x = 0;
  const qn_testkit::Probe p = qn_testkit::probe_jsr(*g, 0xE677);
  EXPECT_EQ(p.fault, std::nullopt);
  EXPECT_EQ(p.continue_at, std::nullopt);
  EXPECT_EQ(p.after.cpu.sp, p.before.cpu.sp);
  EXPECT_EQ(p.cycles, 6u + 27);
  EXPECT_EQ(g->ram[0x0301], 1);
  EXPECT_EQ(g->ram[ENEMY_HP], 0);
}

// The body test's second pass waits for a touch the first hero's test left alone: none after a
// shield block ($EC = 2).
TEST(Coop, BodyTestPassSkipsAfterAShieldBlock) {
  const Cells body = {{CURRENT_OBJECT, 1}, {ENEMY_OAM_OFFSET + 1, 0x10}, {ENEMY_SPRITES + 0x10, 0x78}, {ENEMY_SPRITES + 0x10 + 3, 0x8C}, {HERO_Y, 0x78},
                      {HERO_SCREEN_X, 0x80}, {HERO_FACING, 2}, {HERO_X, 0x80}, {ENEMY_X + 1, 0x90}, {HP, 0x40}};
  for (const uint8_t marker : {0, 2}) {
    SCOPED_TRACE(marker);
    auto g = side_view(combat_cart(), true);
    g->step2(0, 0);
    set(*g, body);
    g->ram[SOUND_HERO_EVENT] = marker;
    const uint64_t spent = g->coop->p2_cycles_total;
    g->cpu.x = 1;
    const qn_testkit::Probe p = qn_testkit::probe_jsr(*g, 0xE558);
    EXPECT_EQ(p.fault, std::nullopt);
    if (marker == 2) {
      EXPECT_EQ(g->coop->p2_cycles_total, spent);
    } else {
      EXPECT_GT(g->coop->p2_cycles_total, spent);
    }
  }
}

// With co-op off each entry does exactly what it wraps: the stand-in ROM routines of the three
// added ones, the gate's twin, and the sword and body tests' twins.
TEST(Coop, EntriesWithCoopOffBehaveAsWhatTheyWrap) {
  const SyntheticCart cart = combat_cart();
  const Cells sword = {{SWORD_Y, 0x50}, {SWORD_X, 0x80}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 3}, {ENEMY_TYPE, 5},
                       {ENEMY_SLOT_STATE, 1}, {ENEMY_SCREEN_X, 0x88}, {ENEMY_Y, 0x50}, {ATTACK_LEVEL, 2}, {ENEMY_HP, 20},
                       {ENEMY_FLAGS, 0x40}, {HERO_X, 0x80}, {ENEMY_X, 0x90}};
  const Cells body = {{CURRENT_OBJECT, 1}, {ENEMY_OAM_OFFSET + 1, 0x10}, {ENEMY_SPRITES + 0x10, 0x78}, {ENEMY_SPRITES + 0x10 + 3, 0x8C}, {HERO_Y, 0x78},
                      {HERO_SCREEN_X, 0x80}, {HERO_FACING, 2}, {HERO_X, 0x80}, {ENEMY_X + 1, 0x90}, {HP, 0x40}};
  struct Row {
    const char* name;
    uint16_t routine;
    Cells cells;
    uint8_t x;
    std::optional<uint16_t> stop = std::nullopt;
    bool families = true;
  };
  const Row rows[] = {
      {"per-frame hook", 0xD5A7, SIDE_VIEW_RAM, 0},
      {"sprites", 0xEBF0, {{HERO_Y, 0x44}, {HERO_SCREEN_X, 0x99}}, 0},
      {"touch, near", 0xE4D9, {{HERO_X, 0x50}, {ENEMY_X + 2, 0x58}, {ENEMY_FLAGS + 2, 0xEF}}, 2},
      {"touch, apart", 0xE4D9, {{HERO_X, 0x50}, {ENEMY_X + 2, 0x98}, {ENEMY_FLAGS + 2, 0xFF}}, 2},
      {"touch, slot 7", 0xE4D9, {{HERO_X, 0x50}, {ENEMY_X + 7, 0x48}}, 7},
      {"gate, touched", 0xD6C1, {{ENEMY_FLAGS + 3, 0x10}}, 3, 0xE2EF, false},
      {"gate, not touched", 0xD6C1, {{ENEMY_FLAGS + 3, 0xEF}}, 3, std::nullopt, false},
      {"gate, slot past the enemies", 0xD6C1, {{0x00, 0x10}}, 0x58, 0xE2EF, false},
      {"sword, no sword out", 0xE677, {{SWORD_Y, 0xF8}, {ENEMY_FLAGS, 0xFF}}, 0},
      {"sword, hit", 0xE677, sword, 0},
      {"body test, hit", 0xE558, body, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto run = qn_testkit::run_native_vs_rom(
        cart, r.routine,
        [&](Game& g, bool native) {
          if (native) {
            if (r.families) {
              register_families(g);
            } else {
              g.traps.insert({"bank7_Tovan_Collision_Detection", nullptr, 0, 0xD6C1, 7});
            }
            g.set_coop(true);
            g.set_coop(false);
          }
          set(g, r.cells);
          g.cpu.x = r.x;
          g.cpu.y = 0x5A;
          g.cpu.a = 0xA5;
          g.cpu.p = 0x65;
        },
        r.stop);
    EXPECT_EQ(run.diff(), "");
    EXPECT_EQ(run.access_diff(), "");
  }
}

TEST(Coop, HashCoversTheStateButNotTheCounters) {
  coop::CoopState s;
  EXPECT_EQ(coop::hash(s), 0x4f6e42c2f48047a5ull);
  Game g;
  EXPECT_EQ(g.coop_hash(), 0x4f6e42c2f48047a5ull);

  coop::CoopState counted = s;
  counted.p2_cycles_frame = 9;
  counted.p2_cycles_total = 9;
  counted.p2_updates = 9;
  counted.p2_draws = 9;
  counted.draws_in_update = 9;
  counted.p2_interactions = 9;
  counted.saved_sprite_limit = true;
  EXPECT_EQ(coop::hash(counted), coop::hash(s));

  const std::function<void(coop::CoopState&)> changes[] = {
      [](coop::CoopState& c) { c.coop_on = true; },         [](coop::CoopState& c) { c.in_p2_draw = true; },
      [](coop::CoopState& c) { c.p2_ram[45] = 1; },         [](coop::CoopState& c) { c.slot_hits[5] = 2; },
      [](coop::CoopState& c) { c.respawn_frames = 0x100; }, [](coop::CoopState& c) { c.p2_deaths = 0x1000000; },
      [](coop::CoopState& c) { c.respawn_delay = 0x13C; }, [](coop::CoopState& c) { c.p2_interacts = false; },
  };
  for (const auto& change : changes) {
    coop::CoopState c = s;
    change(c);
    EXPECT_NE(coop::hash(c), coop::hash(s));
  }
}

// Netplay peers compare this hash every 60 frames, so the bytes and their order are fixed: the
// four flags, the 46 hero bytes, the slot hits, the saved HP, the respawn countdown and the
// deaths (low byte first), the three settings bytes, the respawn delay (low first), and the two
// last switches.
TEST(Coop, HashReadsItsSeventyBytesInTheirOrder) {
  coop::CoopState s;
  s.coop_on = true;
  s.p2_active = false;
  s.in_p2_update = true;
  s.in_p2_draw = false;
  for (size_t i = 0; i < s.p2_ram.size(); ++i) s.p2_ram[i] = static_cast<uint8_t>(0x40 + i);
  s.slot_hits = {9, 8, 7, 6, 5, 4};
  s.saved_hp = 0x33;
  s.respawn_frames = 0x0102;
  s.p2_deaths = 0x0A0B0C0D;
  s.spawn_offset = 0x21;
  s.palette_xor = 2;
  s.lift_sprite_limit = false;
  s.respawn_delay = 0x0304;
  s.block_up = false;
  s.p2_interacts = true;
  qn_util::Bytes bytes = {1, 0, 1, 0};
  bytes.insert(bytes.end(), s.p2_ram.begin(), s.p2_ram.end());
  bytes.insert(bytes.end(), {9, 8, 7, 6, 5, 4, 0x33, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x21, 2, 0, 0x04, 0x03, 0, 1});
  ASSERT_EQ(bytes.size(), 70u);
  EXPECT_EQ(coop::hash(s), qn_util::fnv1a64(bytes));
}

// The hero's state as the second hero keeps it: these bytes, in this order (the order of
// p2_ram, which the netplay hash and save states carry).
TEST(Coop, TheSecondHeroKeepsTheHerosFortySixBytesInOrder) {
  const std::array<uint16_t, 46> hero = {
      0x0013, 0x0014, 0x0015, 0x0017, 0x0019, 0x0029, 0x003B, 0x004D, 0x005F, 0x0070,  //
      0x0080, 0x009F, 0x00A7, 0x00AE, 0x00B5, 0x00C8, 0x00CC, 0x03D6, 0x03E6, 0x0400,  //
      0x044A, 0x0479, 0x047E, 0x0480, 0x0494, 0x0495, 0x0497, 0x049C, 0x049D, 0x0501,  //
      0x0502, 0x0503, 0x050A, 0x050C, 0x0518, 0x057D, 0x0741, 0x0742, 0x0743, 0x0752,  //
      0x0753, 0x0754, 0x05E7, 0x070E, 0x0774, 0x075B,
  };
  EXPECT_EQ(coop::SWAP_ADDRS, hero);
}

// The swap by its effect. The hero's update stand-in copies RAM (but for the stack page) into
// cartridge RAM, the first run of the frame at $6000 (the second hero's, inside the co-op hook),
// the next at $6800 (the first hero's). The second hero's copy must differ from the first
// hero's at exactly the 46 cells, each holding the second hero's value of its own index, and
// at the cell of the boss flag the update sets; the first hero's copy holds its own values.
TEST(Coop, TheSwapExchangesTheFortySixCellsInOrderAndNothingElse) {
  std::string copy = ".org $903A\n LDX #0\n LDA $7000\n BEQ first\n CMP #1\n BEQ second\n RTS\n";
  for (const auto& [label, base] : {std::pair{"first", 0x60}, std::pair{"second", 0x68}}) {
    copy += std::string(label) + ":\n";
    char line[64];
    for (const int page : {0, 2, 3, 4, 5, 6, 7}) {
      std::snprintf(line, sizeof line, " LDA $%02X00,X\n STA $%02X00,X\n", page, base + page);
      copy += line;
    }
    copy += " INX\n BNE " + std::string(label) + "\n INC $7000\n RTS\n";
  }
  auto g = side_view(side_view_cart(copy.c_str()), true);
  auto& co = *g->coop;
  // Each cell of the hero's state and its neighbours hold values of the first hero's; the second
  // hero's differ from them (its timers count down once before the copy, its crouch timer is 0).
  const auto& cells = coop::SWAP_ADDRS;
  for (size_t i = 0; i < cells.size(); ++i) {
    const uint16_t a = cells[i];
    for (const uint16_t n : {uint16_t(a - 1), uint16_t(a + 1)})
      if (std::find(cells.begin(), cells.end(), n) == cells.end()) g->ram[n] = 0xA5;
    g->ram[a] = static_cast<uint8_t>(0x10 + i);
    co.p2_ram[i] = static_cast<uint8_t>(0x80 + i);
  }
  co.p2(CROUCH_TIMER) = 0;
  co.p2_active = true;
  std::array<uint8_t, 46> expected_p2 = co.p2_ram;
  for (const uint16_t timer : {SCREEN_TIMER, BLOCK_TIMER, PLACE_TIMER, HERO_AUX_TIMER, HIT_TIMER}) --expected_p2[idx(timer)];
  std::array<uint8_t, 0x800> first_before{};
  std::copy(g->ram.bytes.begin(), g->ram.bytes.end(), first_before.begin());

  g->step2(0, 0);
  ASSERT_EQ(g->faults, 0u);
  ASSERT_EQ(co.p2_updates, 1u);
  ASSERT_EQ(g->prg_ram[0x1000], 2);  // both heroes' updates ran
  const uint8_t* second = g->prg_ram.data();
  const uint8_t* first = g->prg_ram.data() + 0x800;
  for (uint16_t a = 0; a < 0x800; ++a) {
    if (a >= 0x100 && a < 0x200) continue;
    const auto at = std::find(cells.begin(), cells.end(), a);
    if (at != cells.end()) {
      const size_t i = static_cast<size_t>(at - cells.begin());
      EXPECT_EQ(second[a], expected_p2[i]) << "the second hero's value of cell " << i << " at $" << std::hex << a;
      EXPECT_EQ(first[a], first_before[a]) << "the first hero's value at $" << std::hex << a;
    } else if (a == BOSS_PRESENT) {
      EXPECT_EQ(second[a], 1);
    } else {
      EXPECT_EQ(second[a], first[a]) << "a cell outside the hero's state, $" << std::hex << a;
    }
  }
}

TEST(Coop, StatusTextReadsBackUnchangedThroughPython) {
  if (!qn_util_testkit::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const coop::CoopStatus status{true, false, 0x3F, 255, 60, 70000, 2, 0x80, 0xE0, 0x7F};
  const std::string text = coop::to_json(status);
  EXPECT_EQ(text.substr(0, 28), "{\n  \"active\": true,\n  \"p2_al");
  const qn_util_testkit::TempDir dir("qn-coop");
  const auto path = dir.write("status.json", text);
  const auto back = qn_util_testkit::run_program(
      {"python3", "-c", "import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1])), indent=2))",
       path.string()});
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.out, text);
}

// A save state with co-op on, loaded into a game that never had co-op: the entries are
// registered and the second hero goes on where it was.
TEST(Coop, LoadedStateWithCoopOnRegistersTheEntries) {
  const SyntheticCart cart = side_view_cart();
  auto a = side_view(cart, true);
  a->step2(0, 0);
  a->step2(0, PAD_RIGHT);
  const state::GameState saved = a->save_state();

  auto b = side_view(cart, false);
  ASSERT_EQ(b->traps.get(0xD5A7), nullptr);
  b->load_state(saved);
  ASSERT_NE(b->traps.get(0xD5A7), nullptr);
  EXPECT_EQ(b->traps.get(0xD5A7)->name, "coop_code21");
  EXPECT_EQ(b->traps.get(0xE677)->name, "coop_sword_hit");
  for (int f = 0; f < 4; ++f) {
    a->step2(0, PAD_RIGHT);
    b->step2(0, PAD_RIGHT);
  }
  EXPECT_EQ(*b->coop, *a->coop);
  EXPECT_EQ(b->ram, a->ram);
  EXPECT_EQ(b->cpu.cycles, a->cpu.cycles);
  EXPECT_EQ(p2_pos(*b), 0x0160 + 5);
}

}  // namespace
}  // namespace qn_core::coop_test
