// The boot dispatchers: detector, then the table jump of the call to $D385 that follows them,
// done natively without the stack round trip.

#include <gtest/gtest.h>

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::routines::ram_map;

using qn_testkit::Probe;
using qn_testkit::probe_jsr;
using qn_testkit::run_native_vs_rom;
namespace rom_routines = qn_testkit::rom_routines;
using qn_testkit::SyntheticCart;

// The ROM's $C2E6: JSR $D168; JSR $D385; then the table by game mode at $C2EC.
SyntheticCart boot_cart() {
  SyntheticCart cart;
  rom_routines::add_detectors(cart);
  rom_routines::add_table_jump(cart);
  rom_routines::add_sprite_hide(cart);
  rom_routines::add_boot(cart);
  cart.code(0xC2EC, {0x00, 0xC1, 0x00, 0xC2});
  cart.code(0xC3EA, {0x44});  // $C2EB + $FF: the low byte an index of $7F or $FF finds
  cart.code(0xC2D8, {0x00, 0xC3, 0x00, 0xC4});
  return cart;
}

TEST(Boot, ModeDispatchDoesWhatTheCallOfTheTableJumpDoes) {
  struct Case {
    uint8_t mode, last;
    uint16_t target;
    uint64_t cost;
  };
  const Case cases[] = {
      {0x00, 0x00, 0xC100, 75}, {0x01, 0x00, 0xC200, 75 + 17},
      {0x80, 0x80, 0xC100, 75},  // an index of 128 or more wraps: the first entry
      {0x7F, 0x7F, 0xD344, 75},  // Y wraps to 0 for the high byte: the table's address − 1
      {0xFF, 0x7F, 0xD344, 75 + 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + qn_util::hex_upper(c.mode, 2));
    auto run = run_native_vs_rom(
        boot_cart(), 0xC2E6,
        [&](game::Game& g, bool native) {
          if (native) {
            routines::fixed_bank::register_traps(g);
            routines::boot::register_traps(g);
          }
          g.ram[GAME_MODE] = c.mode;
          g.ram[GAME_MODE_LAST] = c.last;
          g.ram[ROUTINE_INDEX] = 0x99;
        },
        c.target);
    EXPECT_EQ(run.native.continue_at, c.target);
    EXPECT_EQ(run.native.cycles, 6 + c.cost);
    // The 6502 code pays one cycle more where its indexed read crosses a page.
    if ((c.mode & 0x7F) == 0x7F) {
      EXPECT_EQ(run.rom.cycles, run.native.cycles + 1);
      run.align_rom_cycles();
    }
    // The native dispatch leaves no return words below SP, where the ROM's two JSRs leave
    // theirs; nothing reads them, so they are not compared.
    run.forget_stale_stack();
    EXPECT_EQ(run.diff(), "");
    EXPECT_EQ(run.native.flag(cpu::FLAG_C), (c.mode & 0x80) != 0);
  }
}

TEST(Boot, StageDispatchClearsAndDetectsTheStage) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change);
    auto g = boot_cart().game();
    routines::fixed_bank::register_traps(*g);
    routines::boot::register_traps(*g);
    g->ram[MODE_STATE] = 1;
    g->ram[MODE_STATE_LAST] = change ? 0 : 1;
    g->ram[BOOT_CLEARED] = g->ram[BOOT_WARP_CLEARED] = g->ram[GAME_MODE] = 5;
    g->ram[OAM_BUFFER] = 0x10;
    const Probe p = probe_jsr(*g, 0xC2CA);
    EXPECT_EQ(p.continue_at, 0xC400);
    EXPECT_EQ(p.cycles, 6u + 86 + (change ? 1071 : 0));
    EXPECT_EQ(p.ram(BOOT_CLEARED), 0);
    EXPECT_EQ(p.ram(BOOT_WARP_CLEARED), 0);
    EXPECT_EQ(p.ram(GAME_MODE), change ? 0 : 5);
    EXPECT_EQ(p.ram(OAM_BUFFER), change ? 0xF8 : 0x10);
    EXPECT_EQ(p.after.cpu.y, 4);  // (2 * 1 + 2): one past the entry's high byte
    EXPECT_EQ(p.after.cpu.sp, 0xFB);
    // The detector was called without a return word: its inner call's word lands at SP.
    if (change) {
      EXPECT_EQ(p.ram(0x1FB), 0xD1);
    }
  }
}

// The stage dispatcher against its twin: the stage detector called with and without a change,
// and table indices that wrap. The port calls the detector without a return word, so the
// stack bytes below SP are not compared.
TEST(Boot, StageDispatchMatchesItsTwin) {
  struct Case {
    uint8_t stage, last;
    uint16_t target;
  };
  const Case cases[] = {{0x00, 0x00, 0xC300}, {0x01, 0x00, 0xC400}, {0x80, 0x80, 0xC300}, {0x81, 0x01, 0xC400}};
  for (const Case& c : cases) {
    SCOPED_TRACE("stage " + qn_util::hex_upper(c.stage, 2) + " last " + qn_util::hex_upper(c.last, 2));
    auto run = run_native_vs_rom(
        boot_cart(), 0xC2CA,
        [&](game::Game& g, bool native) {
          if (native) {
            routines::fixed_bank::register_traps(g);
            routines::boot::register_traps(g);
          }
          g.ram[MODE_STATE] = c.stage;
          g.ram[MODE_STATE_LAST] = c.last;
          g.ram[BOOT_CLEARED] = g.ram[BOOT_WARP_CLEARED] = g.ram[GAME_MODE] = 5;
          for (unsigned i = 0; i < 256; ++i) g.ram[OAM_BUFFER + i] = static_cast<uint8_t>(i);
          g.cpu.p = 0x40;
        },
        c.target);
    EXPECT_EQ(run.native.continue_at, c.target);
    run.forget_stale_stack();
    EXPECT_EQ(run.diff(), "");
  }
}

}  // namespace
}  // namespace qn_core::natives_test
