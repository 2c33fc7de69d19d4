// Table jumps and the change detectors, natively and against the 6502 code.

#include <gtest/gtest.h>

#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::routines::ram_map;

using qn_testkit::CALL_RETURN;
using qn_testkit::Probe;
using qn_testkit::probe_jsr;
using qn_testkit::run_native_vs_rom;
namespace rom_routines = qn_testkit::rom_routines;
using qn_testkit::SyntheticCart;

// The table follows the calling JSR: its address − 1 is the pushed return word.
SyntheticCart table_cart() {
  SyntheticCart cart;
  rom_routines::add_table_jump(cart);
  cart.code(CALL_RETURN, {0x00, 0xC1, 0x00, 0xC2, 0x00, 0xC3});
  return cart;
}

TEST(Dispatch, TableJumpMatchesTheRomCode) {
  struct Case {
    uint16_t routine;
    uint8_t index;  // A, or RAM $073D for $D382
    uint16_t target;
  };
  const Case cases[] = {
      {0xD385, 0x00, 0xC100}, {0xD385, 0x01, 0xC200},
      {0xD385, 0x80, 0xC100},  // 2A + 1 wraps to 1: the first entry, with C = 1
      {0xD385, 0x81, 0xC200}, {0xD382, 0x02, 0xC300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qn_util::hex_upper(c.routine, 4) + " index " + qn_util::hex_upper(c.index, 2));
    const auto run = run_native_vs_rom(
        table_cart(), c.routine,
        [&](game::Game& g, bool native) {
          if (native) routines::fixed_bank::register_traps(g);
          g.cpu.a = c.index;
          g.ram[ROUTINE_INDEX] = c.index;
        },
        c.target);
    EXPECT_EQ(run.diff(), "");
    EXPECT_EQ(run.native.continue_at, c.target);
    EXPECT_EQ(run.native.cycles, 6u + (c.routine == 0xD385 ? 43 : 47));
    EXPECT_EQ(run.native.flag(cpu::FLAG_C), (c.index & 0x80) != 0);
    EXPECT_EQ(run.native.after.cpu.sp, 0xFD);  // the return word is consumed
  }
}

// Index $7F: the low byte comes from the table's address − 1 + $FF and the high byte, with Y
// wrapped to 0, from the table's address − 1. The cost stays 43 where the 6502 code pays one
// more cycle for its page crossing.
TEST(Dispatch, TableJumpIndex7FWrapsY) {
  auto run = run_native_vs_rom(
      table_cart(), 0xD385,
      [](game::Game& g, bool native) {
        if (native) routines::fixed_bank::register_traps(g);
        g.cpu.a = 0x7F;
        g.ram[0xE1] = 0x34;  // $FFE2 + $FF wraps to $00E1
      },
      0xD334);
  EXPECT_EQ(run.native.continue_at, 0xD334);  // high byte: the JSR's own operand byte at $FFE2
  EXPECT_EQ(run.native.cycles, 6u + 43);
  EXPECT_EQ(run.rom.cycles, run.native.cycles + 1);
  run.align_rom_cycles();
  EXPECT_EQ(run.diff(), "");
}

TEST(Dispatch, DetectorsMatchTheRomCode) {
  SyntheticCart cart;
  rom_routines::add_detectors(cart);
  struct Case {
    uint16_t routine;
    uint8_t now, last;
    uint64_t cost;
  };
  const Case cases[] = {
      {0xD168, 5, 5, 20}, {0xD168, 5, 11, 37},  // mode: $0736 against $0737
      {0xD15C, 3, 3, 20}, {0xD15C, 4, 3, 27},   // dialog: $0738 against $0739
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qn_util::hex_upper(c.routine, 4) + " changed " + std::to_string(c.now != c.last));
    const auto run = run_native_vs_rom(cart, c.routine, [&](game::Game& g, bool native) {
      if (native) routines::fixed_bank::register_traps(g);
      const uint16_t now = c.routine == 0xD168 ? 0x736 : 0x738;
      g.ram[now] = c.now;
      g.ram[now + 1] = c.last;
      for (const uint16_t a : {MODE_SUB_INDEX, ROUTINE_INDEX}) g.ram[a] = 0x99;
      if (c.routine == 0xD168) g.ram[DIALOG_ROUTINE] = 0x99;  // cleared by a mode change
      if (c.routine == 0xD15C) g.ram[GAME_MODE] = 0x99;
      g.cpu.y = 0x77;
    });
    EXPECT_EQ(run.diff(), "");
    EXPECT_EQ(run.native.cycles, 6 + c.cost);
    EXPECT_EQ(run.native.ram(ROUTINE_INDEX), c.now == c.last ? 0x99 : 0);
  }
}

TEST(Dispatch, StageChangeHidesSpritesAndResetsTheMode) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change);
    auto g = SyntheticCart().game();
    routines::fixed_bank::register_traps(*g);
    g->ram[MODE_STATE] = 3;
    g->ram[MODE_STATE_LAST] = change ? 2 : 3;
    for (const uint16_t a : {STAGE_SUB_INDEX, GAME_MODE, MODE_SUB_INDEX, DIALOG_ROUTINE, ROUTINE_INDEX, OAM_BUFFER[0], OAM_BUFFER[252]}) g->ram[a] = 0x11;
    const Probe p = probe_jsr(*g, 0xD174);
    EXPECT_EQ(p.cycles, 6u + (change ? 1092 : 21));
    EXPECT_EQ(p.ram(MODE_STATE_LAST), 3);
    for (const uint16_t a : {STAGE_SUB_INDEX, GAME_MODE, MODE_SUB_INDEX, DIALOG_ROUTINE, ROUTINE_INDEX}) EXPECT_EQ(p.ram(a), change ? 0 : 0x11) << a;
    EXPECT_EQ(p.ram(0x2FC), change ? 0xF8 : 0x11);
    if (change) {
      EXPECT_EQ(p.registers(), "A=03 X=00 Y=00 SP=FD P=27");
      EXPECT_EQ(p.ram(0x1FB), 0xD1);  // the inner call's return word
      EXPECT_EQ(p.ram(0x1FA), 0x81);
    }
  }
}

TEST(Dispatch, MacroSelectorStoresA) {
  auto g = SyntheticCart().game();
  routines::fixed_bank::register_traps(*g);
  g->cpu.a = 9;
  const Probe p = probe_jsr(*g, 0xD158);
  EXPECT_EQ(p.ram(PPU_MACRO), 9);
  EXPECT_EQ(p.cycles, 6u + 10);
  EXPECT_EQ(p.ram_changes.size(), 3u);  // and the JSR's return word
}

// The stage detector against its twin, whose inner call of the sprite hide leaves its return
// word where the port writes it.
TEST(Dispatch, StageDetectorMatchesItsTwin) {
  SyntheticCart cart;
  rom_routines::add_detectors(cart);
  rom_routines::add_sprite_hide(cart);
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change);
    const auto run = run_native_vs_rom(cart, 0xD174, [&](game::Game& g, bool native) {
      if (native) routines::fixed_bank::register_traps(g);
      g.ram[MODE_STATE] = 0x83;
      g.ram[MODE_STATE_LAST] = change ? 2 : 0x83;
      for (const uint16_t a : {STAGE_SUB_INDEX, GAME_MODE, MODE_SUB_INDEX, DIALOG_ROUTINE, ROUTINE_INDEX}) g.ram[a] = 0x11;
      for (unsigned i = 0; i < 256; ++i) g.ram[OAM_BUFFER + i] = static_cast<uint8_t>(i);
      g.cpu.x = 0x5A;
      g.cpu.y = 0x33;
      g.cpu.p = 0x41;
    });
    EXPECT_EQ(run.diff(), "");
  }
}

}  // namespace
}  // namespace qn_core::natives_test
