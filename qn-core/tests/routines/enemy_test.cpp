// The enemies' routines: registration, the totals and results of their edge cases (port and twin
// alike), a chain through the trap table, and every routine against its 6502 twin over the paths
// it takes and a seeded sweep of start states.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/cart_composer.hpp"
#include "qn_testkit/family_fixtures.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"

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

using Cells = std::map<uint16_t, uint8_t>;

// The address the behaviour routines go on at in the cases below; the sweep plants a JMP $C100
// there, so a run that reaches it ends at the sweep's default stop in both games.
constexpr uint16_t GO_ON = 0xDE40;
// Each case writes $00 and $C4 into the pointer pair at $6D8D/$6D8E plus twice the enemy type, so
// the dispatch lands here.
constexpr uint16_t BEHAVIOUR = 0xC400;  // where the behaviour table below points

// The twins with the hero twins they call, and fixed-bank tables whose values tell.
SyntheticCart enemy_cart() {
  // One cartridge made of the hero, hero-combat and enemy twins and the fixed-bank tables; tests
  // take their games from it with game(), so the native and the ROM run start from the same image.
  return qn_testkit::CartComposer()
      .add("hero", rom_routines::add_hero)
      .add("hero combat", rom_routines::add_hero_combat)
      .add("enemies", rom_routines::add_enemies)
      .add("tables",
           [](SyntheticCart& cart) {
             cart.code(0xD6DB, {0x08, 0xF8, 0x10, 0xF0});  // flyer: sink, drift
             cart.code(0xD8BF, {0x00, 0xFC, 0x04});        // elevator
             cart.code(0xD9FE, {0x18, 0xE8});              // walker jumps
             cart.code(0xDB50, {0x99, 0x20, 0xE0});        // projectile speed by facing
             // The class-0 experience case expects $05 in EXPERIENCE_GAIN_LO, the first byte of
             // this table.
             cart.code(0xDDC0, {0x05, 0x0A, 0x14, 0x1E, 0x32, 0x46, 0x64, 0x96, 0xC8, 0xFA, 0x2C, 0x90, 0xF4, 0x58, 0xBC, 0xFF});
             // Read together with the table above by the same class-0 experience case; its first
             // entry is zero.
             cart.code(0xDDDC, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x02, 0x02, 0x03});
             // In DefeatCountDecidesTheDrop the drop 0x25 is entry 13 (5 | 8) of this table, in
             // its second half.
             cart.code(0xE870, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27});
           })
      .cart();
}

// Addresses from $6000 up to $7FFF go to cartridge RAM at their offset from $6000; any other
// address is masked to 11 bits, so a mirror of internal RAM lands on its 2 KiB original.
void set(game::Game& g, const Cells& cells) {
  for (const auto& [a, v] : cells) {
    if (a >= 0x6000 && a < 0x8000)
      g.prg_ram[a - 0x6000] = v;
    else
      g.ram[a & 0x7FF] = v;
  }
}

// Takes the base by value and overwrites it with the extra cells; where both name an address, the
// value in more wins.
Cells with(Cells cells, const Cells& more) {
  for (const auto& [a, v] : more) cells[a] = v;
  return cells;
}

// Keeps only N, V, Z and C, so expected flags need not match the I, D and unused bits.
uint8_t nvzc(const Probe& p) { return p.after.cpu.p & (FLAG_N | FLAG_V | FLAG_Z | FLAG_C); }

// Test-only entries at the subroutines, so that they are called like routines.
void register_bodies(game::Game& g) {
  // Zero cost and bank 7, like the real entries, at internal subroutine addresses, so versus and
  // the edge-case table can call these bodies as routines.
  g.traps.insert({"slot_scan", routines::enemy::slot_scan_body, 0, 0xDBFD, 7});
  g.traps.insert({"removal_test", routines::enemy::removal_test, 0, 0xDD34, 7});
  g.traps.insert({"ldd3d", routines::enemy::forget_and_free_slot, 0, 0xDD3D, 7});
  g.traps.insert({"lde20", routines::enemy::turn_into_drop, 0, 0xDE20, 7});
}

struct Start {
  Cells cells;
  uint8_t a = 0, x = 0, y = 0, p = 0x24;
};

// Cells go in first, then the registers; both games in a comparison get the same call, so their
// starts differ only in what was registered.
void prepare(game::Game& g, const Start& s) {
  set(g, s.cells);
  g.cpu.a = s.a;
  g.cpu.x = s.x;
  g.cpu.y = s.y;
  g.cpu.p = s.p;
}

// Runs the routine from the same start natively, with the enemy traps and the test bodies
// registered, and as 6502 code alone; stop, when given, is the address where both runs end.
qn_testkit::NativeVsRom versus(const SyntheticCart& cart, uint16_t routine, const Start& s, std::optional<uint16_t> stop = std::nullopt) {
  return qn_testkit::run_native_vs_rom(
      cart, routine,
      [&](game::Game& g, bool native) {
        if (native) {
          routines::enemy::register_traps(g);
          register_bodies(g);
        }
        prepare(g, s);
      },
      stop);
}

// The order of entries() matters: each index is checked against the address list and four names by
// position.
TEST(Enemy, RegistersTwentyOneEntriesInOrder) {
  const auto entries = routines::enemy::entries();
  // ASSERT so the indexing below never reads past a short list.
  ASSERT_EQ(entries.size(), 21u);
  const uint16_t addrs[] = {0xD6CA, 0xD6C1, 0xDA02, 0xDC91, 0xE8EB, 0xDD47, 0xE18F, 0xDDEC, 0xE880, 0xDBCE, 0xDBFB,
                            0xE6E8, 0xDA0C, 0xD6DF, 0xDC15, 0xD888, 0xD8C2, 0xD991, 0xDEB8, 0xDEC8, 0xDEBE};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].addr, addrs[i]);
    EXPECT_EQ(entries[i].cycles, 0u);
    EXPECT_EQ(entries[i].bank, 7);
  }
  EXPECT_EQ(entries[0].name, "bank7_enemy_every_frame_routine");
  EXPECT_EQ(entries[3].name, "bank7_Determine_Enemy_Facing_Direction_relative_to_Tovan");
  EXPECT_EQ(entries[11].name, "LE6E8_projectile_disintegrate");
  EXPECT_EQ(entries[20].name, "bank7_Gravity");
  // An empty string from registration_fault is the passing result for this cartridge and the enemy
  // registration.
  EXPECT_EQ(qn_testkit::registration_fault(*enemy_cart().game(), entries, routines::enemy::register_traps), "");
}

// The edge cases with the totals their steps add up to, met by the port (the family registered)
// and by the twin on its own.
TEST(Enemy, EdgeCaseTotals) {
  // Each case runs twice: the port with its traps, then the twin with none, and both must pay the
  // same total and go on at the same place.
  const SyntheticCart cart = enemy_cart();
  struct Case {
    const char* name;
    uint16_t routine;
    Start start;
    // The test adds the 6 cycles of the calling JSR to this figure.
    uint64_t cycles;  // after the calling JSR
    std::optional<uint16_t> next;
    Cells after;
    std::optional<uint8_t> a = std::nullopt;
    std::optional<uint8_t> y = std::nullopt;
    std::optional<uint8_t> flags = std::nullopt;  // N V Z C
  };
  // Pointer pairs for doubled types 6, $0A and $74: type 3 doubles to 6, type $85 to $10A whose
  // low byte $0A comes with the carry, and type $3A to $74, all pointing at BEHAVIOUR.
  const Cells behaviours = {{0x6D8D + 6, 0x00}, {0x6D8E + 6, 0xC4}, {0x6D8D + 0x0A, 0x00}, {0x6D8E + 0x0A, 0xC4},
                            {0x6D8D + 0x74, 0x00}, {0x6D8E + 0x74, 0xC4}};
  // In the page case $6D8D + $74 is $6E01 and $6D8E + $74 is $6E02, both on the next page, which
  // is where its 29 cycles against 27 come from.
  const std::vector<Case> cases = {
      {"dispatch", 0xD6CA, {with(behaviours, {{ENEMY_TYPE + 2, 3}}), 0, 2}, 27, BEHAVIOUR, {{JUMP_TARGET_HI, 0xC4}}, 0xC4, 6, FLAG_N},
      // $85 doubles to $0A with the carry.
      {"dispatch, type $85", 0xD6CA, {with(behaviours, {{ENEMY_TYPE, 0x85}})}, 27, BEHAVIOUR, {}, 0xC4, 0x0A, FLAG_N | FLAG_C},
      {"dispatch across a page", 0xD6CA, {with(behaviours, {{ENEMY_TYPE, 0x3A}})}, 29, BEHAVIOUR, {}, 0xC4, 0x74},
      {"contact gate, no contact", 0xD6C1, {{{ENEMY_FLAGS + 1, 0xEF}}, 0, 1, 0, 0xE5}, 15, {}, {}, 0, {}, FLAG_V | FLAG_Z | FLAG_C},
      {"contact gate, contact", 0xD6C1, {{{ENEMY_FLAGS + 1, 0x10}}, 0, 1}, 11, 0xE2EF, {}, 0x10},
      {"stun gate, free", 0xDA02, {{}, 0x55, 3}, 14, {}, {}, 0, {}, FLAG_Z},
      // Stunned: the calling word ($FFE2) is dropped and A is its high byte.
      {"stun gate, stunned", 0xDA02, {{{ENEMY_STUN + 3, 9}}, 0, 3}, 17, GO_ON, {}, 0xFF, {}, FLAG_N},
      {"flip at $80", 0xE8EB, {{{ENEMY_X_SPEED + 5, 0x80}, {ENEMY_FACING + 5, 2}}, 0, 5, 0, 0x41}, 30, {}, {{ENEMY_X_SPEED + 5, 0x80}, {ENEMY_FACING + 5, 1}}, 0x7F, 0x80,
       FLAG_N | FLAG_V | FLAG_C},
      {"flip at 0", 0xE8EB, {{{ENEMY_FACING, 1}}}, 30, {}, {{ENEMY_X_SPEED, 0}, {ENEMY_FACING, 2}}, 0xFF, 0, FLAG_Z},
      {"remove, X = 5", 0xDD47, {{{ENEMY_SLOT_STATE + 5, 1}}, 0, 5}, 12, {}, {{0x00BB, 0}}, 0, {}, FLAG_Z},
      {"free slot, all busy", 0xDBFD, {{{0x87, 1}, {0x88, 2}, {0x89, 3}, {0x8A, 4}, {0x8B, 5}, {0x8C, 6}}, 0, 0, 5}, 78, {}, {}, 1, 0xFF, FLAG_N | FLAG_C},
      {"kill all from 0, free", 0xE18F, {{{CURRENT_OBJECT, 4}}}, 20, {}, {}, 0, {}},
      {"table entry, none", 0xDD3D, {{{ENEMY_TABLE_INDEX + 2, 0x80}, {ENEMY_SLOT_STATE + 2, 1}}, 0, 2}, 19, {}, {{ENEMY_SLOT_STATE + 2, 0}}, 0, 0x80, FLAG_Z},
      {"table entry", 0xDD3D, {{{ENEMY_TABLE_INDEX, 0x10}, {AREA_TABLE_PTR, 0xF8}, {AREA_TABLE_PTR + 1, 0x06}, {0x0708, 0xC3}}}, 32, {}, {{0x0708, 0x43}}},
      {"flyer contact", 0xD6DF, {{{ENEMY_FLAGS + 1, 0x10}}, 0, 1}, 6 + 31, 0xE2EF, {}, 0x10},
      {"flyer stunned", 0xD6DF, {{{ENEMY_STUN + 1, 1}}, 0, 1}, 6 + 17, GO_ON, {}, 0xD6, {}, FLAG_N},
      {"walker, no jump", 0xDA0C, {{}, 0, 2}, 6 + 14 + 12, 0xDA47, {}, 0, {}},
      {"shooter", 0xD888, {{}, 0, 2}, 6 + 20, 0xD848, {}, 0, {}, FLAG_Z},
      {"locked door", 0xD991, {}, 6, GO_ON, {}},
      {"elevator, idle", 0xD8C2, {}, 13, GO_ON, {}},
      // At a stop at the exit line, and carried there.
      {"elevator exit at a stop", 0xD8C2, {{{ENEMY_FLAGS, 0x10}, {ELEVATOR_CONTROL, 4}, {HERO_FLAGS, 4}, {ENEMY_Y, 0xD8}, {SCROLL_X_SHADOW, 5}}}, 98, 0xE187,
       {{HERO_X, 0x70}, {SPAWN_COLUMN, 0x0B}, {SPAWN_COLUMN_RIGHT, 0x06}, {ELEVATOR_RIDE, 0x10}, {SCROLL_X_SHADOW, 0}}, 0x13, {}, FLAG_C},
      {"elevator exit, control 0", 0xD8C2, {{{ENEMY_FLAGS, 0x10}, {ENEMY_Y, 0xF0}, {CAMERA_X, 9}}}, 98, 0xE187, {{HERO_Y, 0xF8}, {CAMERA_X, 0}}, 0x13, {}, FLAG_C},
      {"elevator below the line", 0xD8C2, {{{ENEMY_FLAGS, 0x10}, {ENEMY_Y, 0xD7}}}, 71, GO_ON, {{HERO_Y, 0xDF}}, 0xD7, {}, FLAG_N},
      {"elevator at a stop, high", 0xD8C2, {{{ENEMY_FLAGS, 0x10}, {ELEVATOR_CONTROL, 8}, {HERO_FLAGS, 8}, {ENEMY_Y, 0x40}}}, 71, GO_ON, {}, 0x40, {}, 0},
  };
  // Results are checked only where a case gives them: an empty after map, or a missing a, y or
  // flags, leaves that part unchecked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    // The port's run: every enemy trap and the test bodies are registered before the start state.
    routines::enemy::register_traps(*g);
    register_bodies(*g);
    prepare(*g, c.start);
    // c.next is also the stop, so a routine that jumps on ends there and continue_at records the
    // jump.
    const Probe p = qn_testkit::run_call(*g, c.routine, c.next);
    // The JSR's 6 cycles plus the case's total.
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    EXPECT_EQ(p.continue_at, c.next);
    for (const auto& [a, v] : c.after) EXPECT_EQ(p.ram(a), v) << std::hex << a;
    if (c.a) {
      EXPECT_EQ(p.after.cpu.a, *c.a);
    }
    if (c.y) {
      EXPECT_EQ(p.after.cpu.y, *c.y);
    }
    if (c.flags) {
      EXPECT_EQ(nvzc(p), *c.flags);
    }
    // The twin meets the same totals on its own.
    auto rom = cart.game();
    // A fresh game from the same cartridge with nothing registered, so this run executes only 6502
    // code.
    prepare(*rom, c.start);
    // For the twin only the total and the place it goes on are compared, not RAM or registers.
    const Probe r = qn_testkit::run_rom(*rom, c.routine, c.next);
    EXPECT_EQ(r.cycles, 6 + c.cycles);
    EXPECT_EQ(r.continue_at, c.next);
  }
}

// Slots are scanned from Y = 5 downward; with the top k slots busy the scan finds slot 5 − k after
// paying 12 cycles per busy slot, e.g. k = 2 finds slot 3 in 6 + 34 + 24 = 64 cycles.
TEST(Enemy, FreeSlotFoundAtEachProbe) {
  const SyntheticCart cart = enemy_cart();
  for (uint8_t k = 0; k <= 5; ++k) {
    SCOPED_TRACE(k);
    Cells busy;
    for (uint8_t s = 0; s < 6; ++s) {
      // The highest k slots get state 3, the rest 0.
      busy[PROJ_STATE + s] = s >= 6 - k ? 3 : 0;
      // A nonzero Y speed in every slot shows below that the found slot's speed is cleared to 0.
      busy[PROJ_Y_SPEED + s] = 9;
    }
    // A of $77 and P of $E5 are set so that the register and flag results come from the routine.
    const auto run = versus(cart, 0xDBFD, {busy, 0x77, 0, 5, 0xE5});
    EXPECT_EQ(run.diff(), "");
    // k = 0 gives the base of 34: slot 5 is free at the first probe.
    EXPECT_EQ(run.native.cycles, 6u + 34 + 12 * k);
    const auto slot = static_cast<uint8_t>(5 - k);
    EXPECT_EQ(run.native.after.cpu.y, slot);
    EXPECT_EQ(run.native.ram(PROJ_FLAG + slot), 1);
    EXPECT_EQ(run.native.ram(PROJ_FACING + slot), 1);
    EXPECT_EQ(run.native.ram(PROJ_Y_SPEED + slot), 0);
    // Only V and Z are expected, so the entry's N and C from $E5 are cleared by the routine while
    // V is left.
    EXPECT_EQ(nvzc(run.native), FLAG_V | FLAG_Z);
  }
}

// The carry is pushed below the routine's own return word and stays in memory after the pulls.
TEST(Enemy, VerticalMoveLeavesItsCarryOnTheStack) {
  auto g = enemy_cart().game();
  routines::enemy::register_traps(*g);
  set(*g, {{ENEMY_Y_SPEED + 1, 0x18}, {OBJ_Y_FRACTION + 2, 0xC0}, {ENEMY_Y + 1, 0x40}});
  g->cpu.x = 1;
  // Starting SP at $F0 puts each pushed byte at a known cell checked below.
  g->cpu.sp = 0xF0;
  const Probe p = qn_testkit::probe_jsr(*g, 0xDEC8);
  // The JSR's word at $01F0/$01EF, the routine's own at $01EE/$01ED, the carry below it.
  EXPECT_EQ(p.ram(0x01EE), 0xDE);
  EXPECT_EQ(p.ram(0x01ED), 0xCB);
  EXPECT_EQ(p.ram(0x01EC), 1);
  EXPECT_EQ(p.ram(ENEMY_Y + 1), 0x42);
  // SP is back where the JSR started it, so every push was pulled, yet the bytes below SP remain.
  EXPECT_EQ(p.after.cpu.sp, 0xF0);
  EXPECT_EQ(p.after.cpu.x, 1);
  EXPECT_EQ(p.cycles, 6u + 8 + 106 + 8);
}

// A defeat that reaches the count decides a drop for the enemy in RAM $10, which the experience
// routine then turns into it; the count and the drop code come from the image at every call.
TEST(Enemy, DefeatCountDecidesTheDrop) {
  // Each probe below runs on the same game, so RAM left by one call is the next call's start.
  auto g = enemy_cart().game();
  routines::enemy::register_traps(*g);
  // Offset of the bank seen at $C000, so adding a CPU address gives the ROM byte the code reads
  // there.
  const size_t bank = g->prg_window[1] - 0xC000;
  // A count of 3: the first call moves the counter from 1 to 2 with no drop, the second reaches 3
  // and resets it to 0.
  g->prg_rom[bank + 0xE8A0] = 3;
  // Operand bytes the experience routine reads from the image: $31 lands in ENEMY_X and $44 in
  // ENEMY_CODE below.
  g->prg_rom[bank + 0xDE0F] = 0x31;
  g->prg_rom[bank + 0xDE19] = 0x44;
  set(*g, {{ENEMY_TYPE + 2, 5}, {0x6DD5 + 5, 0x15}, {0x6DF9 + 5, 0x80}, {DEFEAT_COUNTERS + 2, 1}, {CURRENT_OBJECT, 2},
           {ENEMY_CHANCE + 2, 0x0D}, {0x6E1D + 5, 0xFF}, {ENEMY_TABLE_INDEX + 2, 0x90}});
  g->cpu.x = 2;
  // Below the count the class stays 5 and no drop is decided.
  Probe p = qn_testkit::probe_jsr(*g, 0xE880);
  EXPECT_EQ(p.ram(DEFEAT_COUNTERS + 2), 2);
  EXPECT_EQ(p.ram(ENEMY_CLASS + 2), 5);
  EXPECT_EQ(p.cycles, 6u + 55 + 36);
  p = qn_testkit::probe_jsr(*g, 0xE880);
  EXPECT_EQ(p.ram(DEFEAT_COUNTERS + 2), 0);
  EXPECT_EQ(p.ram(ENEMY_CLASS + 2), 0x82);          // 5 >> 1 with bit 7
  EXPECT_EQ(p.ram(ENEMY_DROP + 2), 0x25);           // class 2: the second half, 5 | 8
  EXPECT_EQ(p.cycles, 6u + 21 + 62 + 11 + 36);
  // The decided drop also sets the slot state to 2 and the timer to the drop code.
  EXPECT_EQ(p.ram(ENEMY_SLOT_STATE + 2), 2);
  EXPECT_EQ(p.ram(ENEMY_TIMER + 2), 0x25);
  // The experience routine now takes the drop path: no experience, the special placement.
  p = qn_testkit::probe_jsr(*g, 0xDDEC);
  EXPECT_EQ(p.ram(EXPERIENCE_GAIN_LO), 0);
  EXPECT_EQ(p.ram(ENEMY_CODE + 2), 0x25);
  EXPECT_EQ(p.ram(ENEMY_TYPE + 2), 1);
  EXPECT_EQ(p.cycles, 6u + 8 + 52 + 25);
  // A patched count takes effect at the next call.
  g->prg_rom[bank + 0xE8A0] = 1;
  set(*g, {{ENEMY_TYPE + 2, 5}});
  // With the count patched to 1 a single defeat reaches it, so the counter is reset to 0 at once.
  p = qn_testkit::probe_jsr(*g, 0xE880);
  EXPECT_EQ(p.ram(DEFEAT_COUNTERS + 2), 0);
  // Experience with the special placement reads both operands.
  set(*g, {{ENEMY_CLASS + 2, 0}, {ENEMY_TYPE + 2, 5}});
  // Class 0 leaves the drop path, so experience is gained and the placement operands are written.
  p = qn_testkit::probe_jsr(*g, 0xDDEC);
  EXPECT_EQ(p.ram(EXPERIENCE_GAIN_LO), 0x05);  // class 0 reads $DDC0 and $DDDC themselves
  EXPECT_EQ(p.ram(ENEMY_X + 2), 0x31);
  EXPECT_EQ(p.ram(ENEMY_Y + 2), 0x18);
  EXPECT_EQ(p.ram(ENEMY_CODE + 2), 0x44);
  // Changing the operand byte changes the next result, so the routine reads it from the image at
  // each call and not once at registration.
  g->prg_rom[bank + 0xDE19] = 0x45;
  set(*g, {{ENEMY_CLASS + 2, 0}, {ENEMY_TYPE + 2, 5}});
  EXPECT_EQ(qn_testkit::probe_jsr(*g, 0xDDEC).ram(ENEMY_CODE + 2), 0x45);
}

TEST(Enemy, KillAllFollowsTheLoopsSignBit) {
  // Entered at $90 the loop visits that slot alone: the next X has bit 7 set.
  auto g = enemy_cart().game();
  // Only the enemy traps are registered; nothing here calls into the hero routines.
  routines::enemy::register_traps(*g);
  // Its cells wrap in page 0: $B6 + $90 is $46.
  set(*g, {{0x46, 2}, {0x4C, 0x80}, {ENEMY_SLOT_STATE, 1}});
  // X = $90: after this slot the next X has bit 7 set and the loop stops, so slot 0's state is
  // left at 1.
  g->cpu.x = 0x90;
  const Probe p = qn_testkit::probe_jsr(*g, 0xE18F);
  EXPECT_EQ(p.ram(0x46), 1);  // freed, then counted up
  EXPECT_EQ(p.ram(ENEMY_SLOT_STATE), 1);
  // The four terms are the steps of one pass through the loop for one slot.
  EXPECT_EQ(p.cycles, 6u + 12 + 19 + 6 + 13);
}

// The hero-contact gate goes on at the hit routine, which fires in turn: both are logged and their
// costs add up.
TEST(Enemy, ContactGateChainsIntoTheHit) {
  auto g = enemy_cart().game();
  // The player traps make the hit routine at $E2EF run natively too, so the chain stays within the
  // port.
  routines::player::register_traps(*g);
  routines::enemy::register_traps(*g);
  set(*g, {{ENEMY_FLAGS + 1, 0x10}, {ENEMY_TYPE + 1, 3}, {INVULNERABLE, 2}, {0x6DF9 + 3, 0x02}});
  g->cpu.x = 1;
  // Cleared so the log holds only this call's two entries.
  g->trap_log.clear();
  const Probe p = qn_testkit::run_call(*g, 0xD6C1);
  EXPECT_FALSE(p.fault);
  // 11 cycles for the gate and 36 for the hit routine it goes on to.
  EXPECT_EQ(p.cycles, 6u + 11 + 36);
  EXPECT_EQ(p.ram(DAMAGE), 2);
  ASSERT_EQ(g->trap_log.size(), 2u);
  EXPECT_EQ(g->trap_log[0].addr, 0xD6C1);
  EXPECT_EQ(g->trap_log[1].addr, 0xE2EF);
  EXPECT_EQ(g->trap_log[1].name, "bank7_Tovan_Hit_Routine");
}

// Each routine's paths against its twin, stopping where the routine goes on.
TEST(Enemy, EveryPathMatchesItsTwin) {
  // Each row compares the whole end state of both runs through diff, so no expectations are
  // written out.
  const SyntheticCart cart = enemy_cart();
  // Type $FF doubles to $1FE, whose low byte $FE picks the pointer $1234, the stop of the
  // "dispatch, type $FF" row.
  const Cells behaviours = {{0x6D8D + 0x0A, 0x00}, {0x6D8E + 0x0A, 0xC4}, {0x6D8D + 0xFE, 0x34}, {0x6D8E + 0xFE, 0x12}};
  // All six cells $87 to $8C nonzero, so a scan finds no free slot; rows clear one of them to
  // leave exactly one free.
  const Cells all_busy = {{0x87, 1}, {0x88, 2}, {0x89, 3}, {0x8A, 4}, {0x8B, 5}, {0x8C, 6}};
  const Cells contact = {{ENEMY_FLAGS + 1, 0x10}};
  // Hero left of the enemy in slot 1, then right of it below; the facing and walker rows take both
  // sides.
  const Cells hero_left = {{HERO_X, 0x40}, {ENEMY_X + 1, 0x90}};
  const Cells hero_right = {{HERO_X, 0xC0}, {ENEMY_X + 1, 0x10}};
  // The flyer rows pair these levels with the enemy's Y of $50 to reach each state of its code.
  const Cells levels = {{FLYER_LEVELS, 0x30}, {FLYER_LEVELS + 1, 0x50}, {ENEMY_Y + 1, 0x50}};
  struct Row {
    const char* name;
    uint16_t routine;
    Start start;
    std::optional<uint16_t> stop = std::nullopt;
  };
  const Row rows[] = {
      {"dispatch, type $85", 0xD6CA, {with(behaviours, {{ENEMY_TYPE, 0x85}})}, BEHAVIOUR},
      {"dispatch, type $FF", 0xD6CA, {with(behaviours, {{ENEMY_TYPE + 4, 0xFF}}), 0, 4}, 0x1234},
      {"contact gate, none", 0xD6C1, {{}, 0, 1, 0, 0xE7}},
      {"contact gate", 0xD6C1, {contact, 0, 1}, 0xE2EF},
      {"stun gate", 0xDA02, {{}, 9, 2, 0, 0xA7}},
      {"stun gate, stunned", 0xDA02, {{{ENEMY_STUN + 2, 0x80}}, 0, 2}, GO_ON},
      {"facing, hero left", 0xDC91, {hero_left, 0, 1}},
      {"facing, hero right, carry", 0xDC91, {hero_right, 0, 1, 0, 0x25}},
      {"flip", 0xE8EB, {{{ENEMY_X_SPEED + 3, 0x13}, {ENEMY_FACING + 3, 1}}, 0, 3, 0, 0xE7}},
      {"remove", 0xDD47, {{{ENEMY_SLOT_STATE + 1, 1}}, 0, 1}},
      {"kill all", 0xE18F,
       {{{ENEMY_SLOT_STATE, 1}, {ENEMY_SLOT_STATE + 2, 3}, {ENEMY_SLOT_STATE + 5, 0xFF}, {ENEMY_TABLE_INDEX, 0x80}, {ENEMY_TABLE_INDEX + 2, 4},
         {ENEMY_TABLE_INDEX + 5, 0xFE}, {AREA_TABLE_PTR, 0x00}, {AREA_TABLE_PTR + 1, 0x6F}, {0x6F04, 0xFF}, {CURRENT_OBJECT, 3}}, 0, 5}},
      {"removal test, keeps the entry", 0xDD34, {{{ENEMY_TYPE + 1, 4}, {ENEMY_TABLE_INDEX + 1, 2}}, 0, 1}},
      {"removal test, forgets it", 0xDD34,
       {{{ENEMY_TYPE + 1, 0xC0}, {0x6E41 + 0xC0, 0x40}, {ENEMY_TABLE_INDEX + 1, 0x22}, {AREA_TABLE_PTR, 0xF0}, {AREA_TABLE_PTR + 1, 0x6A}, {0x6B12, 0x81}}, 0, 1}},
      {"drop", 0xDE20, {{{ENEMY_DROP + 1, 0x0C}, {ENEMY_HP + 1, 9}, {ENEMY_TYPE + 1, 5}}, 0, 1}},
      {"experience, decided", 0xDDEC, {{{ENEMY_CLASS + 1, 0x83}, {ENEMY_DROP + 1, 7}}, 0, 1}},
      {"experience, class $80", 0xDDEC, {{{ENEMY_CLASS + 1, 0x80}, {ENEMY_DROP + 1, 7}, {EXPERIENCE_GAIN_LO, 0x40}}, 0, 1}},
      {"experience, class 0", 0xDDEC, {{{EXPERIENCE_GAIN_LO, 0xFE}, {EXPERIENCE_GAIN_HI, 0x7F}, {ENEMY_TYPE + 1, 2}}, 0, 1}},
      {"experience, class 15, special", 0xDDEC, {{{ENEMY_CLASS + 2, 15}, {ENEMY_TYPE + 2, 0xF0}, {0x6E1D + 0xF0, 0xFF}}, 0, 2, 0, 0xC7}},
      {"experience, removal forgets", 0xDDEC,
       {{{ENEMY_CLASS, 3}, {ENEMY_TYPE, 9}, {0x6E41 + 9, 0x40}, {ENEMY_TABLE_INDEX, 1}, {AREA_TABLE_PTR, 0x10}, {AREA_TABLE_PTR + 1, 0x07}}}},
      {"defeat, no counter", 0xE880, {{{ENEMY_TYPE + 1, 0x30}, {0x6DD5 + 0x30, 0xF7}, {CURRENT_OBJECT, 1}}, 0, 1}},
      {"defeat, counting", 0xE880, {{{ENEMY_TYPE + 1, 2}, {0x6DF9 + 2, 0x40}, {DEFEAT_COUNTERS + 1, 0x10}, {CURRENT_OBJECT, 1}}, 0, 1}},
      {"defeat, class 1 drop", 0xE880, {{{ENEMY_TYPE + 1, 2}, {0x6DF9 + 2, 0x7F}, {DEFEAT_COUNTERS + 1, 0xFF}, {CURRENT_OBJECT, 4}, {ENEMY_CHANCE + 4, 0xFE}, {ENEMY_CLASS + 4, 3}}, 0, 1}},
      {"defeat, class 2 drop", 0xE880, {{{ENEMY_TYPE, 2}, {0x6DF9 + 2, 0x80}, {DEFEAT_COUNTERS + 2, 0xFF}, {ENEMY_CHANCE, 0x03}}, 0, 0, 0, 0x65}},
      {"defeat, class 3 drop", 0xE880, {{{ENEMY_TYPE, 2}, {0x6DF9 + 2, 0xC0}, {DEFEAT_COUNTERS + 3, 0xFF}, {ENEMY_CHANCE, 0x07}}}},
      {"projectile, all busy", 0xDBCE, {all_busy, 0, 1}},
      {"projectile", 0xDBCE, {with(all_busy, {{PROJ_STATE + 3, 0}, {ENEMY_FACING + 1, 2}, {ENEMY_X + 1, 0x33}, {ENEMY_Y + 1, 0x44}, {CURRENT_OBJECT, 1}}), 0, 1}},
      {"bubble spawn", 0xDBFB, {with(all_busy, {{0x87, 0}}), 0, 1}},
      {"bubble spawn, all busy", 0xDBFB, {all_busy, 0, 1}},
      {"disintegrate", 0xE6E8, {{{PROJ_BREAK_CLEARED + 4, 9}, {PROJ_SHAPE + 4, 9}}, 0, 0, 4}},
      {"walker, stunned", 0xDA0C, {{{ENEMY_STUN + 1, 1}}, 0, 1}, GO_ON},
      {"walker, no jump flag", 0xDA0C, {{{ENEMY_FLAGS + 1, 0xFB}}, 0, 1}, 0xDA47},
      {"walker, no jump this time", 0xDA0C, {{{ENEMY_FLAGS + 1, 0x04}, {ENEMY_CHANCE + 1, 0x40}}, 0, 1}, 0xDA47},
      {"walker, jumps", 0xDA0C, {with(hero_right, {{ENEMY_FLAGS + 1, 0x04}, {ENEMY_CHANCE + 1, 0x80}}), 0, 1}, 0xDA47},
      {"walker, jumps left", 0xDA0C, {with(hero_left, {{ENEMY_FLAGS + 1, 0x04}}), 0, 1}, 0xDA47},
      {"flyer, stunned", 0xD6DF, {{{ENEMY_STUN + 1, 1}}, 0, 1}, GO_ON},
      {"flyer, contact", 0xD6DF, {contact, 0, 1}, 0xE2EF},
      {"flyer, diving", 0xD6DF, {{{ENEMY_CODE + 1, 0x81}}, 0, 1}, 0xD750},
      {"flyer, drifts", 0xD6DF, {with(hero_left, {{DISPLAY_FLAGS, 1}}), 0, 1}, GO_ON},
      {"flyer, drifts far", 0xD6DF, {with(hero_right, {{ENEMY_X_PAGE + 1, 0xFF}}), 0, 1}, GO_ON},
      {"flyer, drifts at exactly $80", 0xD6DF, {{{HERO_X, 0xC8}, {ENEMY_X + 1, 0x90}}, 0, 1}, GO_ON},
      {"flyer, drifts by chance", 0xD6DF, {with(levels, {{HERO_X, 0x90}, {ENEMY_X + 1, 0x90}, {DISPLAY_FLAGS, 0x80}}), 0, 1}, GO_ON},
      {"flyer, starts", 0xD6DF, {with(levels, {{HERO_X, 0x90}, {ENEMY_X + 1, 0x90}}), 0, 1}, GO_ON},
      {"flyer, settles", 0xD6DF, {with(levels, {{ENEMY_CODE + 1, 2}, {FLYER_LEVELS + 1, 0x50}}), 0, 1}, GO_ON},
      {"flyer, turns then sinks", 0xD6DF, {with(levels, {{ENEMY_CODE + 1, 1}, {FLYER_LEVELS, 0x50}, {FLYER_LEVELS + 1, 0x70}}), 0, 1}, GO_ON},
      {"flyer, dives", 0xD6DF, {with(levels, {{ENEMY_CODE + 1, 3}, {ENEMY_TYPE + 1, 14}, {ENEMY_Y + 1, 0x8E}}), 0, 1}, 0xD773},
      {"flyer, type 14 sinks", 0xD6DF, {with(levels, {{ENEMY_CODE + 1, 3}, {ENEMY_TYPE + 1, 14}, {ENEMY_Y + 1, 0x8D}}), 0, 1}, GO_ON},
      {"flyer, sinks", 0xD6DF, {with(levels, {{ENEMY_CODE + 1, 4}, {ENEMY_Y + 1, 0xC0}}), 0, 1}, GO_ON},
      {"generator, waits", 0xDC15, {{{ENEMY_CODE + 1, 0x30}}, 0, 1}},
      {"generator, all busy", 0xDC15, {with(all_busy, {{ENEMY_CODE + 1, 0x3F}}), 0, 1}},
      {"generator", 0xDC15, {with(all_busy, {{PROJ_STATE + 1, 0}, {ENEMY_CODE + 1, 0x1F}, {CAMERA_X, 0xF0}, {CAMERA_X_PAGE, 0x7F}, {ENEMY_CHANCE + 1, 0x25}}), 0, 1}},
      {"generator, column sum $FF", 0xDC15, {{{ENEMY_CODE + 1, 0x1F}, {CAMERA_X, 0xF0}, {CAMERA_X_PAGE, 0x7F}, {ENEMY_CHANCE + 1, 0x0F}}, 0, 1}},
      {"shooter, stunned", 0xD888, {{{ENEMY_STUN + 2, 1}}, 0, 2}, GO_ON},
      {"shooter", 0xD888, {{}, 0, 2}, 0xD848},
      {"elevator, idle", 0xD8C2, {{}, 0, 1}, GO_ON},
      {"elevator, control 0", 0xD8C2, {{{ENEMY_FLAGS + 1, 0x10}, {ENEMY_Y + 1, 0x7C}}, 0, 1, 0, 0x65}, GO_ON},
      {"elevator, control 0, exit", 0xD8C2, {{{ENEMY_FLAGS + 1, 0x10}, {ENEMY_Y + 1, 0xD8}}, 0, 1}, 0xE187},
      {"elevator at a stop", 0xD8C2, {{{ENEMY_FLAGS + 1, 0x10}, {ELEVATOR_CONTROL, 4}, {HERO_FLAGS, 0xF4}, {ENEMY_Y + 1, 0x20}}, 0, 1, 0, 0x65}, GO_ON},
      {"elevator at a stop, exit", 0xD8C2, {{{ENEMY_FLAGS + 1, 0x10}, {ELEVATOR_CONTROL, 8}, {HERO_FLAGS, 8}, {ENEMY_Y + 1, 0xE0}}, 0, 1, 0, 0x65}, 0xE187},
      {"elevator moving", 0xD8C2,
       {{{ENEMY_FLAGS + 1, 0x10}, {ELEVATOR_CONTROL, 6}, {ENEMY_Y + 1, 0x7A}, {OBJ_Y_FRACTION + 2, 0xF0}, {AIRBORNE, 9}, {HERO_Y_SPEED, 9}}, 0, 1},
       GO_ON},
      {"elevator moving, exit", 0xD8C2, {{{ENEMY_FLAGS + 1, 0x10}, {ELEVATOR_CONTROL, 4}, {ENEMY_Y + 1, 0xD7}, {OBJ_Y_FRACTION + 2, 0xF0}}, 0, 1}, 0xE187},
      {"locked door", 0xD991, {{}, 0, 3}, GO_ON},
      {"move right", 0xDEB8, {{{ENEMY_X_SPEED + 5, 0x28}, {0x03DC, 0x80}, {ENEMY_X + 5, 0xFE}}, 0, 5}},
      {"move left", 0xDEB8, {{{ENEMY_X_SPEED, 0xF8}, {0x03D7, 0x80}, {ENEMY_X, 0x40}}, 0, 0, 0, 0xE7}},
      {"move down", 0xDEC8, {{{ENEMY_Y_SPEED + 2, 0x7F}, {OBJ_Y_FRACTION + 3, 0xF0}, {ENEMY_Y + 2, 0xFF}}, 0, 2}},
      {"move up", 0xDEC8, {{{ENEMY_Y_SPEED + 2, 0x80}, {ENEMY_Y + 2, 0x01}}, 0, 2}},
      {"gravity", 0xDEBE, {{{ENEMY_Y_SPEED + 4, 0xFE}, {OBJ_Y_FRACTION + 5, 0x80}}, 0, 4}},
  };
  // An empty diff is the pass: the native and the ROM run end in the same state.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(versus(cart, r.routine, r.start, r.stop).diff(), "");
  }
}

// Where each routine may go on, as a run's stop.
std::optional<uint16_t> stop_of(uint16_t routine) {
  switch (routine) {
    // Dispatch goes on at the behaviour address the sweep's pointer cells name.
    case 0xD6CA: return BEHAVIOUR;
    // The contact gate goes on at the hit routine.
    case 0xD6C1: return 0xE2EF;
    default: return std::nullopt;
  }
}

TEST(Enemy, SeededSweepMatchesTheTwins) {
  // A fixed seed, so a failing round repeats on every run.
  std::mt19937 rng(2411);
  // Keeps the low 8 bits of each 32-bit draw.
  const auto byte = [&] { return static_cast<uint8_t>(rng()); };
  SyntheticCart cart = enemy_cart();
  // Every place the behaviours go on ends the run in both games.
  for (const uint16_t at : {GO_ON, uint16_t{0xDA47}, uint16_t{0xD750}, uint16_t{0xD773}, uint16_t{0xD848}, uint16_t{0xE187}})
    cart.code(at, {0x4C, 0x00, 0xC1});
  // The 21 registered entries in registration order, then the two bodies at $DD3D and $DE20.
  const uint16_t routines[] = {0xD6CA, 0xD6C1, 0xDA02, 0xDC91, 0xE8EB, 0xDD47, 0xE18F, 0xDDEC, 0xE880, 0xDBCE, 0xDBFB,
                               0xE6E8, 0xDA0C, 0xD6DF, 0xDC15, 0xD888, 0xD8C2, 0xD991, 0xDEB8, 0xDEC8, 0xDEBE, 0xDD3D, 0xDE20};
  for (int round = 0; round < 300; ++round) {
    // Four random bytes replace the flyer table each round, so both games read the same new
    // values.
    qn_util::Bytes tables(4);
    for (auto& b : tables) b = byte();
    cart.code(0xD6DB, qn_util::ByteView(tables));
    // A defeat count from 0 to 3, drawn fresh each round.
    cart.code(0xE8A0, {static_cast<uint8_t>(rng() % 4)});
    // Random placement and code operands for the experience routine's drop path.
    cart.code(0xDE0F, {byte()});
    cart.code(0xDE19, {byte()});
    for (const uint16_t routine : routines) {
      // A slot from 0 to 5, the range the slot arrays cover.
      const auto x = static_cast<uint8_t>(rng() % 6);
      Start s;
      Cells& c = s.cells;
      // The enemy's own cells and the hero's, random; small values where routines index tables.
      for (const uint16_t base : {ENEMY_Y, ENEMY_X, ENEMY_X_PAGE, ENEMY_X_SPEED, ENEMY_CODE, ENEMY_HP, ENEMY_Y_HI})
        c[static_cast<uint16_t>(base + x)] = byte();
      // Flyer levels and bubble counts near the values that decide.
      if (rng() % 2) c[static_cast<uint16_t>(ENEMY_CODE + x)] = static_cast<uint8_t>(rng() % 4 == 0 ? 0x1F : rng() % 4);
      // Hero and camera cells, drawn fully at random.
      for (const uint16_t cell : {HERO_X, HERO_X_PAGE, HERO_Y, HERO_FLAGS, DISPLAY_FLAGS, CAMERA_X, CAMERA_X_PAGE, EXPERIENCE_GAIN_LO,
                                  EXPERIENCE_GAIN_HI, uint16_t(FLYER_LEVELS), uint16_t(FLYER_LEVELS + 1), uint16_t(FLYER_LEVELS + 2)})
        c[cell] = byte();
      // The fraction arrays sit one above the enemy slot, as in the edge cases where slot 1 uses
      // OBJ_Y_FRACTION + 2.
      c[static_cast<uint16_t>(OBJ_X_FRACTION + x + 1)] = byte();
      c[static_cast<uint16_t>(OBJ_Y_FRACTION + x + 1)] = byte();
      c[static_cast<uint16_t>(ENEMY_Y_SPEED + x)] = byte();
      c[static_cast<uint16_t>(ENEMY_CHANCE + x)] = byte();
      c[static_cast<uint16_t>(ENEMY_FLAGS + x)] = byte();
      // Zero two times in three, so the stun gate passes on most rounds.
      c[static_cast<uint16_t>(ENEMY_STUN + x)] = rng() % 3 ? 0 : byte();
      // Facing is 1 or 2, the values the flip cases use.
      c[static_cast<uint16_t>(ENEMY_FACING + x)] = static_cast<uint8_t>(1 + rng() % 2);
      // Type 14 one time in four, the type the flyer's dive check tests.
      const auto type = static_cast<uint8_t>(rng() % 4 == 0 ? 14 : byte());
      c[static_cast<uint16_t>(ENEMY_TYPE + x)] = type;
      // Mostly a class from 0 to 15; one time in four any byte, which reaches the classes with bit
      // 7 set.
      c[static_cast<uint16_t>(ENEMY_CLASS + x)] = static_cast<uint8_t>(rng() % 4 == 0 ? byte() : rng() % 16);
      c[static_cast<uint16_t>(ENEMY_TABLE_INDEX + x)] = byte();
      // Slot states 0, 1 or 2.
      c[static_cast<uint16_t>(ENEMY_SLOT_STATE + x)] = static_cast<uint8_t>(rng() % 3);
      c[static_cast<uint16_t>(ENEMY_DROP + x)] = byte();
      for (uint8_t slot = 0; slot < 6; ++slot) {
        c[static_cast<uint16_t>(ENEMY_PUSH + slot)] = byte();
        c[static_cast<uint16_t>(ENEMY_TIMER + slot)] = byte();
      }
      // A second slot, (x + 3) % 6, which is never x, gets its own random state for the scans and
      // the kill loop.
      c[static_cast<uint16_t>(ENEMY_SLOT_STATE + (x + 3) % 6)] = static_cast<uint8_t>(rng() % 3);
      c[AREA_TABLE_PTR] = byte();
      // A high byte of $60 to $6F keeps the area table pointer in cartridge RAM, which set routes
      // to prg_ram.
      c[AREA_TABLE_PTR + 1] = static_cast<uint8_t>(0x60 + rng() % 16);  // cartridge RAM
      // Draws 0, 4 or 8 and adds 2 one time in four, giving 0, 2, 4, 6, 8 or 10.
      c[ELEVATOR_CONTROL] = static_cast<uint8_t>(rng() % 3 * 4 + (rng() % 4 == 0 ? 2 : 0));
      c[CURRENT_OBJECT] = static_cast<uint8_t>(rng() % 6);
      // One of the counters at DEFEAT_COUNTERS + 1 to + 3 starts from 0 to 3, near the count drawn
      // above.
      c[static_cast<uint16_t>(DEFEAT_COUNTERS + 1 + rng() % 3)] = static_cast<uint8_t>(rng() % 4);
      for (uint8_t slot = 0; slot < 6; ++slot) {
        // Zero one time in three, so some rounds have a free projectile slot.
        c[static_cast<uint16_t>(PROJ_STATE + slot)] = rng() % 3 ? byte() : 0;
        for (const uint16_t base : {PROJ_FLAG, PROJ_Y, PROJ_X_PAGE, PROJ_X, PROJ_FACING, PROJ_SPEED, PROJ_BREAK_CLEARED, PROJ_SHAPE, PROJ_Y_SPEED})
          c[static_cast<uint16_t>(base + slot)] = byte();
      }
      // Doubling in a byte wraps like the 6502's shift: type $85 gives $0A, so the pointer cells
      // match the ones the dispatch reads.
      c[static_cast<uint16_t>(0x6D8D + uint8_t(type * 2))] = 0x00;
      c[static_cast<uint16_t>(0x6D8E + uint8_t(type * 2))] = 0xC4;
      for (const uint16_t table : {uint16_t{0x6DD5}, uint16_t{0x6DF9}, uint16_t{0x6E41}})
        c[static_cast<uint16_t>(table + type)] = byte();
      // $FF half the time, the value the special placement case uses.
      c[static_cast<uint16_t>(0x6E1D + type)] = rng() % 2 ? 0xFF : byte();
      // An enemy table entry somewhere in cartridge RAM.
      s.a = byte();
      s.x = x;
      s.y = static_cast<uint8_t>(rng() % 6);
      // Random N, V, Z and C over a fixed $24.
      s.p = static_cast<uint8_t>((byte() & 0xC3) | 0x24);
      SCOPED_TRACE(std::to_string(routine) + " round " + std::to_string(round));
      std::optional<uint16_t> stop = stop_of(routine);
      // Otherwise the run ends at $C100, where the jumps planted above lead.
      if (!stop) stop = 0xC100;
      // ASSERT stops the sweep at the first mismatch, so the trace names the routine and round
      // that diverged.
      ASSERT_EQ(versus(cart, routine, s, stop).diff(), "");
    }
  }
}

}  // namespace
}  // namespace qn_core::natives_test
