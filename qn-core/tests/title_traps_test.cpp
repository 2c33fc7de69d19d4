// The title, lives, respawn, death and game-over routines: their paths, what they leave in RAM,
// their cycle totals, and how they call and hand over to other routines.

#include <gtest/gtest.h>

#include <map>

#include "qn_core/bank7_common.hpp"
#include "qn_core/bank7_traps.hpp"
#include "qn_core/boot_traps.hpp"
#include "qn_core/title_traps.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using qn_testkit::Probe;
using qn_testkit::probe_jsr;
namespace rom_routines = qn_testkit::rom_routines;
using qn_testkit::SyntheticCart;

// Every test here starts from this cartridge: the MMC1 routines plus two spans of ROM that the
// trapped routines read from the image.
SyntheticCart title_cart() {
  SyntheticCart cart;
  rom_routines::add_mmc1(cart);
  // The operand byte lands at $C359, which the lives-reset test overwrites for each case.
  cart.code(0xC358, {0xA9, 0x03});                    // the lives reset's load: 3 lives
  // These are two little-endian words, $C500 and $C600; with $073D = 1 the dispatch test expects
  // the second word, $C600.
  cart.code(0xCA1E, {0x00, 0xC5, 0x00, 0xC6});        // the death dispatch's table
  return cart;
}

// The default argument builds a fresh cartridge on each call, and the three trap sets are
// registered on a new game made from it.
std::unique_ptr<game::Game> title_game(const SyntheticCart& cart = title_cart()) {
  auto g = cart.game();
  bank7_traps::register_bank7_traps(*g);
  title_traps::register_title_traps(*g);
  boot_traps::register_boot_traps(*g);
  return g;
}

using Cells = std::map<uint16_t, uint8_t>;

void set(game::Game& g, const Cells& cells) {
  for (const auto& [a, v] : cells) g.ram[a] = v;
}
// Only the listed cells are checked, and each mismatch names its four-digit hex address.
void expect_cells(const Probe& p, const Cells& cells) {
  for (const auto& [a, v] : cells) EXPECT_EQ(p.ram(a), v) << "RAM $" << qn_util::hex_upper(a, 4);
}

TEST(TitleTraps, LivesResetReadsItsOperandFromTheImage) {
  for (const uint8_t lives : {3, 5}) {
    auto g = title_game();
    // The operand is written through the image window, so the result follows this byte: 5 lives
    // comes back as 5 in $0700 and A.
    g->prg_rom[g->prg_window[1] + 0x0359] = lives;  // a patched image
    set(*g, {{0x760, 1}, {0x76C, 2}});
    const Probe p = probe_jsr(*g, 0xC358);
    EXPECT_EQ(p.cycles, 6u + 24);
    // $0760 and $076C are each incremented from the 1 and 2 set above.
    expect_cells(p, {{0x700, lives}, {0x760, 2}, {0x76C, 3}});
    EXPECT_EQ(p.ram_changes.size(), 3u + 2);  // and the JSR's return word
    EXPECT_EQ(p.after.cpu.a, lives);
  }
}

// Each case names a routine, the RAM before and after, and its cost without the 6 cycles of the
// probe's JSR.
TEST(TitleTraps, StateSteps) {
  struct Case {
    uint16_t routine;
    Cells before, after;
    uint64_t cost;
  };
  // The $C3A5 case, for example, zeroes $0760, writes 12 to $0725 and increments $0726 and $0738,
  // all in 33 cycles.
  const Case cases[] = {
      {0xC360, {{0x76C, 4}}, {{0x76C, 5}}, 12},
      {0xC3A5, {{0x760, 9}, {0x726, 1}, {0x738, 2}}, {{0x725, 12}, {0x760, 0}, {0x726, 2}, {0x738, 3}}, 33},
      {0xC3E6, {{0x726, 7}, {0x738, 2}}, {{0x726, 0}, {0x738, 3}}, 21},
      {0xCA6C, {{0x76C, 1}}, {{0x76C, 6}}, 12},
      {0xCF05, {{0x736, 4}}, {{0x736, 5}}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    auto g = title_game();
    set(*g, c.before);
    const Probe p = probe_jsr(*g, c.routine);
    EXPECT_EQ(p.cycles, 6 + c.cost);
    expect_cells(p, c.after);
  }
}

TEST(TitleTraps, TitleModeSwitchesBanksThroughTheBankRoutines) {
  auto g = title_game();
  g->mmc1.chr0 = 3;
  const Probe p = probe_jsr(*g, 0xC33C);
  // Two terms are 34 each, the same amount the save test charges after its 8 when it switches to
  // PRG bank 5.
  EXPECT_EQ(p.cycles, 6u + 8 + 34 + 6 + 34 + 18);
  EXPECT_EQ(p.after.mmc1.prg, 5);
  EXPECT_EQ(p.after.mmc1.chr0, 0);
  // $01FB/$01FA hold the return word $C343, left on the stack by a nested call.
  expect_cells(p, {{0x100, 0x80}, {0x76C, 0}, {0x1FB, 0xC3}, {0x1FA, 0x43}});
}

TEST(TitleTraps, LivesScreen) {
  struct Case {
    uint8_t lives;
    uint8_t digit;
    bool c, v;
  };
  // The expected digit and flags match an 8-bit add of $D0: 3 gives $D3, $30 wraps to $00 with
  // carry, and $80 gives $50 with carry and overflow.
  const Case cases[] = {{3, 0xD3, false, false}, {0x30, 0x00, true, false}, {0x80, 0x50, true, true}};
  for (const Case& c : cases) {
    auto g = title_game();
    // Distinct fill bytes show each copied cell's source: $0302 = $40 comes from $958, and
    // $0305..$030C = $60..$67 come from $07A1..$07A8.
    for (int i = 0; i < 20; ++i) g->prg_ram[0x958 + i] = static_cast<uint8_t>(0x40 + i);
    for (int i = 0; i < 8; ++i) g->ram[0x7A1 + i] = static_cast<uint8_t>(0x60 + i);
    g->ram[0x76E] = 2;
    g->ram[0x700] = c.lives;
    // Filling with $55 means the $F4 found at $2000 must have been written by the routine.
    g->ppu_bind.ppu.nametables.fill(0x55);
    const Probe p = probe_jsr(*g, 0xC3B5);
    EXPECT_EQ(p.cycles, 6u + 10 + 34 + 6 + 19336 + 2 + 279 + 2 + 111 + 30);
    EXPECT_EQ(p.after.mmc1.chr0, 2);
    EXPECT_EQ(g->ppu_bind.ppu.nametable_byte(0x2000), 0xF4);
    expect_cells(p, {{0x302, 0x40}, {0x304, 0x42}, {0x305, 0x60}, {0x30C, 0x67}, {0x30D, 0x4B}, {0x314, c.digit},
                     {0x315, 0x53}, {0x501, 0x70}});
    EXPECT_EQ(p.flag(cpu::FLAG_C), c.c);
    EXPECT_EQ(p.flag(cpu::FLAG_V), c.v);
  }
}

TEST(TitleTraps, RespawnPicksTheStartingPoseAndGoesOn) {
  struct Case {
    uint8_t r0501, r0707, r056b;
    uint64_t cost;
    uint8_t r075f;  // 9: untouched
    uint8_t y;
  };
  const Case cases[] = {
      {1, 0, 0, 10, 9, 0x33}, {0, 0, 0, 17 + 23, 4, 0}, {0, 1, 7, 28 + 23, 4, 7},
      {0, 2, 3, 27 + 23, 2, 3}, {0, 5, 0, 19 + 23, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r0501) + " " + std::to_string(c.r0707));
    auto g = title_game();
    set(*g, {{0x501, c.r0501}, {0x707, c.r0707}, {0x56B, c.r056b}, {0x75F, 9}, {0x736, 0x0B}, {0x13, 5}});
    g->cpu.y = 0x33;
    const Probe p = probe_jsr(*g, 0xC41E);
    // The 37 is the shared tail before the hand-over to $EC02; the ready screen's end adds the
    // same 37 and continues there too.
    EXPECT_EQ(p.cycles, 6 + c.cost + 37);
    EXPECT_EQ(p.continue_at, 0xEC02);
    expect_cells(p, {{0x29, 0x50}, {0xCC, 0x78}, {0x80, 3}, {0x9F, 1}, {0x13, 0}, {0x75F, c.r075f},
                     {0x736, c.r0501 ? 0x0B : 7}});
    EXPECT_EQ(p.after.cpu.y, c.y);
    EXPECT_EQ(p.after.cpu.a, 0);
    // The mask $83 keeps N, Z and C: N must be clear, with Z and C both set.
    EXPECT_EQ(p.after.cpu.p & 0x83, cpu::FLAG_Z | cpu::FLAG_C);
  }
  for (const uint8_t r0501 : {0, 5}) {  // the ready screen's end
    auto g = title_game();
    set(*g, {{0x501, r0501}, {0x736, 3}});
    const Probe p = probe_jsr(*g, 0xC3ED);
    // With $0501 nonzero the routine costs 7 and leaves $0736 alone; with it zero it costs 12 and
    // moves $0736 from 3 to 4.
    EXPECT_EQ(p.cycles, 6u + (r0501 ? 7 : 12) + 37);
    EXPECT_EQ(p.ram(0x736), r0501 ? 3 : 4);
    EXPECT_EQ(p.continue_at, 0xEC02);
  }
}

TEST(TitleTraps, DieWithOneAndWithMoreLives) {
  for (const uint8_t lives : {1, 3}) {
    SCOPED_TRACE(lives);
    auto g = title_game();
    set(*g, {{0x700, lives}, {0x783, 2}, {0x784, 3}, {0x725, 4}, {0x726, 1}, {0x73D, 2}, {0x775, 9}, {0x76C, 3},
             {0x524, 1}, {0x5C3, 1}, {0x5C8, 1}, {0xDE, 1}});
    const Probe p = probe_jsr(*g, 0xCA24);
    // Both cases decrement lives, write $3F/$5F to $0773/$0774 and clear the four flag cells; only
    // the one-life case goes on to set the cells below.
    expect_cells(p, {{0x700, lives - 1}, {0x773, 0x3F}, {0x774, 0x5F}, {0x524, 0}, {0x5C3, 0}, {0x5C8, 0}, {0xDE, 0}});
    if (lives == 1) {
      EXPECT_EQ(p.cycles, 6u + 236);
      expect_cells(p, {{0x501, 0xF0}, {0x725, 9}, {0xE9, 2}, {0x726, 2}, {0x73D, 3}, {0x775, 0}, {0x76C, 3},
                       {0x1FB, 0xCA}, {0x1FA, 0x5C}});
      // Only the first 17 characters are compared, up to "SP", so the stack pointer's value is
      // left unchecked.
      EXPECT_EQ(p.registers().substr(0, 17), "A=00 X=FF Y=FF SP");
    } else {
      EXPECT_EQ(p.cycles, 6u + 184);
      expect_cells(p, {{0x501, 0}, {0x725, 4}, {0xE9, 0}, {0x726, 1}, {0x73D, 2}, {0x775, 9}, {0x76C, 6}});
    }
  }
}

TEST(TitleTraps, GameOverWait) {
  struct Case {
    uint8_t f7, r0501;
    uint64_t cycles;
    uint8_t mode;
  };
  // The +12 terms are the $CF05 step, which moves $0736 from 2 to 3; with $F7 = 0 it does not run
  // and the mode stays 2.
  const Case cases[] = {{0x10, 5, 17 + 12, 3}, {0x00, 5, 26, 2}, {0x20, 0, 22 + 12, 3}};
  for (const Case& c : cases) {
    auto g = title_game();
    set(*g, {{0xF7, c.f7}, {0x501, c.r0501}, {0x726, 8}, {0x736, 2}});
    const Probe p = probe_jsr(*g, 0xCA72);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    expect_cells(p, {{0x726, 0}, {0x736, c.mode}});  // $CF05 is trapped too and fires in turn
  }
}

TEST(TitleTraps, GameOverChoice) {
  struct Case {
    const char* name;
    Cells before;
    uint64_t cycles;
    Cells after;
  };
  const Cells start = {{0xF7, 0x10}, {0x744, 0x00}, {0x700, 7}, {0x079F, 5}, {0xE0, 1}, {0xEF, 1}, {0x7C0, 1},
                       {0x7FF, 1}, {0x736, 4}, {0x76C, 9}, {0x75F, 9}};
  // Copies the base cells and overrides them, so each case below changes only what it names.
  const auto with = [](Cells cells, const Cells& more) {
    for (const auto& [a, v] : more) cells[a] = v;
    return cells;
  };
  const Case cases[] = {
      {"no change", {{0xF7, 0x10}, {0x744, 0x10}}, 34, {{0x00, 0x40}}},
      {"released", {{0xF7, 0x00}, {0x744, 0x30}}, 42, {{0x00, 0x00}}},
      {"select", {{0xF7, 0x20}, {0x744, 0x00}, {0x488, 0}}, 35 + 7 + 103 + 27,
       {{0x00, 0x80}, {0x488, 1}, {0xEF, 0x10}, {0x302, 0x70}, {0x306, 0x74}, {0x307, 0xFA}, {0x308, 0x76}}},
      {"second item", with(start, {{0x488, 1}}), 849 + 12,
       {{0x7B0, 0x40}, {0x736, 5}, {0x79F, 6}, {0xE0, 0}, {0xEF, 0}, {0x7C0, 0}, {0x7FF, 0}}},
      {"continue, sum 15", with(start, {{0x488, 0}, {0x706, 2}, {0x707, 5}}), 910 + 24 + 18,
       {{0x700, 3}, {0x76C, 1}, {0x75F, 2}, {0x79F, 6}, {0x736, 4}}},
      {"continue, sum 14", with(start, {{0x488, 0}, {0x706, 2}, {0x707, 4}}), 910,
       {{0x700, 7}, {0x76C, 0}, {0x75F, 1}, {0x79F, 6}}},
      {"confirm count saturated", with(start, {{0x488, 0}, {0x079F, 0xFF}}), 905, {{0x79F, 0xFF}, {0x76C, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = title_game();
    // Distinct bytes at $0974..$097A let the "select" case show its copies: $0302 = $70 from
    // $0974, $0306 = $74 from $0978, and $0308 = $76 from $097A.
    for (int i = 0; i < 7; ++i) g->prg_ram[0x974 + i] = static_cast<uint8_t>(0x70 + i);
    set(*g, c.before);
    const Probe p = probe_jsr(*g, 0xCA85);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    expect_cells(p, c.after);
  }
}

// A hook at $D382 for the death dispatch.
void hook_d382(game::Game& g) {
  // Setting $10 lets the test see that the hook ran instead of the dispatch, which is why $10
  // stays 0 in the other cases.
  g.ram[0x10] = 1;
  bank7_common::redirect(g, 0xC700);
}

TEST(TitleTraps, DeathDispatchHonoursWhatHoldsD382) {
  struct Case {
    const char* name;
    int layer;  // 0 the fixed-bank entry, 1 a hook, 2 untrapped
    uint16_t target;
    uint64_t cycles;
    uint8_t sp;
  };
  // With $D382 untrapped, the target, cost and stack match the fixed-bank entry; only the hook
  // ends at $C700.
  const Case cases[] = {{"entry", 0, 0xC600, 6 + 47, 0xFB}, {"hook", 1, 0xC700, 6 + 5, 0xF9}, {"untrapped", 2, 0xC600, 6 + 47, 0xFB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = title_game();
    if (c.layer == 1) g->traps.insert({"hook", hook_d382, 5, 0xD382, 7});
    if (c.layer == 2) g->set_untrapped(0xD382, true);
    g->ram[0x73D] = 1;
    const Probe p = probe_jsr(*g, 0xCA1B);
    EXPECT_EQ(p.continue_at, c.target);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
    EXPECT_EQ(p.after.cpu.sp, c.sp);
    EXPECT_EQ(p.ram(0x10), c.layer == 1 ? 1 : 0);
    // $0C/$0D receive $CA1D and $0E/$0F receive the table entry $C600.
    if (c.layer != 1) expect_cells(p, {{0x0C, 0x1D}, {0x0D, 0xCA}, {0x0E, 0x00}, {0x0F, 0xC6}});
  }
}

TEST(TitleTraps, SaveOnSaveAlwaysGoesOnAtCF26) {
  for (const bool untrapped : {false, true}) {
    SCOPED_TRACE(untrapped);
    auto g = title_game();
    // Both cases must continue at $CF26 in PRG bank 5 for the same 48 cycles; only the last
    // trap-log name shows which path ran.
    g->set_untrapped(0xFFCC, untrapped);
    const Probe p = probe_jsr(*g, 0xCF21);
    EXPECT_EQ(p.continue_at, 0xCF26);
    EXPECT_EQ(p.after.mmc1.prg, 5);
    EXPECT_EQ(p.cycles, 6u + 8 + 34);
    EXPECT_EQ(p.after.cpu.sp, 0xFB);
    EXPECT_EQ(g->trap_log.back().name, untrapped ? "LCF21_SaveGameWhenChooseSAVEwhenDead__maybe" : "SwapPRG");
  }
}

TEST(TitleTraps, RefillToFullContainers) {
  struct Case {
    uint8_t x, containers;
    uint16_t cell;
    uint8_t value;
    uint8_t flags;  // N V C
    uint64_t cycles;
  };
  // The value is 32 × (containers & 7) − 1: 3 gives $5F with carry, 0 wraps to $FF with N set and
  // carry clear, and 4 crosses from $80 to $7F, setting V.
  const Case cases[] = {
      {1, 4, 0x774, 0x7F, cpu::FLAG_V | cpu::FLAG_C, 29},
      {0, 8, 0x773, 0xFF, cpu::FLAG_N, 29},  // no containers in the low 3 bits
      {0, 3, 0x773, 0x5F, cpu::FLAG_C, 29},
      {125, 2, 0x7F0, 0x3F, cpu::FLAG_C, 30},  // $0783 + X crosses a page (to the mirror of $0000)
  };
  for (const Case& c : cases) {
    auto g = title_game();
    g->cpu.x = c.x;
    // With X = 125, $0783 + X = $0800, which the 2 KB mask folds to $0000; the cell checked is
    // $0773 + X = $07F0, one cycle dearer for the page crossing.
    g->ram[(0x783 + c.x) & 0x7FF] = c.containers;
    const Probe p = probe_jsr(*g, 0xCB18);
    EXPECT_EQ(p.ram(c.cell), c.value);
    EXPECT_EQ(p.after.cpu.p & (cpu::FLAG_N | cpu::FLAG_V | cpu::FLAG_C | cpu::FLAG_Z), c.flags);
    EXPECT_EQ(p.cycles, 6 + c.cycles);
  }
}

}  // namespace
}  // namespace qn_core::natives_test
