// The hero's routines: registration, the cycle totals and results of their edge cases, and every
// routine against its 6502 twin over the paths it takes and a seeded sweep of start states.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "qn_core/routines/player.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/cart_composer.hpp"
#include "qn_testkit/family_fixtures.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::routines::ram_map;
using cpu::FLAG_C;
using cpu::FLAG_N;
using cpu::FLAG_V;
using cpu::FLAG_Z;
using qn_testkit::Probe;
using qn_testkit::SyntheticCart;
namespace rom_routines = qn_testkit::rom_routines;

using Cells = std::map<uint16_t, uint8_t>;

// The fixed-bank tables the routines read, with values that make each read tell.
// The hero twins and their tables; the sword width is the live operand at $E9B5 in the sword
// box's twin.
qn_testkit::CartComposer hero_fixtures() {
  qn_testkit::CartComposer c;
  c.add("hero", rom_routines::add_hero)
      .add("hero tables",
           [](SyntheticCart& cart) {
             cart.code(0xE971, {0x05, 0xFA, 0x18, 0x10});              // body box: Y offsets, heights
             cart.code(0xE99C, {0x0A, 0xF0, 0x03, 0xFC, 0x07, 0x0D});  // sword box: X, Y, heights
             cart.code(0xE9B5, {0x0E});                                // sword width
             cart.code(0xE9D4, {0x04, 0xFB, 0x02, 0x09});              // shield box: X by facing, Y by pose
             cart.code(0xEAD3, {0x33});                                // what facing 0 reads
             cart.code(0xEBB0, {0, 1, 2, 3, 3, 2, 1, 0});              // fairy bob
           },
           0xE9B5, 0xE9B6);
  return c;
}

SyntheticCart hero_cart() { return hero_fixtures().cart(); }

void set(game::Game& g, const Cells& cells) {
  for (const auto& [a, v] : cells) g.ram[a] = v;
}

uint8_t nvzc(const Probe& p) { return p.after.cpu.p & (FLAG_N | FLAG_V | FLAG_Z | FLAG_C); }

// A routine called natively (the family registered) and as its twin, from one start state.
struct Start {
  Cells cells;
  uint8_t a = 0, x = 0, y = 0, p = 0x24;
};

qn_testkit::NativeVsRom versus(const SyntheticCart& cart, uint16_t routine, const Start& s,
                               std::optional<uint16_t> stop = std::nullopt) {
  return qn_testkit::run_native_vs_rom(
      cart, routine,
      [&](game::Game& g, bool native) {
        if (native) routines::player::register_traps(g);
        set(g, s.cells);
        g.cpu.a = s.a;
        g.cpu.x = s.x;
        g.cpu.y = s.y;
        g.cpu.p = s.p;
      },
      stop);
}

TEST(Player, RegistersThirteenEntriesInOrder) {
  const auto entries = routines::player::entries();
  ASSERT_EQ(entries.size(), 13u);
  const uint16_t addrs[] = {0xD19B, 0xD1CE, 0xD3CC, 0xE2EF, 0xE399, 0xE371, 0xE558, 0xE677, 0xE975, 0xE9A2, 0xE9D8, 0xE9F9, 0xEBB8};
  const uint64_t bases[] = {70, 108, 7, 36, 43, 58, 140, 27, 52, 71, 52, 46, 14};
  for (size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(entries[i].addr, addrs[i]);
    EXPECT_EQ(entries[i].cycles, bases[i]);
    EXPECT_EQ(entries[i].bank, 7);
  }
  EXPECT_EQ(entries[0].name, "bank7_applyGravityMotion");
  EXPECT_EQ(entries[7].name, "bank7_Sword_Hit_Detection_maybe__probably_part_of_it_at_least");
  EXPECT_EQ(entries[12].name, "bank7_code47");
  EXPECT_EQ(qn_testkit::registration_fault(*hero_cart().game(), entries, routines::player::register_traps), "");
}

TEST(Player, MovementEdgeCases) {
  const SyntheticCart cart = hero_cart();
  struct Case {
    const char* name;
    uint16_t routine;
    Cells start;
    uint64_t cycles;
    Cells after;
    uint8_t a, flags;
  };
  const Case cases[] = {
      // $7F plus the fraction's carry: $80 with V.
      {"gravity, $7F carries to $80", 0xD19B, {{HERO_Y_SPEED, 0x7F}, {OBJ_Y_FRACTION, 0xF0}, {GRAVITY_ACCEL, 0x20}, {GRAVITY_LIMIT, 0x06}, {HERO_Y, 0x10}},
       70, {{HERO_Y_SPEED, 0x80}, {OBJ_Y_FRACTION, 0x10}, {HERO_Y, 0x8F}, {GRAVITY_SIGN, 0}}, 0x80, FLAG_V | FLAG_C},
      // At the limit the fraction is cleared and A reads 0 though the velocity is the limit.
      {"gravity at the limit", 0xD19B, {{HERO_Y_SPEED, 0x05}, {OBJ_Y_FRACTION, 0xF0}, {GRAVITY_ACCEL, 0x20}, {GRAVITY_LIMIT, 0x06}},
       81, {{HERO_Y_SPEED, 0x06}, {OBJ_Y_FRACTION, 0}}, 0, FLAG_Z | FLAG_C},
      {"gravity rising", 0xD19B, {{HERO_Y_SPEED, 0xFC}, {HERO_Y, 0x02}, {HERO_Y_HI, 1}, {GRAVITY_LIMIT, 0x06}},
       71, {{HERO_Y, 0xFE}, {HERO_Y_HI, 0}, {GRAVITY_SIGN, 0xFF}}, 0xFC, FLAG_N | FLAG_C},
      // -0.5 px with a fraction carry: A = 0 with C and Z, and the position does not move.
      {"move, $F8 with a carry", 0xD1CE, {{HERO_X_SPEED, 0xF8}, {OBJ_X_FRACTION, 0x80}, {HERO_X, 0x40}, {HERO_X_PAGE, 2}},
       110, {{HERO_X, 0x40}, {HERO_X_PAGE, 2}, {OBJ_X_FRACTION, 0x00}, {STEP_WHOLE, 0xFF}, {STEP_SIGN, 0xFF}}, 0, FLAG_Z | FLAG_C},
      {"move right across a page", 0xD1CE, {{HERO_X_SPEED, 0x28}, {OBJ_X_FRACTION, 0x80}, {HERO_X, 0xFE}, {HERO_X_PAGE, 2}},
       108, {{HERO_X, 0x01}, {HERO_X_PAGE, 3}, {OBJ_X_FRACTION, 0x00}, {STEP_FRACTION, 0x80}}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    routines::player::register_traps(*g);
    set(*g, c.start);
    const Probe p = qn_testkit::probe_jsr(*g, c.routine);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    for (const auto& [a, v] : c.after) EXPECT_EQ(p.ram(a), v) << std::hex << a;
    EXPECT_EQ(p.after.cpu.a, c.a);
    EXPECT_EQ(nvzc(p), c.flags);
    // The twin meets the same totals on its own.
    auto rom = cart.game();
    set(*rom, c.start);
    EXPECT_EQ(qn_testkit::routine_cycles(*rom, c.routine), c.cycles);
  }
}

TEST(Player, DeathCheckWritesMaskOnceAndGoesOn) {
  const SyntheticCart cart = hero_cart();
  struct Case {
    uint8_t request, timer;
    uint16_t target;
    uint64_t cycles;
  };
  // $85 against $02: N comes from the timer, not from the request.
  for (const Case& c : {Case{0, 5, 0xD3E9, 7}, Case{2, 5, 0xD3E9, 13}, Case{2, 0x85, 0xD3E9, 13}, Case{0x81, 5, 0xD3E9, 13}, Case{2, 0, 0xE18A, 36}}) {
    SCOPED_TRACE(c.target);
    const auto run = versus(cart, 0xD3CC, {{{DEATH_REQUEST, c.request}, {HIT_TIMER, c.timer}}}, c.target);
    EXPECT_EQ(run.native.continue_at, c.target);
    EXPECT_EQ(run.native.cycles, 6 + c.cycles);
    EXPECT_EQ(run.rom.cycles, 6 + c.cycles);
    if (c.target == 0xE18A) {
      ASSERT_EQ(run.native.accesses.size(), 1u);
      EXPECT_EQ(run.native.accesses[0].addr, 0x2001);
      EXPECT_EQ(run.native.accesses[0].value, 0);
      EXPECT_EQ(run.native.ram(MODE_STATE), 2);
      EXPECT_EQ(run.native.ram(SOUND_HERO_EVENT), 1);
      // The port writes the mask at its entry count; the twin at the write's place in the code.
      EXPECT_EQ(run.access_diff_at_entry(), "");
      EXPECT_EQ(run.diff_beside_open_line(), "");
    } else {
      EXPECT_TRUE(run.native.accesses.empty());
      EXPECT_EQ(run.diff(), "");
    }
  }
}

TEST(Player, BoxEdgeCases) {
  const SyntheticCart cart = hero_cart();
  struct Case {
    const char* name;
    uint16_t routine;
    Cells start;
    uint64_t cycles;
    Cells box;
  };
  const Case cases[] = {
      {"body box at the right edge", 0xE975, {{HERO_SCREEN_X, 0xF0}, {HERO_Y, 0x40}}, 59, {{BOX1_X, 0xF9}, {BOX1_W, 6}, {BOX1_Y, 0x45}, {BOX1_H, 0x18}}},
      {"body box", 0xE975, {{HERO_SCREEN_X, 0x20}, {HERO_Y, 0x40}, {HERO_POSE_INDEX, 1}}, 52, {{BOX1_X, 0x29}, {BOX1_W, 13}, {BOX1_Y, 0x3A}, {BOX1_H, 0x10}}},
      {"shield box facing 0 reads $EAD3", 0xE9D8, {{HERO_FACING, 0}, {HERO_SCREEN_X, 0x10}}, 53, {{BOX1_X, 0x4B}, {BOX1_W, 5}, {BOX1_H, 12}}},
      {"shield box facing left", 0xE9D8, {{HERO_FACING, 2}, {HERO_SCREEN_X, 0x10}, {HERO_Y, 0x30}}, 52, {{BOX1_X, 0x13}, {BOX1_Y, 0x32}}},
      {"sword box, right, low stance", 0xE9A2, {{SWORD_X, 0x80}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 8}, {SWORD_Y, 0x50}}, 71,
       {{BOX1_X, 0x8A}, {BOX1_W, 0x0E}, {BOX1_Y, 0x4C}, {BOX1_H, 0x0D}}},
      {"sword box, left, high stance", 0xE9A2, {{SWORD_X, 0x60}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 9}, {SWORD_Y, 0x50}}, 75, {{BOX1_X, 0x50}, {BOX1_H, 0x0D}}},
      {"sword box, no stance", 0xE9A2, {{SWORD_X, 0x70}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 3}, {SWORD_Y, 0x50}}, 73, {{BOX1_Y, 0x53}, {BOX1_H, 0x07}}},
      // Fails vertically: the base alone, the vertical distance kept.
      {"overlap fails vertically", 0xE9F9, {{BOX1_Y, 0x10}, {BOX1_H, 4}, {BOX2_Y, 0x40}, {BOX2_H, 4}}, 46, {{OVERLAP_SCRATCH, 0x34}}},
      {"overlap fails horizontally", 0xE9F9, {{BOX1_Y, 0x10}, {BOX1_H, 4}, {BOX2_Y, 0x12}, {BOX2_H, 4}, {BOX1_X, 0}, {BOX1_W, 2}, {BOX2_X, 9}, {BOX2_W, 2}}, 86,
       {{OVERLAP_SCRATCH, 0x0B}}},
      {"overlap", 0xE9F9, {{BOX1_Y, 0x10}, {BOX1_H, 4}, {BOX2_Y, 0x12}, {BOX2_H, 4}, {BOX1_X, 8}, {BOX1_W, 2}, {BOX2_X, 9}, {BOX2_W, 2}}, 89, {{OVERLAP_SCRATCH, 0x03}}},
      {"fairy hidden", 0xEBB8, {{HERO_INPUT, 2}}, 14, {}},
      {"fairy, no hit timer", 0xEBB8, {{FRAME_COUNTER, 0x1A}, {HERO_Y, 0xF8}, {HERO_SCREEN_X, 0x30}}, 74,
       {{HERO_SPRITES, 0x04}, {HERO_SPRITES + 1, 0x68}, {HERO_SPRITES + 2, 1}, {HERO_SPRITES + 3, 0x3C}}},
      {"fairy, hit timer", 0xEBB8, {{FRAME_COUNTER, 0x07}, {HIT_TIMER, 0x07}}, 79, {{HERO_SPRITES + 1, 0x6A}, {HERO_SPRITES + 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    routines::player::register_traps(*g);
    set(*g, c.start);
    const Probe p = qn_testkit::probe_jsr(*g, c.routine);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    for (const auto& [a, v] : c.box) EXPECT_EQ(p.ram(a), v) << std::hex << a;
    auto rom = cart.game();
    set(*rom, c.start);
    EXPECT_EQ(qn_testkit::routine_cycles(*rom, c.routine), c.cycles);
  }
}

TEST(Player, SwordWidthComesFromTheImageAtEveryCall) {
  auto g = hero_cart().game();
  routines::player::register_traps(*g);
  EXPECT_EQ(qn_testkit::probe_jsr(*g, 0xE9A2).ram(BOX1_W), 0x0E);
  g->prg_rom[g->prg_window[1] + 0x29B5] = 0x20;  // a patched image
  EXPECT_EQ(qn_testkit::probe_jsr(*g, 0xE9A2).ram(BOX1_W), 0x20);
}

// Every movement, box, overlap and fairy path against the twin.
TEST(Player, MovementAndBoxesMatchTheirTwins) {
  const SyntheticCart cart = hero_cart();
  struct Row {
    const char* name;
    uint16_t routine;
    Start start;
  };
  const Row rows[] = {
      {"gravity, $7F", 0xD19B, {{{HERO_Y_SPEED, 0x7F}, {OBJ_Y_FRACTION, 0xF0}, {GRAVITY_ACCEL, 0x20}, {GRAVITY_LIMIT, 0x06}}}},
      {"gravity, limit", 0xD19B, {{{HERO_Y_SPEED + 3, 0x05}, {OBJ_Y_FRACTION + 3, 0xF0}, {GRAVITY_ACCEL, 0x20}, {GRAVITY_LIMIT, 0x06}}, 0, 3}},
      {"gravity, rising", 0xD19B, {{{HERO_Y_SPEED, 0xFC}, {HERO_Y, 0x02}, {HERO_Y_HI, 1}}, 0, 0, 0, 0xE7}},
      {"move, $F8", 0xD1CE, {{{HERO_X_SPEED, 0xF8}, {OBJ_X_FRACTION, 0x80}, {HERO_X, 0x40}}}},
      {"move, $7F", 0xD1CE, {{{HERO_X_SPEED + 2, 0x7F}, {OBJ_X_FRACTION + 2, 0xF0}, {HERO_X + 2, 0xF8}}, 0, 2}},
      {"body box, edge", 0xE975, {{{HERO_SCREEN_X, 0xF0}}}},
      {"body box, pose 1", 0xE975, {{{HERO_SCREEN_X, 0x70}, {HERO_POSE_INDEX, 1}, {HERO_Y, 0xFE}}}},
      {"body box, pose across a page", 0xE975, {{{HERO_POSE_INDEX, 0x90}}}},
      {"shield box, facing 0", 0xE9D8, {{{HERO_FACING, 0}}}},
      {"shield box, right", 0xE9D8, {{{HERO_FACING, 1}, {HERO_Y, 0x7F}}}},
      {"shield box, pose across a page", 0xE9D8, {{{HERO_FACING, 2}, {HERO_POSE_INDEX, 0x2A}}}},
      {"sword box, stance 8", 0xE9A2, {{{SWORD_X, 0x80}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 8}}}},
      {"sword box, stance 9", 0xE9A2, {{{SWORD_X, 0x10}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 9}, {SWORD_Y, 0x7F}}}},
      {"sword box, other", 0xE9A2, {{{SWORD_X, 0x70}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 0}}}},
      {"overlap, vertical miss", 0xE9F9, {{{BOX1_Y, 0x10}, {BOX1_H, 4}, {BOX2_Y, 0x40}, {BOX2_H, 4}, {CURRENT_OBJECT, 3}}}},
      {"overlap, horizontal miss", 0xE9F9, {{{BOX1_H, 0x7F}, {BOX2_H, 4}, {BOX2_X, 0x40}}}},
      {"overlap", 0xE9F9, {{{BOX1_H, 4}, {BOX2_H, 4}, {BOX1_W, 0x7F}, {BOX2_W, 2}, {CURRENT_OBJECT, 0x80}}}},
      {"fairy hidden", 0xEBB8, {{{HERO_INPUT, 4}}, 0, 0, 0, 0xE7}},
      {"fairy", 0xEBB8, {{{FRAME_COUNTER, 0x38}, {HERO_Y, 0xF8}, {HERO_SCREEN_X, 0xF4}}, 0, 0, 0, 0x65}},
      {"fairy, hit timer", 0xEBB8, {{{HIT_TIMER, 0x06}}, 0, 0, 0, 0x65}},
      {"fairy, no hit timer", 0xEBB8, {{{HERO_SCREEN_X, 0x30}, {HERO_Y, 0x90}, {FRAME_COUNTER, 0x05}}, 0x80, 0, 0, 0xE7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(versus(cart, r.routine, r.start).diff(), "");
  }
}

// A seeded sweep over the routines' inputs: registers, the RAM cells each reads and its tables.
TEST(Player, SeededSweepMatchesTheTwins) {
  std::mt19937 rng(2305);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  struct Routine {
    uint16_t addr;
    std::vector<uint16_t> cells;
    uint8_t max_x;
  };
  const Routine routines[] = {
      {0xD19B, {HERO_Y_SPEED, HERO_Y_SPEED + 1, OBJ_Y_FRACTION, OBJ_Y_FRACTION + 1, GRAVITY_ACCEL, GRAVITY_LIMIT, HERO_Y, HERO_Y_HI, HERO_Y + 1, HERO_Y_HI + 1}, 1},
      {0xD1CE, {HERO_X_SPEED, HERO_X_SPEED + 1, OBJ_X_FRACTION, OBJ_X_FRACTION + 1, HERO_X, HERO_X + 1, HERO_X_PAGE, HERO_X_PAGE + 1}, 1},
      {0xE975, {HERO_SCREEN_X, HERO_Y, HERO_POSE_INDEX}, 0},
      {0xE9A2, {SWORD_X, SWORD_Y, HERO_SCREEN_X, HERO_STATE}, 0},
      {0xE9D8, {HERO_FACING, HERO_SCREEN_X, HERO_Y, HERO_POSE_INDEX}, 0},
      {0xE9F9, {BOX1_X, BOX1_Y, BOX1_W, BOX1_H, BOX2_X, BOX2_Y, BOX2_W, BOX2_H, CURRENT_OBJECT}, 0},
      {0xEBB8, {HERO_INPUT, FRAME_COUNTER, HERO_Y, HERO_SCREEN_X, HIT_TIMER}, 0},
  };
  SyntheticCart cart = hero_cart();
  for (int round = 0; round < 300; ++round) {
    qn_util::Bytes tables(4);
    for (auto& b : tables) b = byte();
    cart.code(0xE971, qn_util::ByteView(tables));
    for (const Routine& r : routines) {
      Start s;
      for (const uint16_t cell : r.cells) s.cells[cell] = byte();
      // Small values where the routine compares or indexes, so every path is met.
      if (r.addr == 0xE9A2) s.cells[HERO_STATE] = static_cast<uint8_t>(7 + rng() % 4);
      if (r.addr == 0xE9D8) s.cells[HERO_FACING] = static_cast<uint8_t>(rng() % 3);
      if (r.addr == 0xEBB8 && rng() % 2) s.cells[HERO_INPUT] &= 0xF9;
      if (r.addr == 0xD19B && rng() % 4 == 0) s.cells[GRAVITY_LIMIT] = static_cast<uint8_t>(s.cells[HERO_Y_SPEED] + rng() % 2);
      s.a = byte();
      s.x = static_cast<uint8_t>(rng() % (r.max_x + 1));
      s.y = byte();
      s.p = static_cast<uint8_t>((byte() & 0xC3) | 0x24);
      SCOPED_TRACE(std::to_string(r.addr) + " round " + std::to_string(round));
      ASSERT_EQ(versus(cart, r.addr, s).diff(), "");
    }
  }
}



// The fixed-bank tables of the combat routines, on top of the box tables.
void add_combat_tables(SyntheticCart& cart) {
  cart.code(0xE2AE, {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40,    // damage class 0 by life level
                     0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F, 0x11, 0x13});  // class 1
  cart.code(0xE369, {0x02, 0xFE, 0x10, 0xF0, 0x20, 0xE0, 0x30, 0xD0});  // block push, recoil speeds
  cart.code(0xE556, {0x18, 0xE8});                                      // knock-back speeds
  // Sword damage by attack level 1-8; level 0's byte, $E66C, is the last of the deflection's code.
  cart.code(0xE66D, {0x04, 0x06, 0x08, 0x0C, 0x10, 0x18, 0x20, 0x28});
  cart.code(0xE8FA, {0x00, 0x10, 0x00, 0x10});                          // enemy box 0
}

SyntheticCart combat_cart() { return hero_fixtures().add("combat tables", add_combat_tables).cart(); }

// Cartridge RAM of the enemy type tables.
void type_table(game::Game& g, uint16_t table, uint8_t type, uint8_t value) { g.prg_ram[table - 0x6000 + type] = value; }

SyntheticCart combat_twin_cart();

// The same start through the twins alone, with nothing registered: they meet the totals by
// themselves, so a reading the port and the twin might share still shows.
uint64_t twin_total(uint16_t routine, const std::function<void(game::Game&)>& prepare) {
  auto g = combat_twin_cart().game();
  prepare(*g);
  return qn_testkit::routine_cycles(*g, routine);
}

// Hero left of enemy 0: the enemy faces left (2) and the computation costs 52.
const Cells hero_left_of_enemy = {{HERO_X, 0x80}, {ENEMY_X, 0x90}};

TEST(PlayerCombat, HitWhileInvulnerableOnlyLooksUpTheDamageClass) {
  for (const uint8_t type : {3, 7}) {  // $6DF9 + 7 crosses a page
    const auto prepare = [&](game::Game& g) {
      type_table(g, 0x6DF9, type, 0xA5);
      set(g, {{ENEMY_TYPE, type}, {INVULNERABLE, 0x83}, {HP, 0x40}});
    };
    auto g = combat_cart().game();
    routines::player::register_traps(*g);
    prepare(*g);
    const Probe p = qn_testkit::probe_jsr(*g, 0xE2EF);
    EXPECT_EQ(p.cycles, 6u + 36 + (type == 7));
    EXPECT_EQ(twin_total(0xE2EF, prepare), p.cycles - 6);
    EXPECT_EQ(p.ram(DAMAGE), 5);
    EXPECT_EQ(p.after.cpu.a, 0x83);
    EXPECT_EQ(p.after.cpu.y, type);
    EXPECT_EQ(nvzc(p), FLAG_N);
    EXPECT_EQ(p.ram_changes.size(), 1u + 2);  // and the JSR's return word
  }
}

TEST(PlayerCombat, HitTakesDamage) {
  struct Case {
    const char* name;
    uint8_t hp, half, life;
    uint8_t hp_after, deaths, k3;
    uint8_t damage;
  };
  const Case cases[] = {
      {"more than left", 0x10, 0, 2, 0, 1, 40, 0x18},
      {"exactly to 0", 0x18, 0, 2, 0, 0, 29, 0x18},
      {"halved, odd damage", 0x40, 1, 0x09, 0x3D, 0, 29, 0x03},  // class 1, level 1: 7 >> 1
      {"halved to exactly 0", 0x03, 1, 0x09, 0, 0, 29, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prepare = [&](game::Game& g) {
      type_table(g, 0x6DF9, 3, c.life >= 8 ? 0xF1 : 0xF0);
      Cells cells = hero_left_of_enemy;
      for (const auto& kv : Cells{{ENEMY_TYPE, 3}, {HP, c.hp}, {HALF_DAMAGE, c.half}, {LIFE_LEVEL, static_cast<uint8_t>(c.life & 7)},
                                  {DEATH_REQUEST, 0}, {HERO_FLAGS, 0x0C}, {ACTION_TIMER, 9}, {HIT_EFFECT, 0x77}})
        cells[kv.first] = kv.second;
      set(g, cells);
    };
    auto g = combat_cart().game();
    routines::player::register_traps(*g);
    prepare(*g);
    const Probe p = qn_testkit::probe_jsr(*g, 0xE2EF);
    EXPECT_EQ(p.ram(ACTION_TIMER), 0);
    EXPECT_EQ(p.ram(HIT_EFFECT), 0);  // a type without the operand path
    EXPECT_EQ(p.ram(HP), c.hp_after);
    EXPECT_EQ(p.ram(DEATH_REQUEST), c.deaths);
    EXPECT_EQ(p.ram(DAMAGE), c.damage);
    EXPECT_EQ(p.ram(HIT_TIMER), 0x20);
    EXPECT_EQ(p.ram(INVULNERABLE), 4);
    EXPECT_EQ(p.ram(HERO_FLAGS), 0x08);
    EXPECT_EQ(p.ram(HERO_Y_SPEED), 0xFE);
    EXPECT_EQ(p.ram(HIT_SPELL_FLAGS), 0x40);
    EXPECT_EQ(p.ram(HERO_X_SPEED), 0xD0);  // the strong recoil, away from the enemy
    EXPECT_EQ(p.ram(ENEMY_FACING), 0);     // put back after the computation
    EXPECT_EQ(p.after.cpu.y, c.half);
    // base, facing, strong recoil, then k + k2 + k3 + 4
    EXPECT_EQ(p.cycles, 6u + 36 + 52 + 15 + 37 + 85 + c.half + c.k3 + 4);
    EXPECT_EQ(twin_total(0xE2EF, prepare), p.cycles - 6);
  }
}

TEST(PlayerCombat, HitReadsItsOperandsFromTheImage) {
  struct Case {
    uint8_t type, special, operand, special_effect;
    uint8_t effect;
    uint64_t k;
  };
  for (const Case& c : {Case{4, 9, 0x11, 0x22, 0x11, 42}, Case{9, 9, 0x11, 0x22, 0x22, 43}, Case{9, 4, 0x33, 0x22, 0x33, 42}}) {
    const auto prepare = [&](game::Game& g) {
      const size_t bank = g.prg_window[1] - 0xC000;
      g.prg_rom[bank + 0xE2FE] = c.operand;
      g.prg_rom[bank + 0xE300] = c.special;
      g.prg_rom[bank + 0xE304] = c.special_effect;
      type_table(g, 0x6DD5, c.type, 0x10);
      set(g, hero_left_of_enemy);
      g.ram[ENEMY_TYPE] = c.type;
      g.ram[HP] = 0x80;
    };
    auto g = combat_cart().game();
    routines::player::register_traps(*g);
    prepare(*g);
    const Probe p = qn_testkit::probe_jsr(*g, 0xE2EF);
    EXPECT_EQ(p.ram(HIT_EFFECT), c.effect);
    EXPECT_EQ(p.cycles, 6u + 36 + 52 + 15 + c.k + 85 + 29 + 4 + (c.type == 9));  // $6DF9 + 9 crosses a page
    EXPECT_EQ(twin_total(0xE2EF, prepare), p.cycles - 6);
  }
}

TEST(PlayerCombat, RecoilSkipsTheBlockedSide) {
  for (const uint8_t blocked : {2, 1}) {
    const auto prepare = [&](game::Game& g) {
      set(g, hero_left_of_enemy);
      set(g, {{HERO_FLAGS, blocked}, {HERO_X_SPEED, 0x55}, {RECOIL_STRONG, 0}, {ENEMY_FACING, 1}});
    };
    auto g = combat_cart().game();
    routines::player::register_traps(*g);
    prepare(*g);
    const Probe p = qn_testkit::probe_jsr(*g, 0xE399);
    EXPECT_EQ(twin_total(0xE399, prepare), p.cycles - 6);
    EXPECT_EQ(p.ram(ENEMY_FACING), 1);
    if (blocked == 2) {  // the hero would be pushed to side 2
      EXPECT_EQ(p.ram(HERO_X_SPEED), 0x55);
      EXPECT_EQ(p.after.cpu.a, 1);
      EXPECT_EQ(p.after.cpu.y, 2);
      EXPECT_EQ(nvzc(p) & ~FLAG_V, FLAG_Z | FLAG_C);
      EXPECT_EQ(p.cycles, 6u + 43 + 52);
    } else {
      EXPECT_EQ(p.ram(HERO_X_SPEED), 0xE0);  // $E36C + 2
      EXPECT_EQ(p.cycles, 6u + 43 + 52 + 12);
    }
  }
}

TEST(PlayerCombat, BodyTestOfAHeroOnlyTypeSkipsTheFrontTest) {
  const auto prepare = [](game::Game& g) {
    set(g, {{ENEMY_TYPE, 23}, {ENEMY_OAM_OFFSET, 0}, {ENEMY_SPRITES, 0x10}, {ENEMY_SPRITES + 3, 0x40}, {HERO_Y, 0x80}, {HERO_SCREEN_X, 0x20}});
  };
  auto g = combat_cart().game();
  routines::player::register_traps(*g);
  prepare(*g);
  const Probe p = qn_testkit::probe_jsr(*g, 0xE558);
  EXPECT_EQ(p.cycles, 6u + 140 + 0 + 47);  // k - 131 = 0, and the enemy box's own count
  EXPECT_EQ(twin_total(0xE558, prepare), p.cycles - 6);
  EXPECT_FALSE(p.flag(FLAG_C));
  EXPECT_EQ(p.ram(BOX2_Y), 0x19);
  EXPECT_EQ(p.ram(BOX1_X), 0x29);  // the body box, not the shield box
}

// What each box builder's box is for: an enemy that meets the box pl_shield_box builds is
// blocked; one that meets only the box pl_body_box builds (below the shield, or behind the hero)
// hurts. The enemy is placed by the boxes the two build, so each name is held to its use.
TEST(PlayerCombat, TheShieldBoxBlocksAndTheBodyBoxIsHurt) {
  struct Box {
    int x, y, w, h;
  };
  const auto built = [](void (*builder)(game::Game&), uint8_t facing) {
    auto g = combat_cart().game();
    set(*g, {{HERO_SCREEN_X, 0x40}, {HERO_Y, 0x80}, {HERO_FACING, facing}});
    builder(*g);
    return Box{g->ram[BOX1_X], g->ram[BOX1_Y], g->ram[BOX1_W], g->ram[BOX1_H]};
  };
  struct Case {
    const char* name;
    uint8_t facing;
    int (*row)(const Box& shield, const Box& body);
    int (*column)(const Box& shield, const Box& body);
    bool blocked;
  };
  const Case cases[] = {
      {"at the shield", 1, [](const Box& s, const Box&) { return s.y; }, [](const Box& s, const Box&) { return s.x; }, true},
      {"at the shield, facing left", 2, [](const Box& s, const Box&) { return s.y; }, [](const Box& s, const Box&) { return s.x; }, true},
      {"below the shield", 1, [](const Box&, const Box& b) { return b.y + b.h; }, [](const Box& s, const Box&) { return s.x; }, false},
      // At the shield's height, on the side the hero turns its back to.
      {"behind the hero", 2, [](const Box& s, const Box& b) { return std::max(s.y, b.y); }, [](const Box&, const Box& b) { return b.x + b.w; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Box shield = built(routines::player::pl_shield_box, c.facing);
    const Box body = built(routines::player::pl_body_box, c.facing);
    const int row = c.row(shield, body), column = c.column(shield, body);
    // The enemy's box begins 9 rows below its sprite's top and at its left, and runs 1 row and
    // 14 columns further; the overlap test counts every size so, as a last offset.
    const auto meets = [&](const Box& b) { return row >= b.y - 1 && row <= b.y + b.h && column >= b.x - 14 && column <= b.x + b.w; };
    ASSERT_EQ(meets(shield), c.blocked);
    if (!c.blocked) {
      ASSERT_TRUE(meets(body));
    }
    auto g = combat_cart().game();
    routines::player::register_traps(*g);
    set(*g, hero_left_of_enemy);
    set(*g, {{HERO_SCREEN_X, 0x40}, {HERO_Y, 0x80}, {HERO_FACING, c.facing}, {HP, 0x40}, {ENEMY_TYPE, 3}, {ENEMY_OAM_OFFSET, 0},
             {ENEMY_SPRITES, static_cast<uint8_t>(row - 9)}, {ENEMY_SPRITES + 3, static_cast<uint8_t>(column)}});
    const Probe p = qn_testkit::probe_jsr(*g, 0xE558);
    EXPECT_EQ(p.ram(SOUND_HERO_EVENT) == 2, c.blocked);
    EXPECT_EQ(p.ram(HP) < 0x40, !c.blocked);
  }
}

// A swing with no stance, into enemy 0 of type t.
Cells sword_into_enemy(uint8_t type) {
  return {{SWORD_Y, 0x50}, {SWORD_X, 0x80}, {HERO_SCREEN_X, 0x70}, {HERO_STATE, 3}, {ENEMY_TYPE, type}, {ENEMY_SLOT_STATE, 1},
          {ENEMY_SCREEN_X, 0x88}, {ENEMY_Y, 0x50}, {CURRENT_OBJECT, 0}, {ATTACK_LEVEL, 2}};
}

TEST(PlayerCombat, SwordHit) {
  const SyntheticCart cart = combat_cart();
  {  // no sword out: the base alone
    auto g = cart.game();
    routines::player::register_traps(*g);
    set(*g, {{SWORD_Y, 0xF8}, {ENEMY_FLAGS, 0xFF}});
    const Probe p = qn_testkit::probe_jsr(*g, 0xE677);
    EXPECT_EQ(p.cycles, 6u + 27);
    EXPECT_EQ(p.ram(ENEMY_FLAGS), 0xDF);
  }
  {  // hit points exactly 0: defeated, though nothing was borrowed
    auto g = cart.game();
    routines::player::register_traps(*g);
    set(*g, sword_into_enemy(5));
    g->ram[ENEMY_HP] = 6;
    const Probe p = qn_testkit::probe_jsr(*g, 0xE677);
    EXPECT_EQ(p.continue_at, 0xE880);
    EXPECT_EQ(p.ram(ENEMY_HP), 0);
    EXPECT_EQ(p.ram(ENEMY_FLAGS), 0x20);
    EXPECT_EQ(p.ram(ENEMY_STUN), 0x30);
    EXPECT_EQ(p.ram(SOUND_STRIKE), 0x10);
    // base, sword box (no stance), enemy box, overlap, then b + m + 33 - 16
    EXPECT_EQ(p.cycles, 6u + 27 + 2 + 68 + 43 + 226 + 26 + 33 - 16);
  }
  {  // the damage byte at $E66C + $94 = $E700 is the first across a page: one cycle more
    SyntheticCart crossing = combat_cart();
    crossing.code(0xE6FF, {0x06, 0x06});
    uint64_t cycles[2] = {};
    for (const uint8_t level : {uint8_t{0x93}, uint8_t{0x94}}) {
      auto g = crossing.game();
      routines::player::register_traps(*g);
      set(*g, sword_into_enemy(5));
      set(*g, {{ATTACK_LEVEL, level}, {ENEMY_HP, 6}});
      const Probe p = qn_testkit::probe_jsr(*g, 0xE677);
      EXPECT_EQ(p.continue_at, 0xE880) << int(level);
      EXPECT_EQ(p.ram(ENEMY_HP), 0) << int(level);
      cycles[level - 0x93] = p.cycles;
    }
    EXPECT_EQ(cycles[1], cycles[0] + 1);
  }
  {  // deflected: the trap returns to its caller's caller
    auto g = cart.game();
    routines::player::register_traps(*g);
    set(*g, sword_into_enemy(5));
    set(*g, {{HERO_STATE, 9}, {0x1FE, 0xFF}, {0x1FF, 0xC0}});
    type_table(*g, 0x6DD5, 5, 0x20);
    const uint8_t sp = g->cpu.sp;
    const Probe p = qn_testkit::probe_jsr(*g, 0xE677);
    EXPECT_EQ(p.after.cpu.sp, static_cast<uint8_t>(sp + 2));
    EXPECT_EQ(p.continue_at, 0xC100);
    EXPECT_EQ(p.ram(HERO_Y_SPEED), 0xFE);
    EXPECT_EQ(p.ram(SOUND_HERO_EVENT), 2);
    EXPECT_EQ(p.cycles, 6u + 27 + 3 + 68 + 43 + 213);
  }
}


// The sword's paths, with the totals their steps add up to: base, sword box extras (2 with no
// stance, 3 in the high one), the enemy box (68) and a horizontal overlap (43), then the path's
// own lump.
TEST(PlayerCombat, SwordHitPaths) {
  const SyntheticCart cart = combat_cart();
  const SyntheticCart twin_cart = combat_twin_cart();
  struct Case {
    const char* name;
    uint8_t type, stance;
    Cells more;
    uint64_t cycles;  // 0: not checked (the shield reaction runs with its own paths)
    std::optional<uint16_t> next;
    Cells after;
  };
  const uint64_t hit = 6 + 27 + 68 + 43;
  const Case cases[] = {
      {"sword-proof type", 5, 3, {{0x7000, 0}}, 6 + 27 + 12, {}, {{ENEMY_FLAGS, 0x40}}},
      {"slot not active", 5, 3, {{ENEMY_SLOT_STATE, 2}}, 6 + 27 + 20, {}, {{ENEMY_FLAGS, 0x40}}},
      {"type $13", 0x13, 3, {}, 6 + 27 + 2 + 100, {}, {{BLOCK_FLAG, 0}}},
      {"type 2", 2, 3, {}, 6 + 27 + 2 + 104, {}, {{BLOCK_FLAG, 0}}},
      {"no overlap", 5, 3, {{ENEMY_SCREEN_X, 0x10}}, 6 + 27 + 2 + 68 + 40 + 173, {}, {{ENEMY_FLAGS, 0x40}}},
      {"already in the enemy", 5, 3, {{ENEMY_FLAGS, 0x60}}, hit + 2 + 226 - 11, {}, {{ENEMY_FLAGS, 0x60}, {ENEMY_HP, 20}}},
      {"low stance, hero above", 5, 8, {{HERO_Y, 0x4F}}, hit + 231, {}, {{ENEMY_FLAGS, 0x40}, {ENEMY_HP, 20}}},
      {"low stance, hero level with the enemy", 5, 8, {{HERO_Y, 0x50}, {HERO_Y_SPEED, 9}}, 0, {}, {{HERO_Y_SPEED, 0}, {ENEMY_HP, 14}}},
      {"low stance, defeated", 5, 8, {{HERO_Y, 0x60}, {ENEMY_HP, 6}, {HERO_Y_SPEED, 9}}, hit + 244 + 26 + 33 - 16, 0xE880, {{HERO_Y_SPEED, 0}, {ENEMY_HP, 0}}},
      {"defeated exactly", 5, 3, {{ENEMY_HP, 6}}, hit + 2 + 226 + 26 + 33 - 16, 0xE880, {{ENEMY_HP, 0}, {ENEMY_FLAGS, 0x60}}},
      {"defeated with a borrow", 5, 3, {{ENEMY_HP, 4}}, hit + 2 + 226 + 26 + 35 - 16, 0xE880, {{ENEMY_HP, 0xFE}}},
      {"type 0 defeated", 0, 3, {{ENEMY_HP, 6}}, hit + 2 + 226 + 26 + 33 - 16, 0xE880, {{ENEMY_HP, 0}}},  // N from 0 - 1
      {"high stance, alive", 5, 9, {}, hit + 3 + 226 + 36 + 31, {}, {{HERO_Y_SPEED, 0xFE}, {ENEMY_HP, 14}, {ENEMY_STUN, 0x30}, {SOUND_STRIKE, 0x10}}},
      {"alive, shield reaction", 5, 3, {}, 0, {}, {{ENEMY_HP, 14}, {BLOCK_TIMER, 0x18}}},
      {"type 1 stunned", 1, 3, {{ENEMY_STUN, 5}}, hit + 2 + 198, {}, {{ENEMY_HP, 20}}},
      {"type 1, alive", 1, 3, {{ENEMY_CODE, 3}}, hit + 2 + 227 + 4 + 26 + 43, {}, {{ENEMY_STUN, 0}, {SOUND_STRIKE, 0}, {ENEMY_HP, 14}}},
      {"type 1, defeated", 1, 3, {{ENEMY_CODE, 20}, {ENEMY_HP, 6}}, hit + 2 + 227 + 4 + 26 + 33 + 9 + 11, {}, {{ENEMY_HP, 0}}},
      {"type 1, defeated, drop", 1, 3, {{ENEMY_CODE, 9}, {ENEMY_HP, 6}}, hit + 2 + 227 + 4 + 26 + 33 + 9 - 12, 0xE771, {{ENEMY_STUN, 0x30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    routines::player::register_traps(*g);
    set(*g, sword_into_enemy(c.type));
    set(*g, {{HERO_STATE, c.stance}, {ENEMY_HP, 20}, {ENEMY_FLAGS, 0x40}, {BLOCK_FLAG, 7}});
    if (c.more.count(0x7000)) type_table(*g, 0x6E41, c.type, 0x10);
    Cells more = c.more;
    more.erase(0x7000);
    set(*g, more);
    const Probe p = qn_testkit::probe_jsr(*g, 0xE677);
    // The same swing as the twin runs it.
    const auto run = qn_testkit::run_native_vs_rom(
        twin_cart, 0xE677,
        [&](game::Game& t, bool native) {
          if (native) routines::player::register_traps(t);
          set(t, sword_into_enemy(c.type));
          set(t, {{HERO_STATE, c.stance}, {ENEMY_HP, 20}, {ENEMY_FLAGS, 0x40}, {BLOCK_FLAG, 7}, {HERO_X, 0x80}, {ENEMY_X, 0x90}});
          if (c.more.count(0x7000)) type_table(t, 0x6E41, c.type, 0x10);
          set(t, more);
        },
        c.next);
    EXPECT_EQ(run.diff(), "");
    if (c.cycles) {
      EXPECT_EQ(p.cycles, c.cycles);
    }
    EXPECT_EQ(p.continue_at, c.next);
    for (const auto& [a, v] : c.after) EXPECT_EQ(p.ram(a), v) << std::hex << a;
  }
}

TEST(PlayerCombat, ItemOfADefeatedEnemy) {
  struct Row {
    uint8_t a, flags;  // N V Z C after, V from p
    std::optional<uint16_t> next;
    int64_t cycles;    // relative to the count handed in
  };
  // i = 0..20, entered with V and N set.
  const Row rows[21] = {
      {0, FLAG_V | FLAG_Z, {}, 0},  {0, FLAG_V | FLAG_Z, {}, 0},  {0, FLAG_V | FLAG_Z, {}, 0},  {0, FLAG_V | FLAG_Z, {}, 0},
      {0, FLAG_V | FLAG_Z, {}, 0},  {0, FLAG_V | FLAG_Z, {}, 0},  {0, FLAG_V | FLAG_Z, {}, 0},  {0, FLAG_V | FLAG_Z, {}, 0},
      {8, FLAG_N | FLAG_V, 0xE771, -12},  {9, FLAG_N | FLAG_V, 0xE771, -12},  {10, FLAG_N | FLAG_V, 0xE771, -12},
      {11, FLAG_N | FLAG_V, 0xE771, -12}, {12, FLAG_N | FLAG_V, 0xE771, -12}, {13, FLAG_N | FLAG_V, 0xE771, -12},
      {0, FLAG_V | FLAG_Z, {}, 11},       {0, FLAG_V | FLAG_Z, {}, 11},
      {16, FLAG_N | FLAG_V | FLAG_Z | FLAG_C, 0xE771, -8}, {17, FLAG_V | FLAG_Z | FLAG_C, 0xE771, -4},
      {0, FLAG_V | FLAG_Z | FLAG_C, {}, 11}, {0, FLAG_V | FLAG_Z | FLAG_C, {}, 11}, {0, FLAG_V | FLAG_Z | FLAG_C, {}, 11},
  };
  for (uint8_t i = 0; i <= 20; ++i) {
    SCOPED_TRACE(i);
    auto g = combat_cart().game();
    g->cpu.x = 2;
    set(*g, {{ENEMY_CODE + 2, static_cast<uint8_t>(i | 0x80)}, {ENEMY_STUN + 2, 9}, {SOUND_STRIKE, 9}});
    const uint64_t before = g->cpu.cycles;
    routines::player::pl_defeated_enemy_drop(*g, cpu::FLAG_N | cpu::FLAG_V | cpu::FLAG_I | 0x20, 100);
    const Row& r = rows[i];
    EXPECT_EQ(g->cpu.a, r.a);
    EXPECT_EQ(g->cpu.p, r.flags | cpu::FLAG_I | 0x20);
    EXPECT_EQ(g->cpu.continue_at, r.next);
    EXPECT_EQ(static_cast<int64_t>(g->cpu.cycles - before), 100 + r.cycles);
    EXPECT_EQ(g->ram[ENEMY_STUN + 2], r.next ? 9 : 0);
  }
}

// The combat routines' twins with the movement and box twins they call.
SyntheticCart combat_twin_cart() {
  return hero_fixtures()
      .add("combat tables", add_combat_tables)
      .add("hero combat", rom_routines::add_hero_combat)
      .add("sword", rom_routines::add_sword)
      .cart();
}

// The enemy box from the sprite has no entry of its own: tests reach it through this one.
void enemy_box_entry(game::Game& g) { g.traps.insert({"pl_enemy_box", routines::player::pl_enemy_box, 0, 0xE5F3, 7}); }

qn_testkit::NativeVsRom combat_versus(const SyntheticCart& cart, uint16_t routine, const Cells& cells, const Cells& prg_ram, uint8_t x = 0,
                                      uint8_t p = 0x24) {
  return qn_testkit::run_native_vs_rom(cart, routine, [&](game::Game& g, bool native) {
    if (native) {
      routines::player::register_traps(g);
      enemy_box_entry(g);
    }
    set(g, cells);
    for (const auto& [a, v] : prg_ram) g.prg_ram[a - 0x6000] = v;
    g.cpu.x = x;
    g.cpu.y = 0x5A;
    g.cpu.a = 0xA5;
    g.cpu.p = p;
  });
}

Cells with(Cells cells, const Cells& more) {
  for (const auto& [a, v] : more) cells[a] = v;
  return cells;
}

TEST(PlayerCombat, EveryPathMatchesItsTwin) {
  const SyntheticCart cart = combat_twin_cart();
  // Enemy 1's sprite overlapping the hero's front, or far below it.
  const Cells front = {{CURRENT_OBJECT, 1}, {ENEMY_OAM_OFFSET + 1, 0x10}, {0x0220, 0x78}, {0x0223, 0x88}, {HERO_Y, 0x78}, {HERO_SCREEN_X, 0x80},
                       {HERO_FACING, 1}, {HERO_X, 0x80}, {ENEMY_X + 1, 0x90}, {HP, 0x40}};
  const Cells body = with(front, {{0x0223, 0x8C}, {HERO_FACING, 2}});
  const Cells apart = with(front, {{0x0220, 0x10}});
  struct Row {
    const char* name;
    uint16_t routine;
    Cells cells;
    Cells prg_ram = {};
    uint8_t x = 1;
    uint8_t p = 0x24;
  };
  const Row rows[] = {
      {"recoil, blocked side", 0xE399, {{HERO_X, 0x80}, {ENEMY_X + 1, 0x90}, {HERO_FLAGS, 2}}},
      {"recoil, weak", 0xE399, {{HERO_X, 0x80}, {ENEMY_X + 1, 0x70}, {HERO_FLAGS, 0xFE}}},
      {"recoil, strong, carry in", 0xE399, {{HERO_X, 0xF7}, {HERO_X_PAGE, 1}, {ENEMY_X + 1, 0x00}, {ENEMY_X_PAGE + 1, 2}, {RECOIL_STRONG, 1}}, {}, 1, 0x25},
      {"recoil, pages apart", 0xE399, {{HERO_X_PAGE, 0x81}, {ENEMY_X_PAGE + 1, 0x01}, {RECOIL_STRONG, 1}}, {}, 1, 0x65},
      {"shield reaction", 0xE371, {{HERO_X, 0x80}, {ENEMY_X + 1, 0x90}}},
      {"shield reaction, blocked", 0xE371, {{HERO_X, 0x80}, {ENEMY_X + 1, 0x70}, {BLOCK_FLAG, 1}, {ENEMY_STUN + 1, 3}}},
      {"shield reaction, stunned", 0xE371, {{HERO_X, 0x80}, {ENEMY_X + 1, 0x70}, {ENEMY_STUN + 1, 0x80}, {HERO_FLAGS, 1}}},
      {"shield reaction, stun across a page", 0xE371, {{BLOCK_FLAG, 1}, {0x0500, 4}}, {}, 0xF2},
      {"hit, invulnerable", 0xE2EF, {{ENEMY_TYPE + 1, 7}, {INVULNERABLE, 3}}},
      {"hit", 0xE2EF, {{ENEMY_TYPE + 1, 3}, {HP, 0x40}, {LIFE_LEVEL, 2}, {HERO_X, 0x80}, {ENEMY_X + 1, 0x90}}, {{0x6DF9 + 3, 1}}},
      {"hit, more than left", 0xE2EF, {{ENEMY_TYPE + 1, 3}, {HP, 0x04}, {LIFE_LEVEL, 7}, {DEATH_REQUEST, 4}}, {{0x6DF9 + 3, 1}}},
      {"hit, halved", 0xE2EF, {{ENEMY_TYPE + 1, 9}, {HP, 0x09}, {LIFE_LEVEL, 1}, {HALF_DAMAGE, 1}, {HERO_FLAGS, 0xFF}}, {{0x6DF9 + 9, 0x21}}},
      {"hit, operand type", 0xE2EF, {{ENEMY_TYPE + 1, 0}, {HP, 0x80}}, {{0x6DD5, 0x10}}},
      {"hit, operand path", 0xE2EF, {{ENEMY_TYPE + 1, 4}, {HP, 0x80}}, {{0x6DD5 + 4, 0x30}}},
      {"test, front blocked", 0xE558, front},
      {"test, front for every type", 0xE558, with(front, {{FRONT_TEST_ALL, 1}, {ENEMY_TYPE + 1, 30}})},
      {"test, body hit", 0xE558, body},
      {"test, body hit, knock-back", 0xE558, with(body, {{ENEMY_KNOCKBACK + 1, 2}, {HERO_Y_SPEED, 0x81}})},
      {"test, body hit while invulnerable", 0xE558, with(body, {{INVULNERABLE, 2}})},
      {"test, hero-only type", 0xE558, with(body, {{ENEMY_TYPE + 1, 23}})},
      {"test, apart", 0xE558, apart},
      {"test, apart, every type", 0xE558, with(apart, {{FRONT_TEST_ALL, 0x80}})},
      {"enemy box", 0xE5F3, {{ENEMY_OAM_OFFSET + 1, 0x20}, {0x0230, 0xF8}, {0x0233, 0x40}}},
      {"enemy box at the edge", 0xE5F3, {{ENEMY_OAM_OFFSET + 1, 0xF0}, {0x0300, 0x10}, {0x0303, 0xF5}}},
      {"enemy box, offset across a page", 0xE5F3, {{ENEMY_OAM_OFFSET + 1, 0xEE}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto run = combat_versus(cart, r.routine, r.cells, r.prg_ram, r.x, r.p);
    EXPECT_EQ(run.diff(), "");
  }
}

// The hit reads the damage table at $E2AE + class x 8 + life level. The class is a nibble of the
// type's byte, and from class 10 (life level 2 and above) the entry lies on the next page, from
// $E300: the read costs a cycle more there, which the twin's own 6502 count holds the port to.
TEST(PlayerCombat, TheDamageTableReadAcrossItsPageCostsACycle) {
  const SyntheticCart cart = combat_twin_cart();
  for (uint8_t dclass = 0; dclass < 16; ++dclass) {
    for (uint8_t life = 0; life < 8; ++life) {
      SCOPED_TRACE("class " + std::to_string(dclass) + ", life level " + std::to_string(life));
      const Cells cells = with(hero_left_of_enemy, {{ENEMY_TYPE, 3}, {HP, 0xFF}, {LIFE_LEVEL, life}});
      EXPECT_EQ(combat_versus(cart, 0xE2EF, cells, {{0x6DF9 + 3, dclass}}).diff(), "");
    }
  }
}

TEST(PlayerCombat, SeededSweepMatchesTheTwins) {
  std::mt19937 rng(2311);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  const SyntheticCart cart = combat_twin_cart();
  const uint16_t routines[] = {0xE399, 0xE371, 0xE2EF, 0xE558, 0xE5F3};
  const uint16_t cells[] = {HERO_X, HERO_X_PAGE, HERO_FLAGS, RECOIL_STRONG, BLOCK_FLAG, HP, HALF_DAMAGE, DEATH_REQUEST, HERO_Y_SPEED, HERO_Y,
                            HERO_SCREEN_X, HERO_POSE_INDEX, CURRENT_OBJECT, FRONT_TEST_ALL, ACTION_TIMER, HIT_EFFECT};
  for (int round = 0; round < 200; ++round) {
    for (const uint16_t routine : routines) {
      const auto x = static_cast<uint8_t>(rng() % 6);
      Cells c;
      for (const uint16_t cell : cells) c[cell] = byte();
      c[CURRENT_OBJECT] = x;
      c[HERO_FACING] = static_cast<uint8_t>(1 + rng() % 2);
      c[HERO_POSE_INDEX] &= 1;
      c[LIFE_LEVEL] = static_cast<uint8_t>(rng() % 8);
      c[INVULNERABLE] = rng() % 3 ? 0 : byte();
      c[FRONT_TEST_ALL] = rng() % 3 ? 0 : byte();
      c[ENEMY_TYPE + x] = static_cast<uint8_t>(rng() % 32);
      c[ENEMY_X + x] = byte();
      c[ENEMY_X_PAGE + x] = byte();
      c[ENEMY_FACING + x] = byte();
      c[ENEMY_STUN + x] = rng() % 2 ? 0 : byte();
      c[ENEMY_KNOCKBACK + x] = static_cast<uint8_t>(rng() % 4);
      const uint8_t offset = byte();
      c[ENEMY_OAM_OFFSET + x] = offset;
      // The sprite near the hero half the time, so that the boxes overlap.
      c[(0x0210 + offset) & 0x7FF] = rng() % 2 ? static_cast<uint8_t>(c[HERO_Y] + rng() % 16) : byte();
      c[(0x0213 + offset) & 0x7FF] = rng() % 2 ? static_cast<uint8_t>(c[HERO_SCREEN_X] + rng() % 16) : byte();
      const uint8_t type = c[ENEMY_TYPE + x];
      // Damage classes 0-3 keep the damage table inside its 32 bytes.
      const Cells prg_ram = {{static_cast<uint16_t>(0x6DD5 + type), byte()}, {static_cast<uint16_t>(0x6DF9 + type), static_cast<uint8_t>(byte() & 0xF3)}};
      SCOPED_TRACE(std::to_string(routine) + " round " + std::to_string(round));
      ASSERT_EQ(combat_versus(cart, routine, c, prg_ram, x, static_cast<uint8_t>((byte() & 0xC3) | 0x24)).diff(), "");
    }
  }
}

TEST(PlayerCombat, SwordSweepMatchesTheTwin) {
  std::mt19937 rng(2377);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  SyntheticCart cart = combat_twin_cart();
  // Where the sword's paths go on, and the caller's caller a deflection returns to: one place
  // where both runs stop.
  cart.code(0xE771, {0x4C, 0x00, 0xC1});
  cart.code(0xE880, {0x4C, 0x00, 0xC1});
  for (int round = 0; round < 400; ++round) {
    qn_util::Bytes boxes(16);
    for (auto& b : boxes) b = byte();
    cart.code(0xE8FA, qn_util::ByteView(boxes));
    const auto x = static_cast<uint8_t>(rng() % 6);
    const auto type = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 3 == 0 ? 0x13 : 1 + rng() % 2) : rng() % 32);
    Cells c = {{SWORD_Y, rng() % 8 ? byte() : uint8_t{0xF8}}, {SWORD_X, byte()}, {HERO_SCREEN_X, byte()},
               {HERO_STATE, static_cast<uint8_t>(7 + rng() % 4)}, {HERO_Y, byte()}, {HERO_X, byte()}, {HERO_FLAGS, byte()},
               {ENEMY_TYPE + x, type}, {ENEMY_SLOT_STATE + x, static_cast<uint8_t>(rng() % 8 ? 1 : 2)},
               {ENEMY_FLAGS + x, byte()}, {ENEMY_STUN + x, rng() % 2 ? uint8_t{0} : byte()}, {ENEMY_HP + x, byte()},
               {ENEMY_CODE + x, byte()}, {ENEMY_X + x, byte()}, {ENEMY_FACING + x, byte()}, {ATTACK_LEVEL, static_cast<uint8_t>(rng() % 8 ? 1 + rng() % 8 : 0x93 + rng() % 3)},  // $E66C + $94 is the first to cross a page
               {CURRENT_OBJECT, x}, {HERO_Y_SPEED, byte()}, {BLOCK_FLAG, byte()}, {0x1FE, 0xFF}, {0x1FF, 0xC0}};
    // The enemy's box near the sword's half the time, so that they overlap.
    c[ENEMY_SCREEN_X] = rng() % 2 ? static_cast<uint8_t>(c[SWORD_X] + rng() % 16) : byte();
    c[ENEMY_Y + x] = rng() % 2 ? static_cast<uint8_t>(c[SWORD_Y] + rng() % 16) : byte();
    const Cells prg_ram = {{static_cast<uint16_t>(0x6E41 + type), static_cast<uint8_t>(rng() % 4 ? 0 : 0x10)},
                           {static_cast<uint16_t>(0x6DD5 + type), static_cast<uint8_t>(rng() % 4 ? 0 : 0x20)},
                           {static_cast<uint16_t>(0x6E1D + type), static_cast<uint8_t>(rng() % 4)}};
    const auto p = static_cast<uint8_t>((byte() & 0xC3) | 0x24);
    SCOPED_TRACE("round " + std::to_string(round));
    const auto run = qn_testkit::run_native_vs_rom(
        cart, 0xE677,
        [&](game::Game& g, bool native) {
          if (native) routines::player::register_traps(g);
          set(g, c);
          for (const auto& [a, v] : prg_ram) g.prg_ram[a - 0x6000] = v;
          g.cpu.x = x;
          g.cpu.p = p;
        },
        0xC100);
    ASSERT_EQ(run.diff(), "");
  }
}

}  // namespace
}  // namespace qn_core::natives_test
