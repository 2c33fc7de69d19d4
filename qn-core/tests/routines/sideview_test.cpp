// The side-view routines: the terrain test's contract, the totals and results of the routines'
// edge cases (port and twin alike), and every routine against its 6502 twin over the paths it
// takes and a seeded sweep of start states.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_testkit/cart_composer.hpp"
#include "qn_testkit/family_fixtures.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_testkit/sideview_area.hpp"

// GCC 12 takes the maps inside the case tables' nested records for maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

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
namespace area = qn_testkit::sideview_area;

using Cells = std::map<uint16_t, uint8_t>;

constexpr uint16_t COLLISION_TEST = rom_routines::COLLISION_TEST_TWIN;

SyntheticCart sideview_cart() {
  SyntheticCart cart;
  area::add_tables(cart);
  rom_routines::add_collision_test(cart);
  return cart;
}

void set(game::Game& g, const Cells& cells) {
  for (const auto& [a, v] : cells) {
    if (a >= 0x6000 && a < 0x8000)
      g.prg_ram[a - 0x6000] = v;
    else
      g.ram[a & 0x7FF] = v;
  }
}

uint8_t nvzc(const Probe& p) { return p.after.cpu.p & (FLAG_N | FLAG_V | FLAG_Z | FLAG_C); }

// Test-only entries at the module functions' twins, so that they are called like routines.
void register_bodies(game::Game& g) { g.traps.insert({"collision_test", routines::sideview::sv_collision_test, 0, COLLISION_TEST, 7}); }

Cells with(Cells cells, const Cells& more) {
  for (const auto& [a, v] : more) cells[a] = v;
  return cells;
}

struct Start {
  Cells cells;
  uint8_t a = 0, x = 0, y = 0, p = 0x24;
  Cells rom = {};  // bytes of the image as mapped at $8000-$FFFF, patched
};

void prepare(game::Game& g, const Start& s, uint32_t tiles = 1) {
  area::fill_tiles(g, tiles);
  set(g, s.cells);
  for (const auto& [a, v] : s.rom) g.prg_rom[g.prg_window[a >> 14] + (a & 0x3FFF)] = v;
  g.cpu.a = s.a;
  g.cpu.x = s.x;
  g.cpu.y = s.y;
  g.cpu.p = s.p;
}

qn_testkit::NativeVsRom versus(const SyntheticCart& cart, uint16_t routine, const Start& s, std::optional<uint16_t> stop = std::nullopt) {
  return qn_testkit::run_native_vs_rom(
      cart, routine,
      [&](game::Game& g, bool native) {
        if (native) register_bodies(g);
        prepare(g, s);
      },
      stop);
}

// The terrain test as its callers rely on it: A, Y, the cells it leaves, the flags and the cost
// of each case, in the port and in the twin.
TEST(Sideview, CollisionTestContract) {
  const SyntheticCart cart = sideview_cart();
  struct Case {
    const char* name;
    Start start;
    uint64_t cycles;
    uint8_t a, y, row, column_lo, column_hi;
    uint8_t flags;  // N V Z C; inside, V and C (N and Z come from the tile)
    std::optional<uint16_t> tile = std::nullopt;  // the cell read, when inside
  };
  // Probe 0 adds 3 to X and 8 to Y; probe 2 adds 13 and 22; probe $1F adds $9E and $E1.
  const std::vector<Case> cases = {
      // X $FE + 3 carries into page 4.
      {"page 4 by the carry", {{{HERO_X, 0xFE}, {HERO_X_PAGE, 3}, {OUTSIDE_FLAGS, 0x80}}, 0x11, 0, 0}, 43, 0x40, 0, 0, 0x01, 0, FLAG_N | FLAG_Z | FLAG_C},
      {"page $FF", {{{HERO_X, 0x10}, {HERO_X_PAGE, 0xFF}, {OUTSIDE_FLAGS, 0x40}, {TERRAIN_COLUMN_HI, 0x99}}, 0, 0, 0}, 43, 0x40, 0, 0, 0x13, 0x99, FLAG_V | FLAG_C},
      // Enemy 2 (object 3) at Y $C8 + 8: row $D0 is outside, the column is set.
      {"row $D0", {{{HERO_X + 3, 0x25}, {HERO_X_PAGE + 3, 1}, {HERO_Y + 3, 0xC8}, {OUTSIDE_FLAGS, 0xC0}}, 0, 3, 0}, 94, 0x40, 0xD0, 0xD0, 0x02, 0x61,
       FLAG_N | FLAG_V | FLAG_C},
      // Y $F8 + 8 wraps to row 0 with the carry out, which the compare clears.
      {"row wraps to 0", {{{HERO_X, 0x40}, {HERO_Y, 0xF8}}, 0, 0, 0}, 94, 0, 0, 0, 0x04, 0x60, 0, 0x6004},
      // X $70 + $9E carries into page 2; Y $78 + $E1 wraps to $59, row $50, without overflow.
      {"probe $1F", {{{HERO_X, 0x70}, {HERO_X_PAGE, 1}, {HERO_Y, 0x78}}, 0, 0, 0x1F}, 94, 0, 0x50, 0x50, 0x00, 0x62, 0, 0x6250},
      {"positive overflow", {{{HERO_X, 0x00}, {HERO_Y, 0x7C}}, 0, 0, 0}, 94, 0, 0x80, 0x80, 0x00, 0x60, FLAG_V, 0x6080},
      // Page 3's base ($62F8) plus column 8 wraps in its low byte; column $E and row $C0 cross.
      {"page 3, no carry into the high byte", {{{HERO_X, 0x85}, {HERO_X_PAGE, 3}, {HERO_Y, 0x30}}, 0, 0, 0}, 94, 0, 0x30, 0x30, 0x00, 0x62, 0, 0x6230},
      {"page 3, crossing", {{{HERO_X, 0x6D}, {HERO_X_PAGE, 3}, {HERO_Y, 0xB8}}, 0, 0, 0}, 95, 0, 0xC0, 0xC0, 0xFF, 0x62, 0, 0x63BF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = versus(cart, COLLISION_TEST, c.start);
    EXPECT_EQ(run.diff(), "");
    const Probe& p = run.native;
    EXPECT_EQ(p.cycles, 6 + c.cycles);  // the JSR, then the routine through its RTS
    EXPECT_EQ(p.after.cpu.y, c.y);
    EXPECT_EQ(p.ram(TERRAIN_PROBE), c.start.y);
    EXPECT_EQ(p.ram(TERRAIN_COLUMN_LO), c.column_lo);
    EXPECT_EQ(p.ram(TERRAIN_COLUMN_HI), c.column_hi);
    EXPECT_EQ(p.ram(TERRAIN_ROW), c.row);
    uint8_t tile = c.a;
    uint8_t flags = c.flags;
    if (c.tile) {
      auto g = cart.game();
      area::fill_tiles(*g, 1);
      tile = g->prg_ram[*c.tile - 0x6000];
      flags |= (tile & FLAG_N) | (tile == 0 ? FLAG_Z : 0);
    }
    EXPECT_EQ(nvzc(p), flags);
    EXPECT_EQ(p.after.cpu.a, tile);
    EXPECT_EQ(p.ram(TERRAIN_TILE), tile);
  }
}

// Random objects, positions and probe indexes (past the tables too, where their reads cross a
// page), over random tiles.
TEST(Sideview, CollisionTestSweepMatchesTheTwin) {
  const SyntheticCart cart = sideview_cart();
  std::mt19937 rng(2507);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  for (int round = 0; round < 400; ++round) {
    const auto x = static_cast<uint8_t>(rng() % 7);
    Start s{{{static_cast<uint16_t>(HERO_X + x), byte()},
             {static_cast<uint16_t>(HERO_X_PAGE + x), static_cast<uint8_t>(rng() % 3 ? rng() % 4 : byte())},
             {static_cast<uint16_t>(HERO_Y + x), byte()},
             {OUTSIDE_FLAGS, byte()}},
            byte(), x, static_cast<uint8_t>(rng() % 4 ? rng() % 32 : byte()), static_cast<uint8_t>((byte() & 0xC3) | 0x24)};
    SCOPED_TRACE(round);
    const auto run = qn_testkit::run_native_vs_rom(cart, COLLISION_TEST, [&](game::Game& g, bool native) {
      if (native) register_bodies(g);
      prepare(g, s, static_cast<uint32_t>(round));
    });
    ASSERT_EQ(run.diff(), "");
  }
}

// --- the family ---------------------------------------------------------------------------

constexpr uint16_t EXIT_KILL = 0xE18A;
constexpr uint16_t FALL_CHECK = 0xE19F;
constexpr uint16_t SIDE_PROBES = 0xE12C;
constexpr uint16_t START = area::START_ROUTINE;
constexpr uint16_t ITEM_ANSWER = 0x07F0;
constexpr uint16_t GO_ON_COUNT = 0x07F2;

// Tile classes in bank 0 (solid from $60, $A0, $E0 by tile group, $20 below $40) and the
// hazard routine's tile operands.
constexpr uint8_t HURT = 0x36, HIGH_1 = 0x37, HIGH_2 = 0x38, BREAKING = 0x35, EXIT_1 = 0x31, EXIT_2 = 0x32, EXIT_3 = 0x33,
                  CRUMBLE = 0x34;

SyntheticCart family_cart() {
  return qn_testkit::CartComposer(sideview_cart())
      .add("hero", rom_routines::add_hero)
      .add("hero combat", rom_routines::add_hero_combat)
      .add("enemies", rom_routines::add_enemies)
      .add("side view", rom_routines::add_sideview)
      .add("tables",
           [](SyntheticCart& cart) {
             cart.code_in_bank(0, 0x8600, {0x60, 0xA0, 0xE0});
             cart.code_in_bank(0, 0x86FF, {0x20});
             cart.code_in_bank(0, 0x851A, {EXIT_1, EXIT_2, EXIT_3, CRUMBLE, 0x00, BREAKING, HURT, HIGH_1, HIGH_2});
             cart.code(0xD8BF, {0x00, 0xFC, 0x04});
           })
      .cart();
}

void register_family(game::Game& g) {
  routines::sideview::register_traps(g);
  register_bodies(g);
  g.traps.insert({"exit_kill", routines::sideview::sv_exit_kill, 0, EXIT_KILL, 7});
  g.traps.insert({"fall_check", routines::sideview::sv_fall_check, 0, FALL_CHECK, 7});
  g.traps.insert({"side_probes", routines::sideview::sv_side_probes, 0, SIDE_PROBES, 7});
}

// Both runs of one routine from one start state; the hazard routine's and the side probes'
// twins push other return words (and the hazard routine's costs 3 or 6 cycles more, see
// rom_routines.hpp), which the comparison sets aside after checking the cycles.
// `twin_cycles`, when given, receives the twin's count.
std::string family_diff(const SyntheticCart& cart, uint16_t routine, const Start& s, uint32_t tiles = 1, uint64_t* twin_cycles = nullptr) {
  auto run = qn_testkit::run_native_vs_rom(cart, routine, [&](game::Game& g, bool native) {
    if (native) register_family(g);
    area::put_type_tables(g);
    prepare(g, s, tiles);
  });
  if (twin_cycles) *twin_cycles = run.rom.cycles;
  if (routine == 0xE079) {
    const uint64_t extra = run.rom.cycles - run.native.cycles;
    const bool breaking = run.native.ram(SOUND_STRIKE) == 2 && run.native.before.ram[SOUND_STRIKE] != 2;
    if (extra != (breaking ? rom_routines::LAVA_TWIN_BREAKING_EXTRA : rom_routines::LAVA_TWIN_EXTRA))
      return "twin cycles " + std::to_string(run.rom.cycles) + " against " + std::to_string(run.native.cycles);
    run.align_rom_cycles();
  }
  if (routine == 0xE079 || routine == SIDE_PROBES) run.forget_stale_stack();
  return run.diff();
}

TEST(Sideview, RegistersSixteenEntriesInOrder) {
  const auto entries = routines::sideview::entries();
  ASSERT_EQ(entries.size(), 16u);
  const uint16_t addrs[] = {0xC9A5, 0xCB35, 0xCC97, 0xCCB3, 0xC644, 0xCF4C, 0xCFFC, 0xD603,
                            0xD625, 0xD6C1, 0xD8C2, 0xD991, 0xDE6C, 0xE16F, 0xE1BE, 0xE079};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].addr, addrs[i]);
    EXPECT_EQ(entries[i].cycles, 0u);
    EXPECT_EQ(entries[i].bank, 7);
  }
  EXPECT_EQ(entries[0].name, "LC9A5");
  EXPECT_EQ(entries[1].name, "bank7_code17");
  EXPECT_EQ(entries[2].name, "bank7_Get_Area_Code__Enter_Code_and_Direction");
  EXPECT_EQ(entries[6].name, "bank7_take_door_exit");
  EXPECT_EQ(entries[7].name, "bank7_code22");
  EXPECT_EQ(entries[11].name, "bank7_Enemy_Routines1_Locked_Door");
  EXPECT_EQ(entries[15].name, "bank7_Related_to_Tovan_falling_in_Lava_Water");
  EXPECT_EQ(qn_testkit::registration_fault(*sideview_cart().game(), entries, routines::sideview::register_traps),
            "");
}

// Where the hazard routine's probe $1D reads its tile, for a start state.
uint16_t hazard_cell(const SyntheticCart& cart, const Start& s) {
  auto g = cart.game();
  prepare(*g, s);
  g->cpu.x = 0;
  g->cpu.y = 0x1D;
  const Probe p = qn_testkit::run_rom(*g, COLLISION_TEST);
  return static_cast<uint16_t>(p.ram(TERRAIN_COLUMN_LO) + (p.ram(TERRAIN_COLUMN_HI) << 8) + p.ram(TERRAIN_ROW));
}

// A start state whose probe $1D finds `tile`, with the hero at X $30 of page 1, Y `y`.
Start on_tile(const SyntheticCart& cart, uint8_t tile, Cells more = {}, uint8_t y = 0x60) {
  Start s{{{HERO_X, 0x30}, {HERO_X_PAGE, 1}, {HERO_Y, y}, {SOUND_STRIKE, 0}}};
  for (const auto& [a, v] : more) s.cells[a] = v;
  s.cells[hazard_cell(cart, s)] = tile;
  return s;
}

struct EdgeCase {
  const char* name;
  uint16_t routine;
  Start start;
  uint64_t cycles;  // after the calling JSR
  Cells after;
  std::optional<uint8_t> flags = std::nullopt;  // N V Z C
  std::optional<uint16_t> next = std::nullopt;
};

void check_edge_cases(const SyntheticCart& cart, const std::vector<EdgeCase>& cases) {
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    register_family(*g);
    area::put_type_tables(*g);
    prepare(*g, c.start);
    const Probe p = qn_testkit::run_call(*g, c.routine, c.next);
    EXPECT_FALSE(p.fault);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    EXPECT_EQ(p.continue_at, c.next);
    for (const auto& [a, v] : c.after) EXPECT_EQ(a >= 0x6000 ? g->prg_ram[a - 0x6000] : p.ram(a), v) << std::hex << a;
    if (c.flags) {
      EXPECT_EQ(nvzc(p), *c.flags);
    }
    EXPECT_EQ(family_diff(cart, c.routine, c.start), "");
  }
}

// The routines' edge cases with the totals their steps add up to.
TEST(Sideview, EdgeCaseTotals) {
  const SyntheticCart cart = family_cart();
  const Cells busy = {{BLOCK_STATE, 1}, {BLOCK_STATE + 1, 2}, {BLOCK_STATE + 2, 3}, {BLOCK_STATE + 3, 4}, {BLOCK_STATE + 4, 5}};
  const Cells all_slots = {{ENEMY_SLOT_STATE, 1}, {ENEMY_SLOT_STATE + 1, 1}, {ENEMY_SLOT_STATE + 2, 2}, {ENEMY_SLOT_STATE + 3, 1}, {ENEMY_SLOT_STATE + 4, 3}, {ENEMY_SLOT_STATE + 5, 1}};
  // Probes that find nothing solid: the hero high above page 4 of the area.
  const Cells nowhere = {{HERO_X, 0x10}, {HERO_X_PAGE, 7}};
  std::vector<EdgeCase> cases = {
      // Outside the area the tile is $40, which its class calls open: each probe costs
      // 9 + 43 + 6 + 31, then the count.
      {"probe once", 0xE1BE, {with(nowhere, {{PROBE_NEXT, 4}, {PROBE_LEFT, 0}})}, 89 + 21, {{PROBE_NEXT, 3}, {PROBE_LEFT, 0xFF}}, FLAG_N},
      {"probe twice", 0xE1BE, {with(nowhere, {{PROBE_NEXT, 4}, {PROBE_LEFT, 1}})}, 89 + 16 + 89 + 21, {{PROBE_NEXT, 2}, {PROBE_LEFT, 0xFF}}, FLAG_N},
      // Probe 0 from X $40, Y $10 reads $6014; tile $FF is solid: probe 0's contact bit.
      {"probe, solid", 0xE1BE, {{{HERO_X, 0x40}, {HERO_Y, 0x10}, {PROBE_NEXT, 0}, {HERO_FLAGS, 0x40}, {0x6014, 0xFF}}}, 9 + 94 + 6 + 31 + 23,
       {{HERO_FLAGS, 0x41}}},
      {"fall, Y high byte 1", FALL_CHECK, {{{HERO_Y_HI, 1}, {HERO_VSTATE, 0}}}, 6 + 14, {{GAME_MODE, 0}}, FLAG_N},
      {"fall, Y high byte 2", FALL_CHECK, {{{HERO_Y_HI, 2}, {HERO_VSTATE, 0}, {GAME_MODE, 0x0B}}}, 6 + 7 + 14 + 88, {{GAME_MODE, 0x0C}, {READY_FLAG, 1}}},
      {"fall from the air below the area", FALL_CHECK, {{{HERO_VSTATE, 3}, {HERO_Y, 0xE4}, {GAME_MODE, 0x0B}}}, 13 + 14 + 88, {{GAME_MODE, 0x0C}, {HERO_VSTATE, 0}}},
      {"fall from the air, above", FALL_CHECK, {{{HERO_VSTATE, 3}, {HERO_Y, 0xE3}}}, 12 + 14, {{HERO_VSTATE, 3}}},
      {"exit, all free", EXIT_KILL, {{{CURRENT_OBJECT, 2}}}, 88, {{READY_FLAG, 1}}},
      // Occupied slots end at state 1; slot 2's entry loses its spawned bit.
      {"exit, all occupied", EXIT_KILL,
       {with(all_slots, {{ENEMY_TABLE_INDEX, 0x80}, {ENEMY_TABLE_INDEX + 1, 0x80}, {ENEMY_TABLE_INDEX + 2, 3}, {ENEMY_TABLE_INDEX + 3, 0xFF},
                         {ENEMY_TABLE_INDEX + 4, 0x90}, {ENEMY_TABLE_INDEX + 5, 0x81}, {AREA_TABLE_PTR, 0x00}, {AREA_TABLE_PTR + 1, 0x64}, {0x6403, 0x85}})},
       // Per slot the call, the table entry (19, or 31 with the entry), the INC and the loop.
       8 + 6 * 18 + 5 * 19 + 31 + 5 * 5 + 13, {{0xB6, 1}, {0xB7, 1}, {0xB8, 1}, {0xB9, 1}, {0xBA, 1}, {0xBB, 1}, {0x6403, 0x05}}},
      {"scroll gate, still", 0xE16F, {{{HERO_VSTATE, 0}, {HERO_Y_HI, 0}}, 0x01}, 7 + 6 + 14, {}},
      {"scroll gate, right", 0xE16F, {{{HERO_X_PAGE, 2}, {HERO_X_SPEED, 9}, {ENCOUNTER_KIND, 1}, {ENCOUNTER_TYPE, 1}}, 0x04}, 13 + 22 + 88,
       {{HERO_X_PAGE, 3}, {HERO_X_SPEED, 0}, {GAME_MODE, 0x10}, {ENCOUNTER_KIND, 0}, {ENCOUNTER_TYPE, 0}}},
      {"scroll gate, left", 0xE16F, {{{HERO_X_PAGE, 2}}, 0x02}, 9 + 22 + 88, {{HERO_X_PAGE, 2}, {GAME_MODE, 0x10}}},
      {"empty enemy table", 0xD625, {{{AREA_TABLE_PTR, 0x00}, {AREA_TABLE_PTR + 1, 0x64}, {0x6400, 1}}}, 19 + 18, {}, FLAG_Z | FLAG_C},
      {"item spawn, all busy", 0xC9A5, {with(all_slots, {{ITEM_ANSWER, 0}, {ITEM_PAGE, 2}})}, 69 + 19 + 6 + 4 + 14, {{ENEMY_X_PAGE, 2}, {CURRENT_OBJECT, 0}}},
      {"item spawn into slot 0", 0xC9A5,
       {with(all_slots, {{ENEMY_SLOT_STATE, 0}, {ITEM_ANSWER, 7}, {ITEM_PAGE, 2}, {ITEM_POSITION, 0xE5}, {ITEM_INDEX, 3}, {ITEM_TABLE_PTR, 0xFE}, {ITEM_TABLE_PTR + 1, 0x64},
                         {0x6501, 0x9C}, {ENEMY_TABLE_INDEX, 0x06}})},
       64 + 19 + 6 + 4 + 7 + 81 + 1,
       {{ENEMY_X, 0x53}, {ENEMY_Y, 0x00}, {ENEMY_CODE, 0x9C}, {ENEMY_TABLE_INDEX, 0x83}, {ENEMY_TYPE, 1}, {ENEMY_SLOT_STATE, 1}, {CURRENT_OBJECT, 0}},
       FLAG_N | FLAG_C},
      {"spawn gate, blocked", 0xD603, {{{ENCOUNTER_KIND, 0x80}}}, 13, {}, FLAG_N},
      {"spawn gate, at page 2, other edge", 0xD603, {{{SPAWN_PAGE, 2}, {SPAWN_PAGE_LIMIT, 2}, {SPAWN_EDGE_BITS, 0}}}, 41, {}, FLAG_C},
      {"spawn gate, beyond, edge 1", 0xD603, {{{SPAWN_PAGE, 3}, {SPAWN_PAGE_LIMIT, 2}, {SPAWN_EDGE_BITS, 3}}}, 40, {}, FLAG_N},
      // The hazard routine with the hero outside the area, where every probe finds tile $40 and
      // costs 89, and the two calls probe twice each: bank bytes make $40 the tile that counts.
      {"hazard, hurt", 0xE079, {{{HERO_X, 0x10}, {HERO_X_PAGE, 7}, {HERO_CONDITION, 0xFF}}, 0, 0, 0, 0x24, {{0x8520, 0x40}}},
       28 + 215 + 29 + 215 + 8 + 43 + 9 + 28, {{HIT_TIMER, 0x10}, {SOUND_HERO_HURT, 1}, {HERO_CONDITION, 0}, {HAZARD_TILE, 0x40}}, FLAG_Z | FLAG_C},
      // All five block slots busy: slot 0 takes the block; then the side probes, one probe each.
      {"hazard, breaking with every slot busy", 0xE079,
       {with(busy, {{HERO_X, 0x10}, {HERO_X_PAGE, 7}, {TERRAIN_COLUMN_HI, 0x65}, {TERRAIN_ROW, 0}, {PROBE_STEP, 2}, {SOUND_STRIKE, 0}}), 0, 0, 0, 0x24,
        {{0x851F, 0x40}}},
       28 + 215 + 29 + 215 + 8 + 43 + 9 + 7 + 13 + 7 + 75 + 32 + 52 + (27 + 110 + 25 + 110 + 14),
       {{0x65A4, 0x8F}, {BLOCK_STATE, 0x81}, {BLOCK_ROW, 0}, {BLOCK_ADDR_LO, 0xA4}, {BLOCK_ADDR_HI, 0x65}, {BLOCK_Y, 0x20}, {BLOCK_X, 0x10}, {BLOCK_PAGE, 7},
        {SOUND_STRIKE, 2}, {0x041E, 5}}},
  };
  check_edge_cases(cart, cases);
}

// The widening, as the spawn's search columns in RAM $00/$01 over an empty table. The call
// comes straight from a handler-style stack: the return word is whatever the test puts there.
TEST(Sideview, SpawnWideningTable) {
  const SyntheticCart cart = family_cart();
  struct Row {
    uint8_t margin;
    uint8_t edge;
    uint8_t page, column;   // RAM $0732+X, $0734+X
    uint8_t want_page, want_column;
    uint16_t caller = 0xC123;
  };
  const Row rows[] = {
      {0, 0, 1, 3, 1, 3},       {0, 1, 1, 3, 1, 3},      {72, 0, 1, 3, 1, 3},       {72, 1, 1, 3, 1, 3},
      {73, 0, 1, 3, 1, 2},      {73, 1, 1, 3, 1, 3},     {88, 0, 1, 3, 1, 2},       {88, 1, 1, 3, 1, 4},
      {160, 0, 1, 3, 0, 13},    {160, 1, 1, 3, 1, 9},    {160, 1, 1, 14, 2, 4},
      // The page is signed: page $FF, column 3, plus six columns is still page $FF.
      {160, 1, 0xFF, 3, 0xFF, 9},
      // Left of page 0 is page $FF.
      {160, 0, 0, 3, 0xFF, 13},
      // Edge 2 and the unwidened caller keep the pair.
      {160, 2, 1, 3, 1, 3},     {160, 0, 1, 3, 1, 3, 0xD134},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.margin) + " edge " + std::to_string(r.edge) + " caller " + std::to_string(r.caller));
    auto g = cart.game();
    g->wide->wide_on = true;
    g->wide->margin_px = r.margin;
    set(*g, {{static_cast<uint16_t>(SPAWN_PAGE + r.edge), r.page}, {static_cast<uint16_t>(SPAWN_COLUMN + r.edge), r.column},
             {AREA_TABLE_PTR, 0x00}, {AREA_TABLE_PTR + 1, 0x64}, {0x6400, 1}});
    g->cpu.x = r.edge;
    // The return word on top of the stack wraps within page 1.
    g->cpu.sp = 0xFE;
    g->ram[0x01FF] = static_cast<uint8_t>(r.caller);
    g->ram[STACK_PAGE] = static_cast<uint8_t>(r.caller >> 8);
    routines::sideview::sv_enemy_spawn(*g);
    EXPECT_EQ(g->ram[SPAWN_SEARCH_PAGE], r.want_page);
    EXPECT_EQ(g->ram[SPAWN_SEARCH_COLUMN], r.want_column);
  }
  // Page $FF matches no entry: with a margin of 160 nothing spawns at the left of page 0, though
  // an entry sits at page 3, column 13 (what the bits of $FF would give).
  auto g = cart.game();
  routines::sideview::register_traps(*g);
  g->wide->wide_on = true;
  g->wide->margin_px = 160;
  area::put_enemy_table(*g, 0x6400, {{false, 2, 13, 3, 5}, {false, 2, 13, 0, 5}});
  set(*g, {{SPAWN_PAGE, 0}, {SPAWN_COLUMN, 3}});
  g->cpu.x = 0;
  const Probe p = qn_testkit::run_call(*g, 0xD625);
  EXPECT_EQ(p.ram(ENEMY_SLOT_STATE), 0);
  EXPECT_EQ(p.ram(0x6401) & 0x80, 0);
  EXPECT_EQ(p.cycles, 6u + 19 + 2 * 38 + 18);
}

// Spawning: an entry already spawned ends the search; the first free match spawns with its
// row's height, column, type, hit points and start routine; widescreen off spawns at the pair.
TEST(Sideview, SpawnSearch) {
  const SyntheticCart cart = family_cart();
  const auto run = [&](const std::vector<area::Entry>& entries, uint8_t slot, uint16_t at = 0x6400) {
    auto g = cart.game();
    routines::sideview::register_traps(*g);
    area::put_type_tables(*g);
    area::put_enemy_table(*g, at, entries);
    set(*g, {{SPAWN_PAGE + 1, 2}, {SPAWN_COLUMN + 1, 6}, {CURRENT_OBJECT, slot}, {HERO_X, 0x10}, {HERO_X_PAGE, 3}});
    g->cpu.x = 1;
    const Probe p = qn_testkit::run_call(*g, 0xD625, START);
    return std::make_pair(std::move(g), p);
  };
  {
    // Entry 2 is at the column but spawned: entry 3, which would match too, is never looked at.
    const auto [g, p] = run({{false, 1, 6, 1, 4}, {true, 1, 6, 2, 4}, {false, 1, 6, 2, 9}}, 3);
    EXPECT_EQ(p.continue_at, std::nullopt);
    EXPECT_EQ(p.cycles, 6u + 19 + 38 + 65);
    EXPECT_EQ(p.ram(ENEMY_SLOT_STATE + 3), 0);
  }
  {
    // The last type of the tables, with bit 5 of the type field set.
    const auto [g, p] = run({{false, 1, 6, 1, 4}, {false, 6, 6, 2, 0x23}}, 3);
    EXPECT_EQ(p.continue_at, START);
    EXPECT_EQ(p.ram(ENEMY_SLOT_STATE + 3), 1);
    EXPECT_EQ(p.ram(ENEMY_TYPE + 3), 0x23);
    EXPECT_EQ(p.ram(ENEMY_HP + 3), 0x33);
    EXPECT_EQ(p.ram(ENEMY_Y + 3), 0xB0);  // row 6
    EXPECT_EQ(p.ram(ENEMY_X + 3), 0x60);
    EXPECT_EQ(p.ram(ENEMY_X_PAGE + 3), 2);
    EXPECT_EQ(p.ram(ENEMY_TABLE_INDEX + 3), 3);
    EXPECT_EQ(p.ram(SPAWN_INDEX), 3);
    EXPECT_EQ(g->prg_ram[0x403], 0x80 | 0x66);
    // Hero to the right: facing 1, the first start speed.
    EXPECT_EQ(p.ram(ENEMY_FACING + 3), 1);
    EXPECT_EQ(p.ram(ENEMY_X_SPEED + 3), 0x0C);
    // Row 6 reads the start height across the page: one cycle more.
    EXPECT_EQ(p.cycles, 6u + 19 + 38 + 11 + 20 + 17 + 12 + 94 + 1 + 51 + 89);
  }
  // Every type of the tables starts with its own hit points and start routine: the two tables
  // share no cell.
  for (uint8_t t = 0; t < area::TYPE_COUNT; ++t) {
    const auto [g, p] = run({{false, 1, 6, 2, t}}, 0);
    EXPECT_EQ(p.continue_at, START) << int(t);
    EXPECT_EQ(p.ram(ENEMY_HP), t + 0x10) << int(t);
  }
}

// The removal keeps types 0, 1, 2 and $13, and otherwise keeps an enemy within $160 of the
// two scroll positions: with them at $0280 and $0380, from $0120 up to $04DF.
TEST(Sideview, DespawnWindow) {
  const SyntheticCart cart = family_cart();
  struct Row {
    uint8_t type;
    uint16_t position;
    bool kept;
    uint64_t cycles;
  };
  const Row rows[] = {
      {0, 0x0000, true, 19},       {1, 0x0000, true, 19},      {2, 0x7000, true, 19},      {0x13, 0x0000, true, 15},
      {3, 0x011F, false, 90 + 31}, {3, 0x0120, true, 116},     {0x40, 0x04DF, true, 116},  {0x40, 0x04E0, false, 109 + 43},
      {0x12, 0x0000, false, 90 + 31}, {0x14, 0xFF00, false, 90 + 31},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " at " + std::to_string(r.position));
    Start s{{{ENEMY_TYPE + 2, r.type}, {ENEMY_X_PAGE + 2, static_cast<uint8_t>(r.position >> 8)}, {ENEMY_X + 2, static_cast<uint8_t>(r.position)},
             {ENEMY_SLOT_STATE + 2, 1}, {CAMERA_X_PAGE, 2}, {CAMERA_X, 0x80}, {SCROLL_B_PAGE, 3}, {SCROLL_B_X, 0x80},
             // Only the right bound's removal finds a table entry: 12 more cycles.
             {ENEMY_TABLE_INDEX + 2, static_cast<uint8_t>(r.position == 0x04E0 ? 3 : 0x80)}, {AREA_TABLE_PTR, 0}, {AREA_TABLE_PTR + 1, 0x64},
             {0x6403, 0x99}},
            0, 2};
    auto g = cart.game();
    register_family(*g);
    prepare(*g, s);
    const Probe p = qn_testkit::run_call(*g, 0xDE6C);
    EXPECT_EQ(p.ram(ENEMY_SLOT_STATE + 2), r.kept ? 1 : 0);
    EXPECT_EQ(p.cycles, 6 + r.cycles);
    EXPECT_EQ(family_diff(cart, 0xDE6C, s), "");
  }
}

// The tile class comes from the bank mapped at $8000: another bank's routine runs as ROM code at
// its own cost, and patched operands take effect at the next call, in port and twin alike.
TEST(Sideview, BankBytesAreReadAtEveryCall) {
  SyntheticCart cart = family_cart();
  cart.prg_banks(8);
  cart.code_in_bank(1, 0x850C, {0xAD, 0x02, 0x20, 0x18, 0x60});  // LDA $2002; CLC; RTS
  cart.code_in_bank(0, 0x8603, {0x20});
  const Start probe{{{HERO_X, 0x10}, {HERO_X_PAGE, 7}, {PROBE_NEXT, 4}, {PROBE_LEFT, 0}}};
  const auto cycles = [&](const std::function<void(game::Game&)>& change, uint16_t routine, const Start& s) {
    auto g = cart.game();
    register_family(*g);
    prepare(*g, s);
    change(*g);
    const uint64_t native = qn_testkit::run_call(*g, routine).cycles;
    auto run = qn_testkit::run_native_vs_rom(cart, routine, [&](game::Game& game, bool native_run) {
      if (native_run) register_family(game);
      prepare(game, s);
      change(game);
    });
    // The other bank's routine reads the picture unit at the cycle its JSR reaches it: in the
    // port's run the calling JSR's own 6 cycles are counted after the routine (and the hazard
    // routine's twin starts with a JMP).
    const uint64_t offset = routine == 0xE079 ? 6 + rom_routines::LAVA_TWIN_EXTRA : 6;
    EXPECT_EQ(run.native.accesses.size(), run.rom.accesses.size());
    for (size_t i = 0; i < std::min(run.native.accesses.size(), run.rom.accesses.size()); ++i)
      EXPECT_EQ(run.native.accesses[i].cycle + offset, run.rom.accesses[i].cycle);
    if (routine == 0xE079 || routine == SIDE_PROBES) {
      run.align_rom_cycles();
      run.forget_stale_stack();
    }
    EXPECT_EQ(run.diff(), "");
    return native;
  };
  const auto bank0 = [](game::Game&) {};
  const auto bank1 = [](game::Game& g) {
    g.mmc1.prg = 1;
    g.sync_prg_map();
  };
  const auto patch = [](uint16_t addr, uint8_t v) {
    return [=](game::Game& g) { g.prg_rom[g.prg_window[0] + (addr - 0x8000)] = v; };
  };
  // Outside the area the tile is $40: open by bank 0's class ($60 and up), 31 cycles.
  EXPECT_EQ(cycles(bank0, 0xE1BE, probe), 6u + 9 + 43 + 6 + 31 + 21);
  EXPECT_EQ(cycles(bank1, 0xE1BE, probe), 6u + 9 + 43 + 6 + 12 + 21);
  const Start sides{{{HERO_X, 0x10}, {HERO_X_PAGE, 7}, {PROBE_STEP, 2}, {HERO_CONDITION, 0}}};
  const Start hazard{{{HERO_X, 0x10}, {HERO_X_PAGE, 7}, {HERO_CONDITION, 0}, {HERO_POSE_INDEX, 1}}, 0, 0, 0, 0x24, {{0x851D, 0x40}}};
  EXPECT_EQ(cycles(bank1, SIDE_PROBES, sides), 6u + 27 + 9 + 43 + 6 + 12 + 21 + 25 + 9 + 43 + 6 + 12 + 21 + 14);
  const uint64_t twice = 9 + 43 + 6 + 12 + 16 + 9 + 43 + 6 + 12 + 21;
  EXPECT_GT(cycles(bank1, 0xE079, hazard), 6u + 28 + twice + 29 + twice);
  // The class table moved to $8603, where $40 is solid: the contact path.
  EXPECT_EQ(cycles(patch(0x8517, 0x03), 0xE1BE, probe), 6u + 9 + 43 + 6 + 31 + 23);
  // A class routine that keeps resetting the count would probe for ever: the port stops after
  // 256 rounds with a budget fault at the loop.
  {
    SyntheticCart looping = cart;
    looping.code_in_bank(2, 0x850C, {0xA9, 0x01, 0x85, 0x01, 0x18, 0x60});  // LDA #1; STA $01; CLC; RTS
    auto g = looping.game();
    register_family(*g);
    prepare(*g, probe);
    g->mmc1.prg = 2;
    g->sync_prg_map();
    const Probe p = qn_testkit::run_call(*g, 0xE1BE);
    ASSERT_TRUE(p.fault);
    EXPECT_EQ(*p.fault, cpu::ExecError::budget_exhausted(0xE1BE));
    EXPECT_EQ(p.ram(PROBE_NEXT), 4);  // 256 rounds: the index has come round again
  }
  // The hazard routine, outside the area: hurt when $8520 is $40.
  const Start outside{{{HERO_X, 0x10}, {HERO_X_PAGE, 7}, {HERO_CONDITION, 0}}};
  const uint64_t probes = 89 + 16 + 89 + 21;
  EXPECT_EQ(cycles(patch(0x8520, 0x40), 0xE079, outside), 6u + 28 + probes + 29 + probes + 8 + 43 + 9 + 28);
}


// Each routine's paths against its twin.
TEST(Sideview, EveryPathMatchesItsTwin) {
  const SyntheticCart cart = family_cart();
  const Cells all_slots = {{ENEMY_SLOT_STATE, 1}, {ENEMY_SLOT_STATE + 1, 1}, {ENEMY_SLOT_STATE + 2, 2}, {ENEMY_SLOT_STATE + 3, 1}, {ENEMY_SLOT_STATE + 4, 3}, {ENEMY_SLOT_STATE + 5, 1}};
  const Cells table_at_64f8 = {{AREA_TABLE_PTR, 0xF8}, {AREA_TABLE_PTR + 1, 0x64}};
  const Cells up = {{PAD1_HELD, 0x08}};
  struct Row {
    const char* name;
    uint16_t routine;
    Start start;
  };
  std::vector<Row> rows = {
      {"item, slot 5", 0xC9A5, {{{ITEM_ANSWER, 3}, {ITEM_POSITION, 0x47}, {ITEM_TABLE_PTR, 0x10}, {ITEM_TABLE_PTR + 1, 0x64}}}},
      {"item, slot 2, none", 0xC9A5, {with(all_slots, {{ENEMY_SLOT_STATE + 2, 0}, {ITEM_ANSWER, 0}})}},
      {"item, slot 0", 0xC9A5, {with(all_slots, {{ENEMY_SLOT_STATE, 0}, {ITEM_ANSWER, 0x80}, {ITEM_POSITION, 0x0F}, {ENEMY_TABLE_INDEX, 0xFF}})}},
      {"gate, blocked", 0xD603, {{{ENCOUNTER_KIND, 1}}}},
      {"gate, below the limit", 0xD603, {{{SPAWN_PAGE, 1}, {SPAWN_PAGE_LIMIT, 2}, {SPAWN_EDGE_BITS, 0xFF}}}},
      {"gate, page 2, edge 0", 0xD603, {{{SPAWN_PAGE, 2}, {SPAWN_PAGE_LIMIT, 1}, {SPAWN_EDGE_BITS, 2}}}},
      {"gate, page 2, edge 1", 0xD603, {{{SPAWN_PAGE, 2}, {SPAWN_PAGE_LIMIT, 2}, {SPAWN_EDGE_BITS, 1}}}},
      {"gate, other page, edge 1", 0xD603, {{{SPAWN_PAGE, 5}, {SPAWN_PAGE_LIMIT, 2}, {SPAWN_EDGE_BITS, 0}}}},
      {"gate, other page, no edge", 0xD603, {{{SPAWN_PAGE, 5}, {SPAWN_PAGE_LIMIT, 5}, {SPAWN_EDGE_BITS, 9}}}},
      {"contact gate", 0xD6C1, {{{ENEMY_FLAGS + 2, 0x10}, {ENEMY_TYPE + 2, 3}}, 0, 2}},
      {"contact gate, none", 0xD6C1, {{{ENEMY_FLAGS + 2, 0xEF}}, 0, 2}},
      {"door, opening", 0xD991, {{{ENEMY_CODE + 1, 4}}, 0, 1}},
      {"door, opened", 0xD991, {{{ENEMY_CODE + 1, 0x11}, {ENEMY_X + 1, 0x44}, {ENEMY_X_PAGE + 1, 2}, {ENEMY_SLOT_STATE + 1, 1}}, 0, 1}},
      {"door, untouched", 0xD991, {{{ENEMY_FLAGS + 1, 0xEF}}, 0, 1}},
      {"door, touched in the air, free", 0xD991, {{{ENEMY_FLAGS + 1, 0x10}, {HERO_VSTATE, 2}, {DOOR_KEY_FREE, 1}, {CURRENT_OBJECT, 1}}, 0, 1, 0, 0x25}},
      {"door, touched, no key", 0xD991, {{{ENEMY_FLAGS + 1, 0x10}, {HERO_X, 0x80}, {ENEMY_X + 1, 0x20}}, 0, 1}},
      {"door, touched, a key", 0xD991,
       {{{ENEMY_FLAGS + 1, 0x10}, {KEYS, 2}, {ENEMY_CODE + 1, 0}, {CURRENT_OBJECT, 1}, {ENEMY_X_PAGE + 1, 3}, {HERO_X_SPEED, 5}, {HERO_Y_SPEED, 6}}, 0, 1}},
      {"removal, right of the window", 0xDE6C,
       {with(table_at_64f8, {{ENEMY_TYPE + 4, 9}, {ENEMY_X_PAGE + 4, 9}, {ENEMY_TABLE_INDEX + 4, 0x09}, {ENEMY_SLOT_STATE + 4, 1}, {0x6501, 0xC2}}), 0, 4}},
      // $9F + $60 is $FF: no carry into the right bound's page.
      {"removal, right bound $FF", 0xDE6C, {{{ENEMY_TYPE + 3, 9}, {ENEMY_X_PAGE + 3, 3}, {ENEMY_X + 3, 0xFF}, {SCROLL_B_PAGE, 1}, {SCROLL_B_X, 0x9F}}, 0, 3}},
      {"removal, camera at page 0", 0xDE6C, {{{ENEMY_TYPE + 1, 9}, {ENEMY_X_PAGE + 1, 0xFF}, {ENEMY_X + 1, 0xF0}, {CAMERA_X, 0x20}, {SCROLL_B_X, 0xB0}}, 0, 1}},
      {"scroll gate, both ways", 0xE16F, {{{HERO_X_PAGE, 0xFF}}, 0x06}},
      {"probe, bank routine", 0xE1BE, {{{PROBE_NEXT, 0x1F}, {PROBE_LEFT, 3}, {HERO_X, 0xC0}, {HERO_X_PAGE, 2}, {HERO_Y, 0x30}}}},
      {"side probes, no hit", SIDE_PROBES, {{{PROBE_STEP, 1}, {HERO_VSTATE, 0xFE}, {HERO_CONDITION, 0}}}},
      {"side probes, 0503", SIDE_PROBES, {{{PROBE_STEP, 2}, {HERO_CONDITION, 1}, {PLACE_TIMER, 0x80}, {HERO_Y_HI, 2}}}},
      {"side probes, scroll", SIDE_PROBES, {{{PROBE_STEP, 2}, {HERO_CONDITION, 1}, {HERO_INPUT, 0x04}}}},
      {"side probes, still", SIDE_PROBES, {{{PROBE_STEP, 2}, {HERO_CONDITION, 1}, {HERO_INPUT, 0xF9}}}},
      {"side probes, 0728, nothing", SIDE_PROBES, {{{PROBE_STEP, 2}, {HERO_CONDITION, 1}, {BOSS_PRESENT, 1}, {HERO_INPUT, 0xF6}}}},
      {"side probes, 0728, same way", SIDE_PROBES, {{{PROBE_STEP, 2}, {HERO_CONDITION, 1}, {BOSS_PRESENT, 1}, {HERO_INPUT, 0x08}, {HERO_FLAGS, 0x80}}}},
      {"side probes, 0728, other way", SIDE_PROBES, {{{PROBE_STEP, 2}, {HERO_CONDITION, 1}, {BOSS_PRESENT, 1}, {HERO_INPUT, 0x01}}}},
      {"hazard, hurt", 0xE079, on_tile(cart, HURT)},
      {"hazard, high and up", 0xE079, on_tile(cart, HIGH_1, {}, 0xA5)},
      {"hazard, high 2 and up", 0xE079, on_tile(cart, HIGH_2, {}, 0xC0)},
      {"hazard, high, low", 0xE079, on_tile(cart, HIGH_2, {}, 0xA4)},
      {"hazard, breaking", 0xE079, on_tile(cart, BREAKING, {{0x041E, 1}, {0x041D, 1}})},
      // The block's column from X $F0 + $0F stays in the hero's page.
      {"hazard, breaking at the page's end", 0xE079, on_tile(cart, BREAKING, {{HERO_X, 0xF0}})},
      {"hazard, breaking into slot 0", 0xE079, on_tile(cart, BREAKING, {{0x041E, 1}, {0x041D, 1}, {0x041C, 1}, {0x041B, 0x80}})},
      {"hazard, exit tile, no up", 0xE079, on_tile(cart, EXIT_1)},
      {"hazard, exit tile 2, held", 0xE079, on_tile(cart, EXIT_2, with(up, {{AIRBORNE, 1}}))},
      {"hazard, exit tile 3, leaves", 0xE079, on_tile(cart, EXIT_3, with(up, {{GAME_MODE, 0x0B}}))},
      {"hazard, crumbling, crouched", 0xE079, on_tile(cart, CRUMBLE, {{HERO_POSE_INDEX, 3}})},
      {"hazard, crumbling", 0xE079, on_tile(cart, CRUMBLE)},
      {"hazard, nothing", 0xE079, on_tile(cart, 0x00)},
  };
  // Spawning from a table that crosses a page, every way an entry can be passed over.
  const std::vector<area::Entry> entries = {{false, 0, 6, 1, 1}, {false, 0, 5, 2, 1}, {true, 3, 6, 2, 2}};
  for (const bool spawned : {true, false}) {
    Start s{{{SPAWN_PAGE + 1, 2}, {SPAWN_COLUMN + 1, 6}, {CURRENT_OBJECT, 4}, {HERO_X, 0xF0}}, 0, 1};
    auto g = cart.game();
    area::put_enemy_table(*g, 0x64FA, entries);
    for (uint16_t a = 0x64FA; a < 0x6501; ++a) s.cells[a] = g->prg_ram[a - 0x6000];
    if (!spawned) s.cells[0x64FF] &= 0x7F;
    s.cells[AREA_TABLE_PTR] = 0xFA;
    s.cells[AREA_TABLE_PTR + 1] = 0x64;
    rows.push_back({spawned ? "spawn, already spawned" : "spawn, across a page", 0xD625, s});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(family_diff(cart, r.routine, r.start), "");
  }
}

// Every indexed read of the family that costs a cycle more across a page, each from two start
// states on one path: the read within its base's page, and the read across it (the table placed
// past a page's end, or the index carried past it). Each state is checked against the twin, and
// the twin's counts of the two differ by the reads that cross, so the row holds the crossing it
// names. Where the index also moves other reads, both states carry them across or neither does.
// The start speed's read ($D5F9 + facing - 1) never leaves its page, so it has no row.
TEST(Sideview, EveryIndexedReadAcrossAPageAndWithin) {
  const SyntheticCart cart = family_cart();
  struct Row {
    const char* name;
    uint16_t routine;
    Start within, across;
    uint64_t crossings = 1;
  };
  // The probe from hero X $40, Y $10 of page 0: probe 0 reads tile $6014.
  const Cells probe_0 = {{HERO_X, 0x40}, {HERO_X_PAGE, 0}, {HERO_Y, 0x10}, {PROBE_NEXT, 0}, {PROBE_LEFT, 0}, {HERO_FLAGS, 0x40}};
  // Probe n with offsets X 0 and Y 4 written at $EAA0 + n and $EAC0 + n (past the tables the
  // area puts there) and contact bits $20 at $E04E + n: it reads tile $6014 too.
  const auto probe = [&](uint8_t n) {
    return Start{with(probe_0, {{PROBE_NEXT, n}, {0x6014, 0xFF}}), 0, 0, 0, 0x24,
                 {{static_cast<uint16_t>(0xEAA0 + n), 0x00}, {static_cast<uint16_t>(0xEAC0 + n), 0x04}, {static_cast<uint16_t>(0xE04E + n), 0x20}}};
  };
  // The terrain test of probe n for the hero at X $40, Y $10, with the offsets of probe 8 ($2B and
  // $40) written at $EAA0 + n and $EAC0 + n.
  const auto terrain = [&](uint8_t n) {
    return Start{{{HERO_X, 0x40}, {HERO_X_PAGE, 0}, {HERO_Y, 0x10}}, 0, 0, n, 0x24,
                 {{static_cast<uint16_t>(0xEAA0 + n), 0x2B}, {static_cast<uint16_t>(0xEAC0 + n), 0x40}}};
  };
  // The spawn at the right edge (page 2, column 6) from an enemy table at `at`.
  const auto spawn = [&](uint16_t at, const area::Entry& entry) {
    auto g = cart.game();
    area::put_enemy_table(*g, at, {entry});
    Start s{{{SPAWN_PAGE + 1, 2}, {SPAWN_COLUMN + 1, 6}, {CURRENT_OBJECT, 4}, {HERO_X, 0xF0}}, 0, 1};
    for (uint16_t a = at; a < at + 3; ++a) s.cells[a] = g->prg_ram[a - 0x6000];
    s.cells[AREA_TABLE_PTR] = static_cast<uint8_t>(at);
    s.cells[AREA_TABLE_PTR + 1] = static_cast<uint8_t>(at >> 8);
    return s;
  };
  // The item spawn into slot 0 from the item table at $64FE, its entry `index`.
  const auto item = [&](uint8_t index) {
    return Start{{{ENEMY_SLOT_STATE + 1, 1}, {ENEMY_SLOT_STATE + 2, 1}, {ENEMY_SLOT_STATE + 3, 1}, {ENEMY_SLOT_STATE + 4, 1},
                  {ENEMY_SLOT_STATE + 5, 1}, {ITEM_ANSWER, 7}, {ITEM_PAGE, 2}, {ITEM_POSITION, 0xE5}, {ITEM_INDEX, index},
                  {ITEM_TABLE_PTR, 0xFE}, {ITEM_TABLE_PTR + 1, 0x64}, {static_cast<uint16_t>(0x64FE + index), 0x9C}}};
  };
  // Slot 4's enemy, far right of the window, removed: its entry `index` of the table at $64F8.
  const auto removal = [&](uint8_t index) {
    return Start{{{ENEMY_TYPE + 4, 9}, {ENEMY_X_PAGE + 4, 9}, {ENEMY_SLOT_STATE + 4, 1}, {ENEMY_TABLE_INDEX + 4, index},
                  {AREA_TABLE_PTR, 0xF8}, {AREA_TABLE_PTR + 1, 0x64}, {static_cast<uint16_t>(0x64F8 + index), 0xC2}},
                 0, 4};
  };
  // Leaving the area with slot 5 occupied: its entry `index` of the table at $64F8 loses bit 7.
  const auto leaving = [&](uint8_t index) {
    return Start{{{ENEMY_SLOT_STATE + 5, 1}, {ENEMY_TABLE_INDEX + 5, index}, {AREA_TABLE_PTR, 0xF8}, {AREA_TABLE_PTR + 1, 0x64},
                  {static_cast<uint16_t>(0x64F8 + index), 0xC2}}};
  };
  const Row rows[] = {
      // The class table from the operand at $8517: $8600 + 2 against $86FE + 2 for tile $FF (solid),
      // $8600 + $FF against $8601 + $FF for tile $10 (open).
      {"tile class, index 2", 0xE1BE, {with(probe_0, {{0x6014, 0xFF}})},
       {with(probe_0, {{0x6014, 0xFF}}), 0, 0, 0, 0x24, {{0x8517, 0xFE}, {0x8700, 0xE0}}}},
      {"tile class, index $FF", 0xE1BE, {with(probe_0, {{0x6014, 0x10}})},
       {with(probe_0, {{0x6014, 0x10}}), 0, 0, 0, 0x24, {{0x8517, 0x01}, {0x8700, 0x20}}}},
      // Probe $08 reads both offset tables within their page; $48 the Y offset at $EB08; $68 both.
      {"terrain, Y offset", COLLISION_TEST, terrain(0x08), terrain(0x48)},
      {"terrain, X offset", COLLISION_TEST, terrain(0x48), terrain(0x68)},
      // Column 7, row $C0: page 2's $6207 + $C0 against page 3's $62FF + $C0.
      {"terrain, the tile", COLLISION_TEST, {{{HERO_X, 0x6D}, {HERO_X_PAGE, 2}, {HERO_Y, 0xB8}}}, {{{HERO_X, 0x6D}, {HERO_X_PAGE, 3}, {HERO_Y, 0xB8}}}},
      // Probes $A0 and $B2 both read their offsets across; the contact bits at $E0EE and $E100.
      {"probe, contact bits", 0xE1BE, probe(0xA0), probe(0xB2)},
      // An entry at another page: its page byte at $6402 against $6500.
      {"spawn, an entry's page", 0xD625, spawn(0x6400, {false, 1, 6, 0, 1}), spawn(0x64FE, {false, 1, 6, 0, 1})},
      // An entry at another column: its column byte at $64FF against $6500 (the page byte
      // across in both).
      {"spawn, an entry's column", 0xD625, spawn(0x64FE, {false, 1, 5, 2, 1}), spawn(0x64FF, {false, 1, 5, 2, 1})},
      // The entry matches and is spawned: the column byte read twice.
      {"spawn, an entry spawned", 0xD625, spawn(0x64FE, {true, 1, 6, 2, 1}), spawn(0x64FF, {true, 1, 6, 2, 1}), 2},
      // The entry spawns: its page byte read for the search and again for the type.
      {"spawn, the entry's type", 0xD625, spawn(0x6400, {false, 1, 6, 2, 1}), spawn(0x64FE, {false, 1, 6, 2, 1}), 2},
      // Rows 4 and 5: the start height at $D5FF against $D600.
      {"spawn, the start height", 0xD625, spawn(0x6400, {false, 4, 6, 2, 1}), spawn(0x6400, {false, 5, 6, 2, 1})},
      {"item spawn, the item", 0xC9A5, item(1), item(3)},
      {"removal, the table entry", 0xDE6C, removal(5), removal(9)},
      {"leaving, the table entry", EXIT_KILL, leaving(5), leaving(9)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint64_t within = 0;
    uint64_t across = 0;
    EXPECT_EQ(family_diff(cart, r.routine, r.within, 1, &within), "");
    EXPECT_EQ(family_diff(cart, r.routine, r.across, 1, &across), "");
    EXPECT_EQ(across, within + r.crossings);
  }
}

// The locked door whole, against the enemy family's first call followed by the door's own code.
TEST(Sideview, LockedDoorMatchesTheEnemyEntryWithTheRest) {
  const SyntheticCart cart = family_cart();
  for (const Cells& cells : {Cells{{ENEMY_CODE + 1, 5}}, Cells{{ENEMY_FLAGS + 1, 0x10}, {KEYS, 1}, {CURRENT_OBJECT, 1}},
                             Cells{{ENEMY_FLAGS + 1, 0x10}, {HERO_VSTATE, 1}, {DOOR_KEY_FREE, 1}}}) {
    const auto run = qn_testkit::run_native_vs_rom(cart, 0xD991, [&](game::Game& g, bool native) {
      if (native)
        routines::sideview::register_traps(g);
      else
        routines::enemy::register_traps(g);
      prepare(g, {cells, 0, 1});
    });
    // The second run is the enemy entry and the ROM's remainder: its trap fires there.
    EXPECT_EQ(run.native.cycles, run.rom.cycles);
    EXPECT_EQ(qn_testkit::diff_state(*run.native_game, *run.rom_game), "");
  }
}

// The elevator of this family by its own counts: one cycle above the enemy family's on the paths
// that stay, and leaving through the exit step. Moving, it sounds, runs the vertical move at
// $DEC8 (the enemy twin: 8 + 106 + 8 down, 2 more up) and carries the hero with it.
TEST(Sideview, ElevatorCounts) {
  const SyntheticCart cart = family_cart();
  // Elevator (object 2) Y fraction: $E0 + $40 carries one pixel down.
  constexpr uint16_t ELEVATOR_FRACTION = 0x03E8;
  struct Row {
    const char* name;
    Cells cells;
    uint64_t cycles;  // to $DE40, or through the exit
    std::optional<uint16_t> next;
    uint8_t speed = 0x09;    // RAM $057F after: the elevator's speed by control
    uint8_t hero_y = 0;      // RAM $29 after
    uint8_t elevator_y = 0;  // RAM $2B after
    uint8_t sound = 0x09;    // RAM $EF after
    uint8_t flags = 0;       // N V Z C after
  };
  const Cells on = {{ENEMY_FLAGS + 1, 0x10}};
  const Row rows[] = {
      {"idle", {{ENEMY_Y + 1, 0x50}}, 13, 0xDE40, 0x09, 0, 0x50, 0x09, FLAG_Z},
      {"carried, control 0", with(on, {{ENEMY_Y + 1, 0x50}}), 8 + 40 + 11 + 13, 0xDE40, 0x00, 0x58, 0x50, 0x09, 0},
      {"at a stop", with(on, {{ELEVATOR_CONTROL, 4}, {HERO_FLAGS, 4}, {ENEMY_Y + 1, 0x50}}), 8 + 51 + 13, 0xDE40, 0xFC, 0, 0x50, 0x09, 0},
      {"leaves at a stop", with(on, {{ELEVATOR_CONTROL, 4}, {HERO_FLAGS, 4}, {ENEMY_Y + 1, 0xD8}, {GAME_MODE, 0x0B}}), 8 + 51 + 43 + 88, std::nullopt,
       0xFC, 0, 0xD8, 0x09, 0},
      // $60 - $D8 is negative: N is set.
      {"moving up", with(on, {{ELEVATOR_CONTROL, 4}, {HERO_FLAGS, 8}, {ENEMY_Y + 1, 0x61}}), 8 + 61 + 124 + 11 + 13, 0xDE40, 0xFC, 0x68, 0x60, 0x20,
       FLAG_N},
      {"moving down to $D8 and out", with(on, {{ELEVATOR_CONTROL, 8}, {HERO_FLAGS, 0x0C}, {ENEMY_Y + 1, 0xD7}, {ELEVATOR_FRACTION, 0xE0}, {GAME_MODE, 0x0B}}),
       8 + 61 + 122 + 11 + 43 + 88, std::nullopt, 0x04, 0xE0, 0xD8, 0x20, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto g = cart.game();
    routines::sideview::register_traps(*g);
    prepare(*g, {with(r.cells, {{ELEVATOR_RIDE, 9}, {AIRBORNE, 9}, {HERO_Y_SPEED, 9}, {ENEMY_Y_SPEED + 1, 9}, {SOUND_EVENT, 9},
                                {SCROLL_X_SHADOW, 9}, {CAMERA_X, 9}}),
                 0, 1, 0, 0xA4});
    const Probe p = qn_testkit::run_call(*g, 0xD8C2, r.next);
    EXPECT_FALSE(p.fault);
    EXPECT_EQ(p.cycles, 6 + r.cycles);
    EXPECT_EQ(p.continue_at, r.next);
    EXPECT_EQ(p.ram(HERO_Y), r.hero_y);
    EXPECT_EQ(p.ram(ENEMY_Y + 1), r.elevator_y);
    EXPECT_EQ(p.ram(ENEMY_Y_SPEED + 1), r.speed);
    EXPECT_EQ(p.ram(SOUND_EVENT), r.sound);
    if (r.next) {
      EXPECT_EQ(nvzc(p), r.flags);
    }
    if (r.cells.count(ENEMY_FLAGS + 1)) {
      // On the elevator: the ride marks.
      EXPECT_EQ(p.ram(ELEVATOR_RIDE), 0x10);
      EXPECT_EQ(p.ram(AIRBORNE), 0);
      EXPECT_EQ(p.ram(HERO_Y_SPEED), 0);
    }
    if (!r.next) {
      EXPECT_EQ(p.ram(GAME_MODE), 0x13);
      EXPECT_EQ(p.ram(HERO_X), 0x70);
      EXPECT_EQ(p.ram(READY_FLAG), 1);
      EXPECT_EQ(p.ram(SPAWN_COLUMN), 0x0B);
      EXPECT_EQ(p.ram(SPAWN_COLUMN + 1), 0x06);
      EXPECT_EQ(p.ram(SCROLL_X_SHADOW), 0);
      EXPECT_EQ(p.ram(CAMERA_X), 0);
    }
  }
  auto g = cart.game();
  routines::enemy::register_traps(*g);
  prepare(*g, {{{ENEMY_FLAGS + 1, 0x10}, {ENEMY_Y + 1, 0x50}}, 0, 1});
  EXPECT_EQ(qn_testkit::run_call(*g, 0xD8C2, 0xDE40).cycles, 6u + 71);
}

// The elevator's and the door's calls reach their targets at their JSRs' cycles: stubs there
// read the picture unit first. The door that opens goes on at $DD47 with A = 0, Z and C set.
TEST(Sideview, ElevatorAndDoorCallsAtTheirCycles) {
  SyntheticCart cart = family_cart();
  const std::initializer_list<uint8_t> read_2002 = {0xAD, 0x02, 0x20, 0x18, 0x60};  // LDA $2002; CLC; RTS
  for (const uint16_t stub : {0xDEC8, 0xDE40, 0xE371, 0xC295}) cart.code(stub, read_2002);
  const auto run = [&](uint16_t routine, const Cells& cells, std::optional<uint16_t> stop = std::nullopt) {
    auto g = cart.game();
    routines::sideview::register_traps(*g);
    prepare(*g, {cells, 0, 1});
    return qn_testkit::run_call(*g, routine, stop);
  };
  // The door's first call comes after 6 cycles: the stub's read lies `o` cycles into it.
  const Probe opening = run(0xD991, {{ENEMY_CODE + 1, 4}});
  ASSERT_EQ(opening.accesses.size(), 1u);
  const uint64_t o = opening.accesses[0].cycle - 6;
  const Probe moving = run(0xD8C2, {{ENEMY_FLAGS + 1, 0x10}, {ELEVATOR_CONTROL, 4}, {HERO_FLAGS, 8}, {ENEMY_Y + 1, 0x61}}, 0xDE40);
  ASSERT_GE(moving.accesses.size(), 1u);
  EXPECT_EQ(moving.accesses[0].cycle, 8 + 61 + o);
  // A key opens the door: $DE40, the shield reaction 38 cycles after its return (the stub costs
  // 12), then the facing (51 or 52 after its JSR) and the opening, 28 + 12 cycles more.
  const Probe key = run(0xD991, {{ENEMY_FLAGS + 1, 0x10}, {KEYS, 1}, {DOOR_KEY_FREE, 0}, {CURRENT_OBJECT, 1}});
  ASSERT_EQ(key.accesses.size(), 3u);
  EXPECT_EQ(key.accesses[1].cycle, 6 + 12 + 38 + o);
  const uint64_t to_opening = key.accesses[2].cycle - key.accesses[1].cycle;
  EXPECT_TRUE(to_opening == 12 + 6 + 51 + 28 + 12 || to_opening == 12 + 6 + 52 + 28 + 12) << to_opening;
  const Probe opened = run(0xD991, {{ENEMY_CODE + 1, 0x11}, {ENEMY_SLOT_STATE + 1, 1}}, 0xDD47);
  EXPECT_EQ(opened.continue_at, 0xDD47);
  EXPECT_EQ(opened.after.cpu.a, 0);
  EXPECT_EQ(nvzc(opened), FLAG_Z | FLAG_C);
}

// Random start states for every routine: hero, enemies, an enemy table near the columns searched,
// and often a hazard tile under the hero.
TEST(Sideview, SeededSweepMatchesTheTwins) {
  std::mt19937 rng(2525);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  const SyntheticCart cart = family_cart();
  const uint16_t routines[] = {0xC9A5, 0xD603, 0xD625, 0xD6C1, 0xD991, 0xDE6C, 0xE16F, 0xE1BE, 0xE079, SIDE_PROBES, FALL_CHECK, EXIT_KILL};
  const uint8_t tiles[] = {HURT, HIGH_1, HIGH_2, BREAKING, EXIT_1, EXIT_2, EXIT_3, CRUMBLE};
  for (int round = 0; round < 250; ++round) {
    for (const uint16_t routine : routines) {
      Start s;
      Cells& c = s.cells;
      const auto x = static_cast<uint8_t>(rng() % 6);
      c[HERO_X] = byte();
      c[HERO_X_PAGE] = static_cast<uint8_t>(rng() % 5);
      c[HERO_Y] = byte();
      c[HERO_Y_HI] = static_cast<uint8_t>(rng() % 4);
      c[HERO_VSTATE] = static_cast<uint8_t>(rng() % 2 ? 0 : rng() % 12);
      c[PROBE_STEP] = static_cast<uint8_t>(1 + rng() % 2);
      c[PROBE_NEXT] = static_cast<uint8_t>(rng() % 16);
      c[PROBE_LEFT] = static_cast<uint8_t>(rng() % 4);
      for (const uint16_t cell : {HERO_INPUT, HERO_FLAGS, OUTSIDE_FLAGS, TERRAIN_ROW, TERRAIN_COLUMN_LO, ITEM_POSITION, ITEM_INDEX, CAMERA_X, SCROLL_B_X,
                                  HERO_X_SPEED, ENEMY_X[0], uint16_t(ENEMY_X + x), uint16_t(ENEMY_X_PAGE + x)})
        c[cell] = byte();
      c[TERRAIN_COLUMN_HI] = static_cast<uint8_t>(0x60 + rng() % 0x10);
      for (const uint16_t cell : {HERO_CONDITION, PLACE_TIMER, BOSS_PRESENT, AIRBORNE, HERO_POSE_INDEX, ENCOUNTER_KIND, DOOR_KEY_FREE, KEYS})
        c[cell] = static_cast<uint8_t>(rng() % 3 ? rng() % 2 : byte());
      c[PAD1_HELD] = byte();
      c[GAME_MODE] = 0x0B;
      // Cells the routines write, so that a write left out shows.
      for (const uint16_t cell : {HIGH_HAZARD, HAZARD_TILE, SOUND_HERO_HURT, SOUND_STRIKE, HIT_TIMER, HAZARD_COUNT, HOUSE, READY_FLAG,
                                  ENCOUNTER_TYPE, KEEP_RESULT, TERRAIN_TILE, TERRAIN_PROBE, SPAWN_INDEX, JUMP_TARGET_LO, DOOR_PUSH, DOOR_SCRATCH,
                                  BLOCK_FLAG, SOUND_HERO_EVENT, CRYSTAL_PLACED, uint16_t(BLOCK_ROW + 4), uint16_t(BLOCK_ADDR_LO), uint16_t(BLOCK_Y + 2)})
        c[cell] = byte();
      for (uint8_t k = 0; k < 5; ++k) c[static_cast<uint16_t>(BLOCK_STATE + k)] = static_cast<uint8_t>(rng() % 2);
      for (uint8_t k = 0; k < 6; ++k) {
        c[static_cast<uint16_t>(ENEMY_SLOT_STATE + k)] = static_cast<uint8_t>(rng() % 3 ? rng() % 2 : byte());
        c[static_cast<uint16_t>(ENEMY_TABLE_INDEX + k)] = static_cast<uint8_t>(rng() % 2 ? 0x80 | byte() : 1 + 2 * (rng() % 4));
      }
      c[static_cast<uint16_t>(ENEMY_TYPE + x)] = static_cast<uint8_t>(rng() % 2 ? rng() % 4 + 0x12 : byte());
      c[static_cast<uint16_t>(ENEMY_FLAGS + x)] = byte();
      c[static_cast<uint16_t>(ENEMY_CODE + x)] = static_cast<uint8_t>(rng() % 2 ? 0 : rng() % 3 ? 0x11 : byte());
      c[CURRENT_OBJECT] = x;
      c[CAMERA_X_PAGE] = static_cast<uint8_t>(rng() % 4);
      c[SCROLL_B_PAGE] = static_cast<uint8_t>(rng() % 4);
      c[SPAWN_EDGE_BITS] = static_cast<uint8_t>(rng() % 4);
      c[SPAWN_PAGE] = static_cast<uint8_t>(rng() % 4);
      c[SPAWN_PAGE + 1] = static_cast<uint8_t>(rng() % 4);
      c[SPAWN_PAGE_LIMIT] = static_cast<uint8_t>(rng() % 4);
      c[SPAWN_COLUMN] = static_cast<uint8_t>(rng() % 16);
      c[SPAWN_COLUMN + 1] = static_cast<uint8_t>(rng() % 16);
      c[ITEM_ANSWER] = static_cast<uint8_t>(rng() % 2 ? 0 : byte());
      c[ITEM_TABLE_PTR] = byte();
      c[ITEM_TABLE_PTR + 1] = static_cast<uint8_t>(0x64 + rng() % 4);
      // An enemy table of up to six entries in cartridge RAM, often at the columns searched.
      const auto at = static_cast<uint16_t>(0x6400 + rng() % 0x300);
      const unsigned count = rng() % 7;
      c[at] = static_cast<uint8_t>(1 + 2 * count);
      for (unsigned i = 0; i < count; ++i) {
        const bool near = rng() % 2;
        c[static_cast<uint16_t>(at + 1 + 2 * i)] =
            static_cast<uint8_t>((rng() % 4 == 0 ? 0x80 : 0) | (byte() & 0x70) | (near ? c[SPAWN_COLUMN + 1] : rng() % 16));
        c[static_cast<uint16_t>(at + 2 + 2 * i)] = static_cast<uint8_t>(((near ? c[SPAWN_PAGE + 1] : rng() % 4) << 6) | (byte() & 0x3F));
      }
      c[AREA_TABLE_PTR] = static_cast<uint8_t>(at);
      c[AREA_TABLE_PTR + 1] = static_cast<uint8_t>(at >> 8);
      s.a = static_cast<uint8_t>(rng() % 2 ? byte() & 0x07 : byte());
      s.x = routine == 0xD625 ? static_cast<uint8_t>(rng() % 3) : routine == 0xE1BE || routine == 0xC9A5 ? 0 : x;
      s.y = byte();
      s.p = static_cast<uint8_t>((byte() & 0xC3) | 0x24);
      // Often a hazard tile where the hazard routine's last probe looks.
      if (rng() % 2) s.cells[hazard_cell(cart, s)] = tiles[rng() % 8];
      SCOPED_TRACE(std::to_string(routine) + " round " + std::to_string(round));
      ASSERT_EQ(family_diff(cart, routine, s, static_cast<uint32_t>(round)), "");
    }
  }
}

}  // namespace
}  // namespace qn_core::natives_test
