// The side-view entries and exits by their described totals: the key-area entry, the two kinds
// of entry through a record, the placement's rest, the three exits with the bookkeeping of the
// area left, going outside, and the bank tables read under the bank the first step selected.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/overworld.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_testkit/cart_composer.hpp"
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
namespace sv = routines::sideview;
namespace ow = routines::overworld;

using Cells = std::map<uint16_t, uint8_t>;

// Record tables R0-R3 and the exit table in cartridge RAM.
constexpr uint16_t R0 = 0x6A00, R1 = 0x6A3F, R2 = 0x6A7E, R3 = 0x6ABD, EXITS = 0x6AFC;
// Test entries at which the module functions are called like routines.
constexpr uint16_t BODY = 0xF500, FINISH = 0xF600, BOOKKEEPING = 0xF700;
constexpr uint64_t SWAP_SAVED = 38, SWAP_0 = 39, HIDE_ALL = 1036;  // the MMC1 and sprite twins

SyntheticCart entries_cart() {
  SyntheticCart cart;
  rom_routines::add_mmc1(cart);
  rom_routines::add_sprite_hide(cart);
  cart.code(0xCB32, {0x40, 0x20, 0x60});                        // the key areas' row limits by region
  cart.code_in_bank(0, 0x840E, {0x05});                         // key entry code 5, bank 0
  cart.code_in_bank(1, 0x840E, {0x49});                         // and bank 1
  cart.code_in_bank(0, 0x881C, {0x0D});                         // door exit 5, bank 0
  cart.code_in_bank(1, 0x881C, {0x12});                         // and bank 1
  cart.code(0xCCB0, {0x2A}).code(0xCCC4, {0x15}).code(0xCCCB, {0x9B});
  return cart;
}

struct Called {
  std::unique_ptr<game::Game> g;
  Probe p;
  uint8_t prg_ram(uint16_t a) const { return g->prg_ram[a - 0x6000]; }
};

Called call(uint16_t routine, const Cells& cells, uint8_t x = 0, uint8_t y = 0, uint8_t p = 0x24) {
  Called r{entries_cart().game(), {}};
  sv::register_traps(*r.g);
  r.g->traps.insert({"entry_body", sv::sv_entry_body, 0, BODY, 7});
  r.g->traps.insert({"entry_finish", sv::sv_entry_finish, 0, FINISH, 7});
  r.g->traps.insert({"bookkeeping", sv::sv_exit_bookkeeping, 0, BOOKKEEPING, 7});
  for (const auto& [a, v] : cells) {
    if (a >= 0x6000 && a < 0x8000)
      r.g->prg_ram[a - 0x6000] = v;
    else
      r.g->ram[a & 0x7FF] = v;
  }
  r.g->cpu.x = x;
  r.g->cpu.y = y;
  r.g->cpu.p = p;
  r.p = qn_testkit::run_call(*r.g, routine);
  EXPECT_FALSE(r.p.fault);
  return r;
}

uint8_t nvzc(const Probe& p) { return p.after.cpu.p & (FLAG_N | FLAG_V | FLAG_Z | FLAG_C); }
uint8_t stack(const Probe& p, int below) { return p.ram(static_cast<uint16_t>(0x0100 | ((p.before.cpu.sp - below) & 0xFF))); }

// The key area: record $3E takes the outside row and column and the entry code the saved bank
// holds for this region and terrain; the entry then goes through it (an ordinary entry, whose
// placement bits are clear) and places the hero twice.
TEST(SideviewEntries, KeyAreaEntryRewritesRecord3E) {
  // Region 1, row $30 (at least the limit $20: bit 0 of the index), terrain 6 (index 2 x 2):
  // entry code $8409 + 5.
  const Cells key = {{LOCATION, 0xFF}, {REGION, 1}, {OW_ROW, 0x30}, {OW_COLUMN, 0x12}, {OW_TERRAIN, 6}, {ENCOUNTER_COUNT, 0},
                     {R3 + 0x3E, 0x00}, {RESPAWN_KIND, 9}};
  const Called bank0 = call(0xCB35, key);
  EXPECT_EQ(bank0.prg_ram(R0 + 0x3E), 0x30);
  EXPECT_EQ(bank0.prg_ram(R1 + 0x3E), 0x12);
  EXPECT_EQ(bank0.prg_ram(R2 + 0x3E), 0x05);
  EXPECT_EQ(bank0.p.ram(LOCATION), 0x3E);
  EXPECT_EQ(bank0.p.ram(SCENE), 5);
  EXPECT_EQ(bank0.p.ram(RESPAWN_KIND), 0);
  // $FFC9, the key steps, the body (34 + 27 + 6, the entry code 41, 8 + 1, 9 and its finish 30),
  // then 6 and the finish again.
  EXPECT_EQ(bank0.p.cycles, 6u + 6 + SWAP_SAVED + 11 + 66 + (34 + 27 + 6 + 41 + 8 + 1 + 9 + 30) + 6 + 30);
  EXPECT_EQ(bank0.p.after.cpu.a, 0);
  EXPECT_EQ(bank0.p.after.cpu.y, 0x3E);
  // Bank 1 saved: its entry code, area 9 on page 1.
  Cells in_bank1 = key;
  in_bank1[SAVED_PRG_BANK] = 1;
  const Called bank1 = call(0xCB35, in_bank1);
  EXPECT_EQ(bank1.prg_ram(R2 + 0x3E), 0x49);
  EXPECT_EQ(bank1.p.ram(SCENE), 9);
  EXPECT_EQ(bank1.p.ram(HERO_X_PAGE), 1);
  // At the region's limit the row counts as past it; below, the index loses bit 0: code
  // $8409 + 4 (unset in the image).
  Cells at_limit = key;
  at_limit[OW_ROW] = 0x20;
  EXPECT_EQ(call(0xCB35, at_limit).prg_ram(R2 + 0x3E), 0x05);
  Cells low = key;
  low[OW_ROW] = 0x1F;
  EXPECT_EQ(call(0xCB35, low).prg_ram(R2 + 0x3E), 0xFF);
  // The bank switch comes after the JSR's 6 cycles, as the door exit's does (checked against its
  // twin).
  const Called door = call(0xCFFC, {{SCENE, 1}, {HERO_X_PAGE, 1}});
  ASSERT_FALSE(bank0.p.accesses.empty());
  ASSERT_FALSE(door.p.accesses.empty());
  EXPECT_EQ(bank0.p.accesses[0].cycle, door.p.accesses[0].cycle);
}

// An ordinary entry from the overworld: the three costs before the body by RAM $0706, $0748
// and the encounter cells.
TEST(SideviewEntries, KeyEntryOrdinaryPaths) {
  // Record 0 with nothing set: a return entry? R0 = 0, R3 = 0, R2 = 0: the body's cheapest path.
  const uint64_t body_o0 = 34 + 16 + 6 + 41 + 8 + 1 + 9 + 30;
  const uint64_t body_c0 = 34 + 27 + 6 + 41 + 8 + 1 + 9 + 30;
  EXPECT_EQ(call(0xCB35, {{LOCATION, 0}, {REGION, 0}}).p.cycles, 6u + 6 + SWAP_SAVED + 20 + body_o0);
  const Called marked = call(0xCB35, {{LOCATION, 2}, {REGION, 0}, {MUSIC, 0}});
  EXPECT_EQ(marked.p.cycles, 6u + 6 + SWAP_SAVED + 19 + 31 + body_c0);
  EXPECT_EQ(marked.p.ram(MUSIC), 0x80);
  const Called busy = call(0xCB35, {{LOCATION, 2}, {REGION, 1}, {MUSIC_KEEP_A, 4}, {MUSIC, 0}});
  EXPECT_EQ(busy.p.cycles, 6u + 6 + SWAP_SAVED + 16 + 15 + body_c0);
  EXPECT_EQ(busy.p.ram(MUSIC), 0);
}

// A return entry (R0 bit 7) goes back to the region and world of R3 in mode 0 and never places
// the hero; the record's R3 stays in the stack below the entry code's return word.
TEST(SideviewEntries, ReturnEntry) {
  const Cells record5 = {{R0 + 5, 0x80}, {R1 + 5, 0x40}, {R2 + 5, 0x07}, {R3 + 5, 0x0D}, {GAME_MODE, 9}, {REGION, 2}, {ENTRY_CLEARED, 7}, {HERO_X, 0x33}};
  const Called r = call(BODY, record5, 0x44, 5);
  EXPECT_EQ(r.p.cycles, 6u + (34 + 12) + 41 + 49 + 12 + 17 + 12);
  EXPECT_EQ(r.p.ram(LOCATION), 4);
  EXPECT_EQ(r.p.ram(SCENE_KIND), 0x6C + 4);
  EXPECT_EQ(r.p.ram(PALACE_INDEX), 0xD0);
  EXPECT_EQ(r.p.ram(MAP_BYTE), 2);
  EXPECT_EQ(r.p.ram(REGION), 1);
  EXPECT_EQ(r.p.ram(WORLD), 3);
  EXPECT_EQ(r.p.ram(SCENE), 7);
  EXPECT_EQ(r.p.ram(GAME_MODE), 0);
  EXPECT_EQ(r.p.ram(ENTRY_CLEARED), 0);
  EXPECT_EQ(r.p.ram(HERO_X), 0x33);  // not placed
  EXPECT_EQ(r.p.after.cpu.x, 0x44);
  EXPECT_EQ(nvzc(r.p), FLAG_Z);
  EXPECT_EQ(stack(r.p, 2), 0x0D);  // R3 over the high byte of $CB77
  EXPECT_EQ(stack(r.p, 3), 0x77);
  EXPECT_EQ(stack(r.p, 4), 0x07);  // the entry code
  // Region 0 and world 0 in R3: the counter at $0709 instead.
  const Called zero = call(BODY, {{R0 + 5, 0x80}, {R3 + 5, 0x00}, {EXIT_COUNT, 4}}, 0, 5);
  EXPECT_EQ(zero.p.cycles, 6u + (34 + 12) + 41 + 49 + 1 + 16 + 6 + 12);
  EXPECT_EQ(zero.p.ram(EXIT_COUNT), 5);
  EXPECT_EQ(nvzc(zero.p), FLAG_Z);
  // Bit 1 of R3 (region 2) comes out in C.
  EXPECT_EQ(nvzc(call(BODY, {{R0 + 5, 0x80}, {R3 + 5, 0x06}}, 0, 5).p), FLAG_Z | FLAG_C);
}

// R3 bit 5 with RAM $075F = 1 ends in mode $11 after a placement on page 1 that set $12.
TEST(SideviewEntries, Bit5EntryWithKind1EndsInMode11) {
  const Called r = call(BODY, {{R2 + 7, 0x0A}, {R3 + 7, 0x20}, {ENCOUNTER_COUNT, 1}, {RESPAWN_KIND, 1}}, 0, 7);
  EXPECT_EQ(r.p.cycles, 6u + (34 + 22 + 6) + 41 + 8 + 29 + 78 + 15);
  EXPECT_EQ(r.p.ram(GAME_MODE), 0x11);
  EXPECT_EQ(r.p.ram(ENTRY_PAGE), 1);
  EXPECT_EQ(r.p.ram(ENTRY_FLAG), 1);
  EXPECT_EQ(r.p.ram(HERO_X_PAGE), 1);
  EXPECT_EQ(r.p.ram(CAMERA_X_PAGE), 1);
  EXPECT_EQ(r.p.ram(SPAWN_PAGE), 0);
  EXPECT_EQ(r.p.ram(SPAWN_PAGE_LIMIT), 2);
  EXPECT_EQ(r.p.ram(HERO_X), 0x70);
  EXPECT_EQ(r.p.ram(SPAWN_COLUMN), 0x0B);
  EXPECT_EQ(r.p.ram(SPAWN_COLUMN + 1), 0x06);
  EXPECT_EQ(r.p.after.cpu.x, 2);
  EXPECT_EQ(r.p.after.cpu.a, 0x11);
  // The same with another kind: on to the mode increment and the finish (bit 5: 2j + 1, then 7).
  const Called other = call(BODY, {{R2 + 7, 0x0A}, {R3 + 7, 0x20}, {ENCOUNTER_COUNT, 1}, {RESPAWN_KIND, 2}, {GAME_MODE, 4}}, 0, 7);
  EXPECT_EQ(other.p.cycles, 6u + (34 + 22 + 6) + 41 + 8 + 21 + 9 + (17 + 7));
  EXPECT_EQ(other.p.ram(GAME_MODE), 5);
}

// Bit 6 alone: the entry page by the terrain's parity (its high bits from 4 up).
TEST(SideviewEntries, Bit6EntryByTerrainParity) {
  struct Row {
    uint8_t terrain;
    uint64_t cost;
    uint8_t page, flag;
  };
  const Row rows[] = {{1, 13 + 11, 0, 0}, {2, 13 + 12, 3, 1}, {4, 16 + 11, 0, 0}, {8, 16 + 12, 3, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.terrain);
    const Called r = call(BODY, {{R2 + 9, 0x04}, {R3 + 9, 0x40}, {OW_WAY, row.terrain}, {ENCOUNTER_COUNT, 1}, {GAME_MODE, 4}}, 0, 9);
    // The finish: bit 5 clear, page 0 (k 6) or 3 (k 10), bit 7 clear.
    const uint64_t finish = 2 * 8 + (row.page == 3 ? 10 : 6) + 1 + 7;
    EXPECT_EQ(r.p.cycles, 6u + (34 + 22 + 6) + 41 + 8 + row.cost + 4 + 9 + finish);
    EXPECT_EQ(r.p.ram(ENTRY_PAGE), row.page);
    EXPECT_EQ(r.p.ram(ENTRY_FLAG), row.flag);
    EXPECT_EQ(r.p.ram(GAME_MODE), 5);
  }
}

// The finish on page 3 with R3 bits 5 and 7 clear changes only A and the flags.
TEST(SideviewEntries, FinishOnPage3ChangesOnlyAAndFlags) {
  const Called r = call(FINISH, {{R3 + 6, 0x40}, {ENTRY_PAGE, 3}}, 0x11, 6, 0x27);
  EXPECT_EQ(r.p.cycles, 6u + 2 * 8 + 10 + 1 + 7);
  EXPECT_TRUE(r.p.ram_changes.empty() || (r.p.ram_changes.size() == 2 && r.p.ram_changes[0].addr >= 0x100 && r.p.ram_changes[0].addr < 0x200));
  EXPECT_EQ(r.p.after.cpu.a, 0x80);
  EXPECT_EQ(r.p.after.cpu.x, 0x11);
  EXPECT_EQ(nvzc(r.p), FLAG_N);
  // Page 2: the placement there; R3 bit 7 picks mode $0C.
  const Called placed = call(FINISH, {{R3 + 6, 0x80}, {ENTRY_PAGE, 2}}, 0, 6);
  EXPECT_EQ(placed.p.cycles, 6u + 8 + 10 + 77 + 2);
  EXPECT_EQ(placed.p.ram(GAME_MODE), 0x0C);
  EXPECT_EQ(placed.p.ram(HERO_X_PAGE), 2);
  EXPECT_TRUE(placed.p.flag(FLAG_C));
}

// The side exit outside the worlds treats an area of $1D or more as area 0.
TEST(SideviewEntries, SideExitHighAreaIndexesAsArea0) {
  const Cells cells = {{SCENE, 0x20}, {HERO_X_PAGE, 2}, {WORLD, 0}, {EXITS + 2, 0x09}, {EXITS + 0x82, 0xFC}, {EXIT_KEEP_KIND, 0}, {HOUSE, 0}, {RESPAWN_KIND, 6}};
  const Called r = call(0xCF4C, cells);
  EXPECT_EQ(r.p.cycles, 6u + 6 + HIDE_ALL + 6 + SWAP_SAVED + 16 + 22 + (25 + 21 + 12 + 12));
  EXPECT_EQ(r.p.ram(SCENE), 2);
  EXPECT_EQ(r.p.ram(ENTRY_PAGE), 1);
  EXPECT_EQ(r.p.ram(ENTRY_FLAG), 1);
  EXPECT_EQ(r.p.ram(RESPAWN_KIND), 0);
  EXPECT_EQ(r.p.ram(GAME_MODE), 7);
  EXPECT_EQ(stack(r.p, 2), 0x09);  // the exit byte, over the high byte of $CF51
  // In a world the area counts: $20 x 4 + 2 reads $6B7E, the overworld exit.
  Cells world = cells;
  world[WORLD] = 3;
  const Called out = call(0xCF4C, world);
  EXPECT_EQ(out.p.ram(GAME_MODE), 0);
  EXPECT_EQ(out.p.ram(WORLD), 0);
  EXPECT_EQ(out.p.ram(MUSIC), 0x80);
  ASSERT_FALSE(out.p.after.apu_log.empty());
  EXPECT_EQ(out.p.after.apu_log.back().addr, 0x4000);
  EXPECT_EQ(out.p.after.apu_log.back().value, 0x90);
}

// The elevator exit with RAM $0743 = 8 reads one entry further on; an exit to page 0 puts the
// left spawn page at 3.
TEST(SideviewEntries, ElevatorExit) {
  // Area 3: index 3 x 4 + 1 (+1 at state 8) = 14, at $6B0A: past the page.
  const Cells cells = {{SCENE, 3}, {ELEVATOR_CONTROL, 8}, {EXITS + 13, 0xFF}, {EXITS + 14, 0x14}, {CAMERA_X, 0x75}, {GAME_MODE, 0x13}};
  const Called r = call(0xC644, cells);
  EXPECT_EQ(r.p.cycles, 6u + 6 + SWAP_SAVED + 20 + 61 + 2 + 156 + 9 + 27);
  EXPECT_EQ(r.p.ram(SCENE), 5);
  EXPECT_EQ(r.p.ram(HERO_X_PAGE), 0);
  EXPECT_EQ(r.p.ram(CAMERA_X_PAGE), 0);
  EXPECT_EQ(r.p.ram(SPAWN_PAGE), 3);
  EXPECT_EQ(r.p.ram(SPAWN_PAGE_LIMIT), 1);
  EXPECT_EQ(r.p.ram(ENTRY_PAGE), 4);
  EXPECT_EQ(r.p.ram(GAME_MODE), 0x14);
  EXPECT_EQ(r.p.after.cpu.x, 4);
  // Recorded at index 4 with the page just set.
  EXPECT_EQ(r.prg_ram(0x69A5 + 4), 0);
  EXPECT_EQ(r.prg_ram(0x69AC + 4), 0x70);
  // Any other state reads index 13.
  Cells plain = cells;
  plain[ELEVATOR_CONTROL] = 7;
  const Called other = call(0xC644, plain);
  EXPECT_EQ(other.p.ram(SCENE), 0x3F);
  EXPECT_EQ(other.p.cycles, 6u + 6 + SWAP_SAVED + 19 + 61 + 1 + 156 + 9 + 27);
}

// The bookkeeping writes two stack bytes, the flags of the scroll X less and plus $60 over it,
// and leaves SP as it was.
TEST(SideviewEntries, ExitBookkeeping) {
  const Called r = call(BOOKKEEPING, {{CAMERA_X, 0x75}, {CAMERA_X_PAGE, 3}, {SCROLL_X_SHADOW, 0x9C}, {SPAWN_EDGE_BITS, 0x5A}, {HERO_X_PAGE, 2}, {HERO_X, 0x8D}}, 2,
                     0x33, 0x24);
  EXPECT_EQ(r.p.cycles, 6u + 156);
  EXPECT_EQ(r.p.after.cpu.sp, r.p.before.cpu.sp);
  EXPECT_EQ(r.prg_ram(0x69B3 + 2), 0x90);
  EXPECT_EQ(r.prg_ram(0x69BA + 2), 0x5A);
  EXPECT_EQ(r.prg_ram(0x69AC + 2), 0x70);
  EXPECT_EQ(r.prg_ram(0x6997 + 2), 1);
  EXPECT_EQ(r.prg_ram(0x6982 + 2), 0);
  EXPECT_EQ(r.prg_ram(0x69A5 + 2), 3);
  EXPECT_EQ(r.prg_ram(0x697B + 2), 3);
  EXPECT_EQ(r.prg_ram(0x6989 + 2), 3);
  EXPECT_EQ(r.prg_ram(0x699E + 2), 0x0C);
  EXPECT_EQ(r.prg_ram(0x6990 + 2), 0);
  EXPECT_EQ(r.p.ram(EXIT_HERO_PAGE + 2), 2);
  EXPECT_EQ(r.p.ram(EXIT_HERO_X + 2), 0x80);
  // Under the return word: $70 + $60 (N and V) over $70 - $60 (C).
  EXPECT_EQ(stack(r.p, 2), 0xF4);
  EXPECT_EQ(stack(r.p, 3), 0x35);
  EXPECT_EQ(r.p.after.cpu.a, 0x80);
  EXPECT_EQ(r.p.after.cpu.p, 0x24 | FLAG_N);  // bit 4 clear, bit 5 set, I kept; C and V of 3 + 0 + 1
  // A scroll X of $A0 and more: the right spawn page one further, with the carry out.
  const Called far = call(BOOKKEEPING, {{CAMERA_X, 0xB0}, {CAMERA_X_PAGE, 0xFF}}, 0, 0, 0x24);
  EXPECT_EQ(far.prg_ram(0x6990), 1);
  EXPECT_EQ(far.prg_ram(0x699E), 0x00);
  EXPECT_TRUE(far.p.flag(FLAG_C));
}

// The door's exit code comes from the bank the first step selected.
TEST(SideviewEntries, DoorExitReadsTheSavedBank) {
  const Cells cells = {{SCENE, 1}, {HERO_X_PAGE, 1}, {EXIT_KEEP_KIND, 0}, {HOUSE, 0}, {RESPAWN_KIND, 5}};
  const Called bank0 = call(0xCFFC, cells);
  EXPECT_EQ(bank0.p.ram(SCENE), 3);
  EXPECT_EQ(bank0.p.ram(ENTRY_PAGE), 1);
  EXPECT_EQ(bank0.p.ram(GAME_MODE), 7);
  EXPECT_EQ(bank0.p.ram(RESPAWN_KIND), 0);
  EXPECT_EQ(bank0.p.cycles, 6u + 6 + SWAP_SAVED + 59 + 156 + 30 + 15);
  Cells saved1 = cells;
  saved1[SAVED_PRG_BANK] = 1;
  const Called bank1 = call(0xCFFC, saved1);
  EXPECT_EQ(bank1.p.ram(SCENE), 4);
  EXPECT_EQ(bank1.p.ram(ENTRY_PAGE), 2);
  // The last count of RAM $075B: the entry kind 8 unless the respawn kind is 7.
  Cells last = cells;
  last[HOUSE] = 1;
  const Called marked = call(0xCFFC, last);
  EXPECT_EQ(marked.p.ram(RESPAWN_KIND), 8);
  EXPECT_EQ(marked.p.ram(MUSIC), 0x80);
  EXPECT_EQ(marked.p.cycles, 6u + 6 + SWAP_SAVED + 59 + 156 + 30 + 33);
}

// Going outside: the row and column from the record (or from the code bytes for a record
// without a row), on at the bank-0 switch, then the next mode. The overworld's entry at $CCB3 is
// this routine.
TEST(SideviewEntries, GoOutside) {
  const Called r = call(0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x93}, {R1 + 4, 0xE7}, {R3 + 4, 0x00}, {GAME_MODE, 0x10}, {EXIT_COUNT, 3}, {HOUSE, 2}});
  EXPECT_EQ(r.p.cycles, 6u + 20 + 1 + 22 + 1 + 6 + SWAP_0 + 15);
  EXPECT_EQ(r.p.ram(OW_ROW), 0x13);
  EXPECT_EQ(r.p.ram(OW_COLUMN), 0x27);
  EXPECT_EQ(r.p.ram(GAME_MODE), 0x11);
  EXPECT_EQ(r.p.ram(EXIT_COUNT), 0);
  EXPECT_EQ(r.p.ram(HOUSE), 0);
  // No row of its own: the column byte at $CCC4 picks the row at $CCCB, else the one at $CCB0.
  EXPECT_EQ(call(0xCCB3, {{LOCATION, 4}, {R1 + 4, 0x15}}).p.ram(OW_ROW), 0x1B);
  EXPECT_EQ(call(0xCCB3, {{LOCATION, 4}, {R1 + 4, 0x15}}).p.cycles, 6u + 20 + 8 + 2 + 22 + 1 + 6 + SWAP_0 + 15);
  EXPECT_EQ(call(0xCCB3, {{LOCATION, 4}, {R1 + 4, 0x16}}).p.ram(OW_ROW), 0x2A);
  // R3 bit 6: one step beside the entrance, by the terrain and the side the hero left by.
  const Called beside = call(0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x13}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 2}, {PROBE_STEP, 2}});
  EXPECT_EQ(beside.p.ram(OW_COLUMN), 0x06);  // + 1, then - 2 when leaving left
  EXPECT_EQ(beside.p.cycles, 6u + 20 + 1 + 22 + 8 + 17 + 14 + 6 + SWAP_0 + 15);
  // From terrain 4 up the row moves instead: by the terrain's high bits (R0 bit 7) or the side.
  struct Beside {
    uint8_t r0, terrain, side;
    uint64_t cost;  // after the bit-6 test
    uint8_t row, column;
  };
  const Beside besides[] = {
      {0x93, 8, 2, 9 + 26 + 17, 0x12, 0x07},  // X = 8 >> 2 - 1 = 1: the row back past the entrance
      {0x13, 4, 1, 9 + 17 + 6, 0x14, 0x07},   // X = 1 - 1 = 0: the row one on
      {0x93, 1, 2, 8 + 20 + 5, 0x13, 0x08},   // terrain 1 with R0 bit 7: X = 0, the column one on
  };
  for (const Beside& b : besides) {
    SCOPED_TRACE(b.terrain);
    const Called r = call(0xCCB3, {{LOCATION, 4}, {R0 + 4, b.r0}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, b.terrain}, {PROBE_STEP, b.side}});
    EXPECT_EQ(r.p.ram(OW_ROW), b.row);
    EXPECT_EQ(r.p.ram(OW_COLUMN), b.column);
    EXPECT_EQ(r.p.cycles, 6u + 20 + 1 + 22 + b.cost + 6 + SWAP_0 + 15);
  }
  auto g = entries_cart().game();
  ow::register_traps(*g);
  EXPECT_EQ(g->traps.get(0xCCB3)->handler, &ow::ow_go_outside);
}

// The exits' twins with what they call and the tables they read; the side exit's twin runs past
// $CFFC, so it has a cartridge of its own.
SyntheticCart compose_exits_cart(bool side_exit) {
  qn_testkit::CartComposer fixtures;
  fixtures.add("mmc1", rom_routines::add_mmc1).add("sprite hide", rom_routines::add_sprite_hide);
  if (side_exit) {
    fixtures.add("side exit", rom_routines::add_side_exit);
  } else {
    fixtures.add("exits", rom_routines::add_sideview_exits).add("key entry", rom_routines::add_key_entry);
  }
  // The key areas' row limits by regions 0-2 (region 3 reads the entry's first byte), and entry
  // codes by terrain in the two banks (the last past the page).
  fixtures.add("tables", [](SyntheticCart& cart) {
    cart.code(0xCB32, {0x40, 0x20, 0x60});
    for (uint8_t bank = 0; bank < 2; ++bank)
      for (unsigned i = 0; i < 0x100; i += 3)
        cart.code_in_bank(bank, static_cast<uint16_t>(0x8409 + i), {static_cast<uint8_t>(i * 7 + bank * 0x55)});
    cart.code_in_bank(0, 0x8817, {0x0D, 0x44, 0x93, 0xFE, 0x21, 0x0D, 0x8A, 0x57});
    cart.code_in_bank(1, 0x8817, {0x12, 0x31, 0x02, 0xC7, 0x6B, 0x12, 0x00, 0xFF});
  });
  return fixtures.cart();
}

const SyntheticCart& exits_cart(bool side_exit) {
  static const SyntheticCart carts[2] = {compose_exits_cart(false), compose_exits_cart(true)};
  return carts[side_exit ? 1 : 0];
}

// The exits, the entry code and the bookkeeping against their twins, over the paths the tests
// above name and a seeded sweep. The twins' own JSRs push other return words: the stack below SP
// is set aside for the exits (the tests above check it by numbers).
// `twin_cycles`, when given, receives the twin's count.
std::string exit_diff(uint16_t routine, const Cells& cells, uint8_t x, uint8_t y, uint8_t p, uint64_t* twin_cycles = nullptr) {
  const SyntheticCart& cart = exits_cart(routine == 0xCF4C);
  auto run = qn_testkit::run_native_vs_rom(cart, routine, [&](game::Game& g, bool native) {
    if (native) {
      sv::register_traps(g);
      g.traps.insert({"bookkeeping", sv::sv_exit_bookkeeping, 0, rom_routines::BOOKKEEPING_TWIN, 7});
      g.traps.insert({"entry_finish", sv::sv_entry_finish, 0, rom_routines::FINISH_TWIN, 7});
      g.traps.insert({"entry_body", sv::sv_entry_body, 0, rom_routines::BODY_TWIN, 7});
    }
    for (const auto& [a, v] : cells) {
      if (a >= 0x6000 && a < 0x8000)
        g.prg_ram[a - 0x6000] = v;
      else
        g.ram[a & 0x7FF] = v;
    }
    g.cpu.x = x;
    g.cpu.y = y;
    g.cpu.p = p;
  });
  if (twin_cycles) *twin_cycles = run.rom.cycles;
  // The bank switches and the sprite hiding happen at their JSRs' cycles: in the port's run the
  // calling JSR's own 6 cycles are counted after the routine.
  std::string accesses;
  if (run.native.accesses.size() != run.rom.accesses.size()) accesses = "accesses differ in number\n";
  for (size_t i = 0; i < std::min(run.native.accesses.size(), run.rom.accesses.size()); ++i)
    if (run.native.accesses[i].cycle + 6 != run.rom.accesses[i].cycle || run.native.accesses[i].addr != run.rom.accesses[i].addr)
      accesses += "access " + std::to_string(i) + " at " + std::to_string(run.native.accesses[i].cycle) + "\n";
  if (routine != rom_routines::BOOKKEEPING_TWIN && routine != 0xCC97 && routine != rom_routines::FINISH_TWIN) run.forget_stale_stack();
  return accesses + run.diff();
}

TEST(SideviewEntries, ExitsMatchTheirTwins) {
  struct Row {
    const char* name;
    uint16_t routine;
    Cells cells;
    uint8_t x = 0, y = 0;
  };
  const Row rows[] = {
      {"entry code", 0xCC97, {{R2 + 9, 0xE5}}, 0, 9},
      {"entry code, past the page", 0xCC97, {{R2 + 0x90, 0x5A}}, 0, 0x90},
      {"bookkeeping", rom_routines::BOOKKEEPING_TWIN, {{CAMERA_X, 0x75}, {CAMERA_X_PAGE, 3}, {SCROLL_X_SHADOW, 0x9C}, {HERO_X, 0x8D}}, 2},
      {"bookkeeping, far right", rom_routines::BOOKKEEPING_TWIN, {{CAMERA_X, 0xB0}, {CAMERA_X_PAGE, 0xFF}}, 6},
      {"bookkeeping, left of $60", rom_routines::BOOKKEEPING_TWIN, {{CAMERA_X, 0x2F}, {CAMERA_X_PAGE, 0}}, 0},
      {"elevator, state 8, page 0", 0xC644, {{SCENE, 3}, {ELEVATOR_CONTROL, 8}, {EXITS + 14, 0x14}, {CAMERA_X, 0x75}}},
      {"elevator, page 2", 0xC644, {{SCENE, 0x41}, {EXITS + 6, 0x26}, {CAMERA_X, 0xC3}, {ROUTINE_INDEX, 5}}},
      {"side, high area", 0xCF4C, {{SCENE, 0x20}, {HERO_X_PAGE, 2}, {EXITS + 2, 0x09}, {RESPAWN_KIND, 6}}},
      {"side, kept kind, far area", 0xCF4C, {{SCENE, 3}, {HERO_X_PAGE, 1}, {WORLD, 2}, {EXITS + 13, 0xA6}, {EXIT_KEEP_KIND, 1}}},
      {"side, counted, last", 0xCF4C, {{SCENE, 3}, {EXITS + 12, 0x26}, {HOUSE, 1}, {SCENE_KIND, 2}}},
      {"side, counted, last, kind 7", 0xCF4C, {{SCENE, 3}, {EXITS + 12, 0x26}, {HOUSE, 1}, {SCENE_KIND, 7}}},
      {"side, counted", 0xCF4C, {{SCENE, 3}, {EXITS + 12, 0x26}, {HOUSE, 3}}},
      {"side, out of a world", 0xCF4C, {{SCENE, 3}, {WORLD, 4}, {EXITS + 12, 0xFE}, {LOCATION, 0x10}}},
      {"side, out, region", 0xCF4C, {{SCENE, 3}, {REGION, 2}, {EXITS + 12, 0xFD}}},
      {"side, out, region $82", 0xCF4C, {{SCENE, 3}, {REGION, 0x82}, {EXITS + 12, 0xFD}}},  // N from the region
      {"side, to area $24", 0xCF4C, {{SCENE, 3}, {EXITS + 12, 0x90}, {HOUSE, 2}}},          // $90: not counted
      {"side, out, area", 0xCF4C, {{SCENE, 3}, {EXITS + 12, 0xFF}}},
      {"side, out, nowhere", 0xCF4C, {{SCENE, 0}, {HERO_X_PAGE, 1}, {EXITS + 1, 0xFC}}},
      {"outside", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x93}, {R1 + 4, 0xE7}}},
      {"outside, no row, column matches", 0xCCB3, {{LOCATION, 4}, {R1 + 4, 0x15}}},
      {"outside, no row", 0xCCB3, {{LOCATION, 4}, {R1 + 4, 0x16}}},
      {"outside, record past the page", 0xCCB3, {{LOCATION, 0xD0}, {R1 + 0xD0, 0x15}, {R3 + 0xD0, 0x40}, {OW_WAY, 9}}},
      {"outside beside, small, left", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x13}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 2}, {PROBE_STEP, 2}}},
      {"outside beside, small, right", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x13}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 2}, {PROBE_STEP, 1}}},
      {"outside beside, small, R0 bit 7", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x93}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 1}}},
      {"outside beside, small, R0 bit 7, 3", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x93}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 3}}},
      {"outside beside, big, R0 bit 7", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x93}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 8}}},
      {"outside beside, big, R0 bit 7, 4", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x93}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 4}}},
      {"outside beside, big, left", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x13}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 4}, {PROBE_STEP, 2}}},
      {"outside beside, big, right", 0xCCB3, {{LOCATION, 4}, {R0 + 4, 0x13}, {R1 + 4, 0x07}, {R3 + 4, 0x40}, {OW_WAY, 5}, {PROBE_STEP, 1}}},
      {"door, bank 0", 0xCFFC, {{SCENE, 1}, {HERO_X_PAGE, 1}, {RESPAWN_KIND, 5}}},
      {"door, bank 1, last", 0xCFFC, {{SCENE, 1}, {HERO_X_PAGE, 1}, {SAVED_PRG_BANK, 1}, {HOUSE, 1}, {EXIT_KEEP_KIND, 3}}},
      {"door, last, kind 7", 0xCFFC, {{SCENE, 0x40}, {HOUSE, 1}, {SCENE_KIND, 7}}},
      {"key area", 0xCB35, {{LOCATION, 0xFF}, {REGION, 1}, {OW_ROW, 0x30}, {OW_COLUMN, 0x12}, {OW_TERRAIN, 6}, {RESPAWN_KIND, 9}}},
      {"key area, at the limit, bank 1", 0xCB35, {{LOCATION, 0xFF}, {REGION, 1}, {OW_ROW, 0x20}, {OW_TERRAIN, 9}, {SAVED_PRG_BANK, 1}}},
      {"key area, below the limit, low terrain", 0xCB35, {{LOCATION, 0xFF}, {REGION, 2}, {OW_ROW, 0x10}, {OW_TERRAIN, 2}, {R3 + 0x3E, 0xA0}}},
      {"key area, terrain 3", 0xCB35, {{LOCATION, 0xFF}, {OW_ROW, 0x50}, {OW_TERRAIN, 3}, {R3 + 0x3E, 0x20}, {RESPAWN_KIND, 1}}},
      {"key area, limit past the page", 0xCB35, {{LOCATION, 0xFF}, {REGION, 0xD0}, {OW_ROW, 0x50}, {OW_TERRAIN, 0x80}}},
      {"record 0, region 0", 0xCB35, {{R3, 0x40}, {OW_WAY, 3}}},
      {"record 0, region 2", 0xCB35, {{REGION, 2}, {MUSIC_KEEP_A, 1}}},
      {"record 5, no encounter", 0xCB35, {{LOCATION, 5}, {R2 + 5, 0x4C}, {R3 + 5, 0x80}}},
      {"record 5, an encounter", 0xCB35, {{LOCATION, 5}, {MUSIC_KEEP_B, 0x80}, {R3 + 5, 0x20}, {RESPAWN_KIND, 1}}},
      {"record 7, a return", 0xCB35, {{LOCATION, 7}, {R0 + 7, 0x80}, {R1 + 7, 0x40}, {R3 + 7, 0x0D}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(exit_diff(r.routine, r.cells, r.x, r.y, 0x24), "");
  }
  std::mt19937 rng(2634);
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  // The finish over every kind of R3 and entry page, with the page-crossing record.
  for (const uint8_t r3 : {0x00, 0x20, 0x80, 0xA0, 0x40, 0xE3})
    for (const uint8_t page : {0, 1, 2, 3, 4, 0xFF})
      for (const uint8_t y : {0x06, 0x43}) {
        SCOPED_TRACE("finish R3 " + std::to_string(r3) + " page " + std::to_string(page) + " record " + std::to_string(y));
        EXPECT_EQ(exit_diff(rom_routines::FINISH_TWIN, {{static_cast<uint16_t>(R3 + y), r3}, {ENTRY_PAGE, page}}, 9, y, 0xE5), "");
      }
  // The entry through a record over its kinds: return or not, the placement bits, the cells
  // that pick its costs.
  for (const uint8_t r0 : {0x00, 0x80})
    for (const uint8_t r3 : {0x00, 0x05, 0x1E, 0x20, 0x40, 0x60, 0xA0, 0xC0})
      for (const uint8_t kind : {1, 2})
        for (const uint8_t terrain : {1, 2, 5, 8}) {
          const Cells cells = {{R0 + 0x45, r0}, {R1 + 0x45, 0x80}, {R2 + 0x45, 0x4B}, {R3 + 0x45, r3}, {RESPAWN_KIND, kind}, {OW_WAY, terrain}, {REGION, 0}, {WORLD, 0}};
          SCOPED_TRACE("body R0 " + std::to_string(r0) + " R3 " + std::to_string(r3) + " kind " + std::to_string(kind) + " terrain " +
                       std::to_string(terrain));
          EXPECT_EQ(exit_diff(rom_routines::BODY_TWIN, cells, 3, 0x45, 0x24), "");
        }
  const uint16_t routines[] = {0xCC97, rom_routines::BOOKKEEPING_TWIN, 0xC644, 0xCF4C, 0xCFFC, rom_routines::FINISH_TWIN, rom_routines::BODY_TWIN, 0xCCB3, 0xCB35};
  for (int round = 0; round < 150; ++round) {
    for (const uint16_t routine : routines) {
      Cells c;
      for (const uint16_t cell : {SCENE, HERO_X, CAMERA_X, CAMERA_X_PAGE, SCROLL_X_SHADOW, SPAWN_EDGE_BITS, LOCATION, SCENE_KIND, MUSIC,
                                  SIDE_EXIT_CODE, SFX_PULSE1, ENTRY_PAGE, ENTRY_FLAG, GAME_MODE, EXIT_COUNT, ELEVATOR_EXITS, ROUTINE_INDEX})
        c[cell] = byte();
      c[SCENE] = static_cast<uint8_t>(rng() % 2 ? rng() % 0x30 : byte());
      c[HERO_X_PAGE] = static_cast<uint8_t>(rng() % 4);
      c[WORLD] = static_cast<uint8_t>(rng() % 2 ? 0 : rng() % 6);
      c[REGION] = static_cast<uint8_t>(rng() % 2 ? 0 : rng() % 4);
      c[ELEVATOR_CONTROL] = static_cast<uint8_t>(rng() % 2 ? 8 : byte());
      c[EXIT_KEEP_KIND] = static_cast<uint8_t>(rng() % 2 ? 0 : byte());
      c[HOUSE] = static_cast<uint8_t>(rng() % 4);
      c[SCENE_KIND] = static_cast<uint8_t>(rng() % 3 ? 7 : byte());
      c[SAVED_PRG_BANK] = static_cast<uint8_t>(rng() % 2);
      c[RESPAWN_KIND] = static_cast<uint8_t>(rng() % 3);
      c[OW_WAY] = static_cast<uint8_t>(rng() % 2 ? rng() % 12 : byte());
      c[PROBE_STEP] = static_cast<uint8_t>(rng() % 3);
      c[OW_ROW] = byte();
      c[OW_COLUMN] = byte();
      c[ENCOUNTER_COUNT] = static_cast<uint8_t>(rng() % 2 ? 0 : byte());
      c[MUSIC_KEEP_A] = static_cast<uint8_t>(rng() % 4 ? 0 : byte());
      c[MUSIC_KEEP_B] = static_cast<uint8_t>(rng() % 4 ? 0 : byte());
      c[OW_TERRAIN] = byte();
      if (routine == 0xCB35 && rng() % 2) c[LOCATION] = rng() % 2 ? 0xFF : 0;
      for (uint16_t i = 0; i < 0x100; i += 1 + rng() % 4) {
        c[static_cast<uint16_t>(R0 + i)] = byte();
        c[static_cast<uint16_t>(R1 + i)] = byte();
      }
      for (uint16_t i = 0; i < 0x100; i += 1 + rng() % 3) c[static_cast<uint16_t>(EXITS + i)] = static_cast<uint8_t>(rng() % 3 ? byte() : 0xFC | (rng() % 4));
      for (uint16_t i = 0; i < 0x100; i += 1 + rng() % 5) c[static_cast<uint16_t>(R2 + i)] = byte();
      SCOPED_TRACE(std::to_string(routine) + " round " + std::to_string(round));
      ASSERT_EQ(exit_diff(routine, c, static_cast<uint8_t>(routine == rom_routines::BOOKKEEPING_TWIN ? rng() % 7 : byte()), byte(),
                          static_cast<uint8_t>((byte() & 0xC3) | 0x24)),
                "");
    }
  }
}

// Every indexed read of the entries and exits that costs a cycle more across a page, each from
// two start states on one path: the read within its base's page and the read across it (the
// record number, region, terrain or exit index carried past the page's end). Each state is
// checked against the twin, and the twin's counts differ by the reads that cross, so the row
// holds the crossing it names. Records $05, $45, $90 and $C5 read R3, then R2, then R1 across
// ($6ABD, $6A7E and $6A3F from $43, $82 and $C1 on); R0's reads never cross.
TEST(SideviewEntries, EveryIndexedReadAcrossAPageAndWithin) {
  struct Start {
    Cells cells;
    uint8_t x = 0, y = 0;
  };
  struct Row {
    const char* name;
    uint16_t routine;
    Start within, across;
    uint64_t crossings = 1;
  };
  const auto at = [](uint16_t table, uint8_t y) { return static_cast<uint16_t>(table + y); };
  // A return entry through record y, and an ordinary one whose finish shifts R3 (two reads more).
  const auto back = [&](uint8_t y) { return Start{{{at(R0, y), 0x80}, {at(R1, y), 0x40}, {at(R2, y), 0x07}, {at(R3, y), 0x0D}}, 3, y}; };
  const auto onward = [&](uint8_t y) { return Start{{{at(R1, y), 0x40}, {at(R2, y), 0x07}, {at(R3, y), 0x00}}, 3, y}; };
  // The key area: record $3E, entered as a return (R0 = RAM $73 = $FF) or, with a lower row,
  // as an ordinary entry whose R3 bit 5 makes the rest of the path the same for any entry code.
  const Cells key = {{LOCATION, 0xFF}, {R3 + 0x3E, 0x20}, {RESPAWN_KIND, 2}};
  const auto with = [](Cells cells, const Cells& more) {
    for (const auto& [a, v] : more) cells[a] = v;
    return cells;
  };
  const auto outside = [&](uint8_t y, uint8_t row) { return Start{{{LOCATION, y}, {at(R0, y), row}, {at(R1, y), row ? 0x07 : 0x15}, {at(R3, y), 0x00}}}; };
  const Row rows[] = {
      {"entry code, R2", 0xCC97, {{{at(R2, 0x40), 0xE5}}, 0, 0x40}, {{{at(R2, 0x90), 0xE5}}, 0, 0x90}},
      {"return entry, R3", rom_routines::BODY_TWIN, back(0x05), back(0x45)},
      {"return entry, R2", rom_routines::BODY_TWIN, back(0x45), back(0x90)},
      {"return entry, R1", rom_routines::BODY_TWIN, back(0x90), back(0xC5)},
      {"entry, R3 and the finish's two", rom_routines::BODY_TWIN, onward(0x05), onward(0x45), 3},
      {"entry, R2", rom_routines::BODY_TWIN, onward(0x45), onward(0x90)},
      {"entry, R1", rom_routines::BODY_TWIN, onward(0x90), onward(0xC5)},
      // The finish's read of R3, then the placement's.
      {"finish and placement, R3", rom_routines::FINISH_TWIN, {{{at(R3, 0x06), 0x80}, {ENTRY_PAGE, 2}}, 9, 0x06},
       {{{at(R3, 0x43), 0x80}, {ENTRY_PAGE, 2}}, 9, 0x43}, 2},
      // The row limits of regions $10 and $D0 ($CB42 and $CC02), under a row above any limit.
      {"key area, the row limit", 0xCB35, {with(key, {{REGION, 0x10}, {OW_ROW, 0xFF}, {OW_TERRAIN, 6}})},
       {with(key, {{REGION, 0xD0}, {OW_ROW, 0xFF}, {OW_TERRAIN, 6}})}},
      // Terrain $7F: entry code $8409 + $F6 below region 0's limit, + $F7 at it.
      {"key area, the entry code", 0xCB35, {with(key, {{OW_ROW, 0x30}, {OW_TERRAIN, 0x7F}})}, {with(key, {{OW_ROW, 0x50}, {OW_TERRAIN, 0x7F}})}},
      {"going outside, R3", 0xCCB3, outside(0x05, 0x13), outside(0x45, 0x13)},
      {"going outside, R1", 0xCCB3, outside(0x90, 0x13), outside(0xC5, 0x13)},
      // Without a row of its own R1 is read twice: for the column compare and for the column.
      {"going outside, no row, R1 twice", 0xCCB3, outside(0x90, 0), outside(0xC5, 0), 2},
      // Area $3A: the door exit code at $8817 + $E8 on page 0, + $E9 on page 1, read twice.
      {"door exit, the exit code", 0xCFFC, {{{SCENE, 0x3A}, {HERO_X_PAGE, 0}}}, {{{SCENE, 0x3A}, {HERO_X_PAGE, 1}}}, 2},
      // Exit entries 3 and 4: $6AFF against $6B00, read once (the side exit rereads it from the
      // stack); entries 1 and 5 for the elevator, read twice.
      {"side exit, the exit entry", 0xCF4C, {{{SCENE, 0}, {HERO_X_PAGE, 3}, {EXITS + 3, 0x26}}}, {{{SCENE, 1}, {HERO_X_PAGE, 0}, {EXITS + 4, 0x26}}}},
      {"elevator exit, the exit entry", 0xC644, {{{SCENE, 0}, {EXITS + 1, 0x26}}}, {{{SCENE, 1}, {EXITS + 5, 0x26}}}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint64_t within = 0;
    uint64_t across = 0;
    EXPECT_EQ(exit_diff(r.routine, r.within.cells, r.within.x, r.within.y, 0x24, &within), "");
    EXPECT_EQ(exit_diff(r.routine, r.across.cells, r.across.x, r.across.y, 0x24, &across), "");
    EXPECT_EQ(across, within + r.crossings);
  }
}

// The quality-of-life hook over the native entry at $CB35: the entry runs whole underneath (a
// return into town world 1), then the hook puts the hero at the town's end on the side it came
// from; nothing else differs from the entry alone.
TEST(SideviewEntries, EntryUnderTheQualityOfLifeHook) {
  const Cells town = {{LOCATION, 5}, {R0 + 5, 0x80}, {R2 + 5, 0x07}, {R3 + 5, 0x05}, {OW_WAY, 2}, {ENTRY_PAGE, 9}, {GAME_MODE, 9}};
  const Called plain = call(0xCB35, town);
  auto g = entries_cart().game();
  sv::register_traps(*g);
  for (const auto& [a, v] : town) (a >= 0x6000 ? g->prg_ram[a - 0x6000] : g->ram[a]) = v;
  enh::Enhancements options;
  options.qol.enter_town_from_side = true;
  g->set_enhancements(options);
  ASSERT_NE(g->traps.get(0xCB35)->handler, &sv::sv_key_entry);
  const Probe hooked = qn_testkit::run_call(*g, 0xCB35);
  EXPECT_FALSE(hooked.fault);
  EXPECT_EQ(plain.p.ram(GAME_MODE), 0);
  EXPECT_EQ(plain.p.ram(WORLD), 1);
  EXPECT_EQ(plain.p.ram(ENTRY_PAGE), 0);
  EXPECT_EQ(hooked.ram(ENTRY_PAGE), 3);
  EXPECT_EQ(hooked.ram(ENTRY_FLAG), 1);
  EXPECT_EQ(hooked.cycles, plain.p.cycles);
  for (uint16_t a = 0; a < 0x800; ++a)
    if (a != ENTRY_PAGE && a != ENTRY_FLAG) {
      EXPECT_EQ(hooked.ram(a), plain.p.ram(a)) << a;
    }
  EXPECT_EQ(g->enh_state->place_saved, 1);
}

}  // namespace
}  // namespace qn_core::natives_test
