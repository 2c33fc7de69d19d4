// The side-view routines: the terrain test's contract, the totals and results of the routines'
// edge cases (port and twin alike), and every routine against its 6502 twin over the paths it
// takes and a seeded sweep of start states.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qn_core/ram_map.hpp"
#include "qn_core/sideview_traps.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_testkit/sideview_area.hpp"

// GCC 12 takes the maps inside the case tables' nested records for maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::ram_map;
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
void register_bodies(game::Game& g) { g.traps.insert({"collision_test", sideview_traps::sv_collision_test, 0, COLLISION_TEST, 7}); }

struct Start {
  Cells cells;
  uint8_t a = 0, x = 0, y = 0, p = 0x24;
};

void prepare(game::Game& g, const Start& s, uint32_t tiles = 1) {
  area::fill_tiles(g, tiles);
  set(g, s.cells);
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
TEST(SideviewTraps, CollisionTestContract) {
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
      {"row $D0", {{{OBJ_X + 3, 0x25}, {OBJ_X_PAGE + 3, 1}, {OBJ_Y + 3, 0xC8}, {OUTSIDE_FLAGS, 0xC0}}, 0, 3, 0}, 94, 0x40, 0xD0, 0xD0, 0x02, 0x61,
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
TEST(SideviewTraps, CollisionTestSweepMatchesTheTwin) {
  const SyntheticCart cart = sideview_cart();
  std::mt19937 rng(2507);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  for (int round = 0; round < 400; ++round) {
    const auto x = static_cast<uint8_t>(rng() % 7);
    Start s{{{static_cast<uint16_t>(OBJ_X + x), byte()},
             {static_cast<uint16_t>(OBJ_X_PAGE + x), static_cast<uint8_t>(rng() % 3 ? rng() % 4 : byte())},
             {static_cast<uint16_t>(OBJ_Y + x), byte()},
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

}  // namespace
}  // namespace qn_core::natives_test
