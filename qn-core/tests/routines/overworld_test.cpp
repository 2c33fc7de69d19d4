// The overworld routines: registration from the label table, the terrain lookup's and the
// divide's edge cases with their totals, the hammer's paths, and every routine against its
// 6502 twin over crafted maps and a seeded sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qn_core/routines/overworld.hpp"
#include "qn_testkit/family_fixtures.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using cpu::FLAG_C;
using cpu::FLAG_N;
using cpu::FLAG_V;
using cpu::FLAG_Z;
using qn_testkit::Probe;
using qn_testkit::SyntheticCart;
namespace rom_routines = qn_testkit::rom_routines;
namespace ow = routines::overworld;
using namespace routines::ram_map;

using Cells = std::map<uint16_t, uint8_t>;

constexpr uint16_t LOOKUP = 0x83CF;
constexpr uint16_t MAP_COLUMN = 0x00, MAP_ROW_VALUE = 0x01, MAP_TERRAIN = 0x02, MAP_RUN_END = 0x03, MAP_ROW = 0x04, ROW_LO = 0x0E,
                   ROW_HI = 0x0F, SAVED_BANK = 0x0769, REGION = 0x0706, PPU_MACRO = 0x0725;
// The hammer's four tiles, their replacements, and the records the last two change.
constexpr uint8_t TILES[4] = {0x14, 0x25, 0x36, 0x47};
constexpr uint8_t REPLACED[4] = {0x58, 0x69, 0x7A, 0x8B};

SyntheticCart overworld_cart() {
  SyntheticCart cart;
  rom_routines::add_mmc1(cart);
  rom_routines::add_overworld(cart);
  cart.code(0xDF5E, {TILES[0], TILES[1], TILES[2], TILES[3], REPLACED[0], REPLACED[1], REPLACED[2], REPLACED[3], 0x05, 0x31, 0xC4, 0x27});
  return cart;
}

uint8_t nvzc(const Probe& p) { return p.after.cpu.p & (FLAG_N | FLAG_V | FLAG_Z | FLAG_C); }

// A map of 75 rows of runs (1-16 columns each) from `seed`, in cartridge RAM from $6100; row
// 1's runs start at $61FC so that its reads cross into the next page.
struct Map {
  std::vector<std::vector<uint8_t>> rows;
  // The terrain of a column, and the index of its run.
  uint8_t terrain(unsigned row, unsigned column, unsigned* run = nullptr) const {
    unsigned end = 0;
    for (unsigned i = 0; i < rows[row].size(); ++i) {
      end += (rows[row][i] >> 4) + 1;
      if (column < end) {
        if (run) *run = i;
        return rows[row][i] & 0x0F;
      }
    }
    return 0xFF;
  }
};

Map make_map(uint32_t seed) {
  std::mt19937 rng(seed);
  Map m;
  for (unsigned r = 0; r < 0x4B; ++r) {
    std::vector<uint8_t> runs;
    for (unsigned covered = 0; covered < 0x40;) {
      const unsigned len = 1 + rng() % 16;
      runs.push_back(static_cast<uint8_t>(((len - 1) << 4) | (rng() % 16)));
      covered += len;
    }
    m.rows.push_back(runs);
  }
  return m;
}

void put_map(game::Game& g, const Map& m) {
  uint16_t at = 0x6100;
  for (unsigned r = 0; r < m.rows.size(); ++r) {
    const uint16_t row_at = r == 1 ? 0x61FC : at;
    g.prg_ram[2 * r] = static_cast<uint8_t>(row_at);
    g.prg_ram[2 * r + 1] = static_cast<uint8_t>(row_at >> 8);
    for (size_t i = 0; i < m.rows[r].size(); ++i) g.prg_ram[row_at - 0x6000 + i] = m.rows[r][i];
    at = static_cast<uint16_t>((r == 1 ? 0x61FC : at) + m.rows[r].size());
  }
}

struct Start {
  Cells cells;
  uint8_t a = 0, x = 0, y = 0, p = 0x24;
};

void prepare(game::Game& g, const Map& m, const Start& s) {
  put_map(g, m);
  for (const auto& [a, v] : s.cells) {
    if (a >= 0x6000 && a < 0x8000)
      g.prg_ram[a - 0x6000] = v;
    else
      g.ram[a & 0x7FF] = v;
  }
  g.cpu.a = s.a;
  g.cpu.x = s.x;
  g.cpu.y = s.y;
  g.cpu.p = s.p;
}

void register_native(game::Game& g) {
  ow::register_traps(g);
  g.traps.insert({"lookup", ow::ow_terrain_lookup, 0, LOOKUP, 7});
}

std::string twin_diff(const SyntheticCart& cart, uint16_t routine, const Map& m, const Start& s) {
  const auto run = qn_testkit::run_native_vs_rom(cart, routine, [&](game::Game& g, bool native) {
    if (native) register_native(g);
    prepare(g, m, s);
  });
  // The two-call routines switch to the saved bank at their first JSR's cycle (the five writes
  // the port makes while the calling JSR's own 6 cycles are still to be counted), and the switch
  // to bank 0 they go on to runs after the port returns. $DFEF and $E001 switch by direct calls,
  // at their entry's count.
  std::string accesses;
  if (routine == 0xDFD2 || routine == 0xDFF8 || routine == 0xE01B || routine == 0xE024) {
    if (run.native.accesses.size() != run.rom.accesses.size()) accesses = "accesses differ in number\n";
    for (size_t i = 0; i < std::min(run.native.accesses.size(), run.rom.accesses.size()); ++i) {
      const uint64_t late = i < 5 ? 6 : 0;
      if (run.native.accesses[i].cycle + late != run.rom.accesses[i].cycle) accesses += "access " + std::to_string(i) + " off\n";
    }
  }
  return accesses + run.diff();
}

Probe native_call(const SyntheticCart& cart, uint16_t routine, const Map& m, const Start& s, std::unique_ptr<game::Game>* keep = nullptr) {
  auto g = cart.game();
  register_native(*g);
  prepare(*g, m, s);
  Probe p = qn_testkit::run_call(*g, routine);
  if (keep) *keep = std::move(g);
  return p;
}

TEST(Overworld, RegistersTheElevenKnownBank7Labels) {
  const auto entries = ow::entries();
  ASSERT_EQ(entries.size(), 11u);
  const std::pair<uint16_t, const char*> want[] = {
      {0xCCB3, "bank7_go_outside"},
      {0xDFEF, "bank7_Overworld_Boundaries__Mountain_or_Water_Bank_1"},
      {0xDFF8, "bank7_Check_for_Hidden_Palace_spot_Bank_1"},
      {0xE01B, "bank7_Turn_Palaces_into_Stone_Bank_1"},
      {0xDF79, "bank7_forest_chop_with_hammer"},
      {0xDF01, "LDF01"},
      {0xDF3F, "LDF3F"},
      {0xDFD2, "LDFD2"},
      {0xE001, "LE001"},
      {0xE024, "LE024"},
      {0xE16F, "LE16F"},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].addr, want[i].first);
    EXPECT_EQ(entries[i].name, want[i].second);
    EXPECT_EQ(entries[i].cycles, 0u);
    EXPECT_EQ(entries[i].bank, 7);
  }
  EXPECT_EQ(entries[0].handler, &ow::ow_go_outside);
  EXPECT_EQ(entries[10].handler, &ow::ow_scroll_gate);
  auto g = overworld_cart().game();
  EXPECT_EQ(qn_testkit::registration_fault(*g, entries, ow::register_traps), "");
  // Neither the bank-0 and bankless labels nor the bank-7 label no handler knows.
  for (const uint16_t addr : {0x8284, 0x841B, 0x83CF, 0x93AC, 0xCD40}) EXPECT_EQ(g->traps.get(static_cast<uint16_t>(addr)), nullptr) << addr;
}

// The lookup's ends: off the map by column or row without touching RAM $0E/$0F, and the first
// run's cost; then every column of two rows (one crossing a page) against the twin.
TEST(Overworld, TerrainLookup) {
  const SyntheticCart cart = overworld_cart();
  const Map m = make_map(1);
  const Cells stale = {{ROW_LO, 0x99}, {ROW_HI, 0x88}};
  struct Row {
    const char* name;
    uint8_t column, row_value;
    uint64_t cycles;
    uint8_t terrain;
  };
  const Row rows[] = {
      {"column $40", 0x40, 0x30, 19, 0x0C},
      {"column $FF", 0xFF, 0x30, 19, 0x0C},
      {"row value $1D", 0x05, 0x1D, 33, 0x0C},
      {"row value $69", 0x05, 0x69, 33, 0x0C},
      {"column 0", 0x00, 0x1E, 108, m.terrain(0, 0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Cells cells = stale;
    cells[MAP_COLUMN] = r.column;
    cells[MAP_ROW_VALUE] = r.row_value;
    const Probe p = native_call(cart, LOOKUP, m, {cells});
    EXPECT_EQ(p.cycles, 6 + r.cycles);
    EXPECT_EQ(p.ram(MAP_TERRAIN), r.terrain);
    EXPECT_EQ(p.after.cpu.a, r.cycles == 108 ? p.ram(MAP_RUN_END) : 0x0C);
    if (r.terrain == 0x0C && r.cycles != 108) {
      EXPECT_EQ(p.ram(ROW_LO), 0x99);
      EXPECT_EQ(p.ram(ROW_HI), 0x88);
      EXPECT_EQ(nvzc(p) & (FLAG_N | FLAG_Z | FLAG_C), FLAG_C);
    }
    EXPECT_EQ(twin_diff(cart, LOOKUP, m, {cells}), "");
  }
  for (const uint8_t row_value : {0x1E, 0x1F, 0x68}) {
    for (uint8_t column = 0; column < 0x40; ++column) {
      SCOPED_TRACE(std::to_string(row_value) + " column " + std::to_string(column));
      const Start s{{{MAP_COLUMN, column}, {MAP_ROW_VALUE, row_value}}, 0, 7, 9};
      std::unique_ptr<game::Game> g;
      const Probe p = native_call(cart, LOOKUP, m, s, &g);
      unsigned run = 0;
      EXPECT_EQ(p.ram(MAP_TERRAIN), m.terrain(row_value - 0x1E, column, &run));
      EXPECT_EQ(p.after.cpu.y, run);
      EXPECT_EQ(p.after.cpu.x, 3);
      EXPECT_EQ(p.ram(MAP_COLUMN), column + 1);
      ASSERT_EQ(twin_diff(cart, LOOKUP, m, s), "");
    }
  }
}

TEST(Overworld, DivideByFifteen) {
  const SyntheticCart cart = overworld_cart();
  const Map m = make_map(2);
  const Probe zero = native_call(cart, 0xDF3F, m, {{}, 0});
  EXPECT_EQ(zero.cycles, 6u + 18);
  EXPECT_EQ(zero.after.cpu.y, 0);
  EXPECT_EQ(zero.after.cpu.a, 0);
  EXPECT_EQ(nvzc(zero), FLAG_Z | FLAG_C);
  const Probe top = native_call(cart, 0xDF3F, m, {{}, 255, 0, 0, 0xE7});
  EXPECT_EQ(top.cycles, 6u + 171);
  EXPECT_EQ(top.after.cpu.y, 17);
  EXPECT_EQ(top.after.cpu.a, 0);
  EXPECT_EQ(nvzc(top), FLAG_Z | FLAG_C);
  for (unsigned a = 0; a < 256; ++a) {
    SCOPED_TRACE(a);
    const Start s{{}, static_cast<uint8_t>(a), 5, 0, static_cast<uint8_t>(a & 1 ? 0xE7 : 0x24)};
    ASSERT_EQ(twin_diff(cart, 0xDF3F, m, s), "");
    // $DF01 on the same value, with the second input's nibble from a.
    ASSERT_EQ(twin_diff(cart, 0xDF01, m, {{{OW_CELL, static_cast<uint8_t>(a)}, {OW_CELL_INPUT, static_cast<uint8_t>(a * 7)}, {OW_SCROLL_STEP, 0x5A}, {OW_SCROLL_START_CLEARED, 0xA5}}}), "");
  }
  const Probe setup = native_call(cart, 0xDF01, m, {{{OW_CELL, 47}, {OW_CELL_INPUT, 0x1D}}});
  // 47 = 3 x 15 + 2: packed $32; $00 = $20, $01 = $80, $7A = $80 | $1A, $79 = $20 | ($19 & 8).
  EXPECT_EQ(setup.cycles, 6u + 106 + 9 * 4 + 9);
  EXPECT_EQ(setup.ram(OW_CELL_PACKED), 0x32);
  EXPECT_EQ(setup.ram(OW_CELL_KEPT), 0x32);
  EXPECT_EQ(setup.ram(MAP_COLUMN), 0x20);
  EXPECT_EQ(setup.ram(MAP_ROW_VALUE), 0x80);
  EXPECT_EQ(setup.ram(OW_CELL_PPU_LO), 0x9A);
  EXPECT_EQ(setup.ram(OW_CELL_PPU_HI), 0x28);
  EXPECT_EQ(setup.ram(OW_SCROLL_STEP), 0x10);
  EXPECT_EQ(setup.ram(OW_SCROLL_START_CLEARED), 0x00);
}

// The hammer over the tile at a map cell: no known tile, each of the four, and the fourth's
// special place in region 2 (row and column from its code bytes, patched here).
TEST(Overworld, HammerPaths) {
  SyntheticCart cart = overworld_cart();
  cart.code(0xDF9C, {0x07});  // row 7
  cart.code(0xDFA2, {0x0A});  // column 9 + 1
  cart.code(0xDFA6, {0xA1});
  cart.code(0xDFAB, {0xA2});
  cart.code(0xDFB0, {0xA3});
  cart.code(0xDFB5, {0xA4});
  Map m = make_map(3);
  // Row 7's run at column 9 holds the tile under test.
  unsigned run = 0;
  m.terrain(7, 9, &run);
  // The run byte becomes the tile (its high nibble the run's length).
  const auto with_tile = [&](uint8_t tile) {
    Map t = m;
    t.rows[7][run] = tile;
    return t;
  };
  const Cells at_7_9 = {{MAP_COLUMN, 9}, {MAP_ROW_VALUE, 0x1E + 7}, {REGION, 2}, {PPU_MACRO, 0x55}, {0x6A05, 0}, {0x6A31, 0}};
  {
    // No known tile: the map stays, X = 0, RAM $0725 = 0.
    const Map t = with_tile(0x13);
    std::unique_ptr<game::Game> g;
    const Probe p = native_call(cart, 0xDF79, t, {at_7_9}, &g);
    EXPECT_EQ(p.after.cpu.x, 0);
    EXPECT_EQ(p.ram(PPU_MACRO), 0);
    auto fresh = cart.game();
    put_map(*fresh, t);
    for (uint16_t a = 0x100; a < 0x400; ++a) ASSERT_EQ(g->prg_ram[a], fresh->prg_ram[a]) << a;
    EXPECT_EQ(twin_diff(cart, 0xDF79, t, {at_7_9}), "");
  }
  struct Row {
    const char* name;
    uint8_t tile;
    Cells more;
  };
  const Row rows[] = {
      {"tile 0", TILES[0], {}},
      {"tile 1, another region", TILES[1], {{REGION, 1}}},
      {"tile 1, region 2", TILES[1], {}},
      {"tile 2, region 2: a record", TILES[2], {}},
      {"tile 3, the special place", TILES[3], {}},
      {"tile 3, region 0", TILES[3], {{REGION, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Cells cells = at_7_9;
    for (const auto& [a, v] : r.more) cells[a] = v;
    EXPECT_EQ(twin_diff(cart, 0xDF79, with_tile(r.tile), {cells}), "");
  }
  // Another row or column than the code bytes name: nothing copied.
  for (const auto& [addr, value] : {std::pair<uint16_t, uint8_t>{0xDF9C, 0x08}, {0xDFA2, 0x09}}) {
    SyntheticCart other = cart;
    other.code(addr, {value});
    const Probe p = native_call(other, 0xDF79, with_tile(TILES[3]), {at_7_9});
    EXPECT_EQ(p.ram(0x0305), 0);
    EXPECT_EQ(twin_diff(other, 0xDF79, with_tile(TILES[3]), {at_7_9}), "");
  }
  // The special place copies the four code bytes.
  const Probe p = native_call(cart, 0xDF79, with_tile(TILES[3]), {at_7_9});
  EXPECT_EQ(p.ram(0x0305), 0xA1);
  EXPECT_EQ(p.ram(0x030B), 0xA4);
  EXPECT_EQ(p.ram(MUSIC), 0x10);
}

// The routines that run under the saved bank: the bank switches go through the MMC1 twins, the
// two-call routines fire their second routine and go on at $FFC5.
TEST(Overworld, BankedRoutinesMatchTheirTwins) {
  const SyntheticCart cart = overworld_cart();
  const Map m = make_map(4);
  for (const uint16_t routine : {0xDFEF, 0xE001, 0xDFF8, 0xE01B, 0xE024, 0xDFD2}) {
    for (const uint8_t column : {0x00, 0x21, 0x3F, 0x40}) {
      SCOPED_TRACE(std::to_string(routine) + " column " + std::to_string(column));
      const Start s{{{MAP_COLUMN, column}, {MAP_ROW_VALUE, 0x1F}, {ROW_LO, 0xFC}, {ROW_HI, 0x61}, {MAP_RUN_END, 0x33}, {SAVED_BANK, 0}}, 0, 2, 3};
      EXPECT_EQ(twin_diff(cart, static_cast<uint16_t>(routine), m, s), "");
    }
  }
  // Under bank 1 saved, the decoder step still ends in bank 0.
  {
    const Start saved1{{{ROW_LO, 0x10}, {ROW_HI, 0x61}, {SAVED_BANK, 1}}, 0, 0, 3};
    EXPECT_EQ(twin_diff(cart, 0xE001, m, saved1), "");
    auto g = cart.game();
    register_native(*g);
    prepare(*g, m, saved1);
    qn_testkit::run_call(*g, 0xE001);
    EXPECT_EQ(g->mmc1.prg & 0x0F, 0);
  }
  // $E001 with RAM $0E + Y past $FF: two cycles more.
  const Start crossing{{{ROW_LO, 0xFC}, {ROW_HI, 0x61}, {SAVED_BANK, 0}}, 0, 0, 4};
  const Start plain{{{ROW_LO, 0xFC}, {ROW_HI, 0x61}, {SAVED_BANK, 0}}, 0, 0, 3};
  EXPECT_EQ(native_call(cart, 0xE001, m, crossing).cycles, 6u + 135);
  EXPECT_EQ(native_call(cart, 0xE001, m, plain).cycles, 6u + 133);
  // Two calls: the saved bank, the stub, then on at $FFC5, which returns.
  const Probe hidden = native_call(cart, 0xDFF8, m, {{{SAVED_BANK, 0}, {rom_routines::OVERWORLD_STUB_COUNT, 4}}});
  EXPECT_EQ(hidden.ram(rom_routines::OVERWORLD_STUB_COUNT), 5);
  EXPECT_EQ(hidden.cycles, 6u + 15 + 38 + (6 + 6) + 39);
}

// Random maps, positions, regions and registers for every routine.
TEST(Overworld, SeededSweepMatchesTheTwins) {
  std::mt19937 rng(2626);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  SyntheticCart cart = overworld_cart();
  const uint16_t routines[] = {LOOKUP, 0xDF01, 0xDF3F, 0xDF79, 0xDFD2, 0xDFEF, 0xDFF8, 0xE001, 0xE01B, 0xE024};
  for (int round = 0; round < 60; ++round) {
    const Map m = make_map(static_cast<uint32_t>(round));
    for (const uint16_t routine : routines) {
      Start s;
      s.cells[MAP_COLUMN] = static_cast<uint8_t>(rng() % 8 ? rng() % 0x40 : byte());
      s.cells[MAP_ROW_VALUE] = static_cast<uint8_t>(rng() % 8 ? 0x1E + rng() % 0x4B : byte());
      s.cells[REGION] = static_cast<uint8_t>(rng() % 4);
      s.cells[SAVED_BANK] = 0;
      s.cells[MAP_RUN_END] = byte();
      s.cells[ROW_LO] = static_cast<uint8_t>(0xF0 + rng() % 16);
      s.cells[ROW_HI] = 0x61;
      s.cells[0x75] = byte();
      s.cells[0x76] = byte();
      for (const uint16_t cell : {MAP_TERRAIN, MAP_ROW, PPU_MACRO, uint16_t(0x0A), uint16_t(0x77), uint16_t(0x79), uint16_t(0x7A), uint16_t(0xEB)}) s.cells[cell] = byte();
      s.a = byte();
      s.x = static_cast<uint8_t>(rng() % 2 ? rng() % 4 : byte());
      s.y = static_cast<uint8_t>(rng() % 16);
      s.p = static_cast<uint8_t>((byte() & 0xC3) | 0x24);
      SCOPED_TRACE(std::to_string(routine) + " round " + std::to_string(round));
      ASSERT_EQ(twin_diff(cart, routine, m, s), "");
    }
  }
}

}  // namespace
}  // namespace qn_core::natives_test
