// The quality-of-life step: its byte patches and skip lines, and the two assembled routines
// run in the interpreter and compared with ca65.

#include "qn_rando/qol.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "qn_rando/asm.hpp"
#include "small_kit.hpp"

namespace qn_rando::qol {
namespace {

using qn_util::Bytes;
using testing::cpu_byte;
using testing::cpu_bytes;
using testing::small_ctx;
using testing::small_vanilla;

// Each case builds a fresh context, so no patch from an earlier case carries over, then reads the
// two bytes at bank 7 $D4D4 and bank 6 $93B1. In the table, frequency 3 writes [38, EA] whatever
// the threshold is. Otherwise thresholds 0, 1 and 3 give second bytes 0x20, 0x10 and 0x40, and
// frequencies 0, 1 and 2 give periods 0x30, 0x60 and 0xC0.
TEST(Qol, BeepOptions) {
  struct Case {
    uint8_t threshold, frequency;
    Bytes compare, period;
  };
  const Case cases[] = {
      {2, 3, {0x38, 0xEA}, {0xA9, 0x30}},  // beep off wins; the threshold is not written
      {0, 0, {0xC9, 0x20}, {0xA9, 0x30}},
      {1, 0, {0xC9, 0x10}, {0xA9, 0x30}},
      {3, 2, {0xC9, 0x40}, {0xA9, 0xC0}},
      {0, 1, {0xC9, 0x20}, {0xA9, 0x60}},
  };
  for (const Case& c : cases) {
    flags::Flags f;
    f.qol.beep_threshold = c.threshold;
    f.qol.beep_frequency = c.frequency;
    Ctx ctx = small_ctx(f, 1, "qol");
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(cpu_bytes(ctx.rom, 7, 0xD4D4, 2), c.compare);
    EXPECT_EQ(cpu_bytes(ctx.rom, 6, 0x93B1, 2), c.period);
    // A threshold asked with the beep off is told as not used; nothing else is told.
    EXPECT_EQ(ctx.log_lines, c.frequency == 3 && c.threshold != 0
                                 ? std::vector<std::string>{"qol: beep threshold not used: the beep is off"}
                                 : std::vector<std::string>{});
  }
}

// One site is made to differ from what the step expects. Only that patch is dropped and logged
// with the bytes found and the bytes expected; every other asked option is still written.
TEST(Qol, ASiteHoldingOtherBytesIsSkippedWithItsLine) {
  flags::Flags f;
  f.qol.fast_text = true;
  f.qol.fast_spell_casting = true;
  f.qol.bug_fixes = true;
  f.qol.updated_hud = f.qol.disable_hud_lag = true;
  Bytes body = small_vanilla().body();
  // Zeroing $B615 changes the second byte of the two-byte site at $B614, which gives the [A9, 00]
  // named in the first log line.
  body[small_vanilla().offset(3, 0xB615)] = 0x00;
  Ctx ctx = small_ctx(f, 1, "qol", &body);
  // A copy of the generator taken before the run shows that apply draws nothing from it.
  const rng::Rng before = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.rng.state(), before.state());
  // The skip line comes first, then the two notes for the HUD options, which are accepted but not
  // acted on.
  EXPECT_EQ(ctx.log_lines, (std::vector<std::string>{
                               "qol: fast text (open) skipped: bank 3 $B614 holds [A9, 00], expected [A9, 2A]",
                               "qol: updated HUD is not implemented yet; option ignored",
                               "qol: steady HUD on lag is not implemented yet; option ignored"}));
  // These sites still hold their patched bytes, so one skipped site does not stop the rest of the
  // step.
  EXPECT_EQ(cpu_bytes(ctx.rom, 3, 0xB74D, 2), (Bytes{0xA9, 0x00}));
  EXPECT_EQ(cpu_bytes(ctx.rom, 3, 0xB656, 2), (Bytes{0xA0, 0x00}));
  EXPECT_EQ(cpu_bytes(ctx.rom, 0, 0x8E05, 3), (Bytes{0xEA, 0xEA, 0xEA}));
  EXPECT_EQ(cpu_byte(ctx.rom, 7, 0xDDCC), 0x2C);
  EXPECT_EQ(cpu_bytes(ctx.rom, 4, 0xBEB1, 2), (Bytes{0xAA, 0xEA}));
  EXPECT_TRUE(ctx.spoiler.ordered().empty());
}

TEST(Qol, FlashingIsAlwaysFlattened) {
  flags::Flags f;
  f.qol.remove_flashing = true;
  Bytes body = small_vanilla().body();
  // The flattening takes the byte it finds at $C9EA as its value. Changing it to 0x05 here makes
  // that value show in both patched runs below.
  body[small_vanilla().offset(7, 0xC9EA)] = 0x05;  // whatever is there is the expected
  Ctx ctx = small_ctx(f, 1, "qol", &body);
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(cpu_bytes(ctx.rom, 7, 0xC9EA, 4), Bytes(4, 0x05));
  EXPECT_EQ(cpu_bytes(ctx.rom, 7, 0xCA08, 2), (Bytes{0xA9, 0x05}));
  // This run is read from a different bank and is untouched by the change above; it keeps 0x27.
  EXPECT_EQ(cpu_bytes(ctx.rom, 0, 0xA9F0, 4), Bytes(4, 0x27));
}

// The 16-bit operand is read little-endian from the two bytes after `at` in bank 0. Since << binds
// tighter than |, bytes 0x34 then 0x12 give 0x1234.
uint16_t jsr_target(const rom::Rom& r, uint16_t at) {
  return static_cast<uint16_t>(cpu_byte(r, 0, at + 1) | cpu_byte(r, 0, at + 2) << 8);
}

// Both pause checks must call the same hook, and the bytes after each call are fixed. The hook is
// then run with pad bytes at $F7 and $F8 set for each case, and the Z flag is checked against the
// expected value.
TEST(Qol, UpACheckRunsAndASecondRunSkips) {
  flags::Flags f;
  f.qol.up_a_on_controller_1 = true;
  Ctx ctx = small_ctx(f, 1, "qol");
  ASSERT_TRUE(apply(ctx));
  const uint16_t hook = jsr_target(ctx.rom, PAUSE_CHECK_1);
  EXPECT_EQ(jsr_target(ctx.rom, PAUSE_CHECK_2), hook);
  EXPECT_EQ(cpu_bytes(ctx.rom, 0, PAUSE_CHECK_1 + 3, 3), (Bytes{0xD0, 0x38, 0xEA}));
  EXPECT_EQ(cpu_bytes(ctx.rom, 0, PAUSE_CHECK_2 + 3, 3), (Bytes{0xF0, 0xC3, 0xEA}));
  struct Pads {
    uint8_t p1, p2;
    bool z;
  };
  for (const Pads& p : {Pads{0, 0x88, true}, Pads{0x28, 0, true}, Pads{0x28, 0x88, true}, Pads{0x88, 0x28, false},
                        Pads{0x08, 0x80, false}, Pads{0, 0, false}}) {
    // A new machine for each case keeps registers and memory from leaking between cases.
    testing::BankMachine m(ctx.rom, 0);
    m.bus.mem[0xF7] = p.p1, m.bus.mem[0xF8] = p.p2;
    ASSERT_TRUE(m.call(hook));
    EXPECT_EQ((m.bus.cpu.p & qn_core::cpu::FLAG_Z) != 0, p.z) << int(p.p1) << " " << int(p.p2);
  }
  // Once patched, the sites no longer hold the pause-pane code.
  Ctx again = small_ctx(f, 1, "qol");
  // The second run starts from the already patched image, registered again for the "qol" writer,
  // so the step finds its own code at the sites and must skip with a single line.
  again.rom = ctx.rom;
  again.rom.register_writer("qol");
  ASSERT_TRUE(apply(again));
  EXPECT_EQ(again.log_lines, std::vector<std::string>{"qol: Up+Select on controller 1 skipped: pause-pane code moved"});

  // HOOK is written as four upper-case hex digits and used as the origin, so ca65 assembles the
  // routine at the address the step chose. A hook at 0xC010 would give "HOOK = $C010".
  const std::string src = "HOOK = $" + qn_util::hex_upper(hook, 4) + "\n.org HOOK\n" + up_a_routine();
  auto ca65 = testing::ca65_bytes(src, hook);
  // Without the external tools only the byte comparison is skipped; the run checks above have
  // already passed or failed.
  if (!ca65) GTEST_SKIP() << "ca65/ld65 not found";
  EXPECT_EQ(*ca65, cpu_bytes(ctx.rom, 0, hook, ca65->size()));
  // The internal assembler is run at origin 0, and only its length is compared.
  EXPECT_EQ(ca65->size(), asm6502::assemble_at(0, up_a_routine())->size());
}

// An image whose flash load is moved must be passed with a skip line. The normal image must get a
// call at STORMWING_FLASH whose routine returns A = 0 only for world 5 with enemy $20 alive in
// some slot, and otherwise the byte at $074B, while leaving X unchanged.
TEST(Qol, DarkStormwingFlashRunsAndKeepsX) {
  flags::Flags f;
  f.qol.darken_stormwing = true;
  const Bytes moved = small_vanilla().broken("Stormwing flash load");
  Ctx skip = small_ctx(f, 1, "qol", &moved);
  ASSERT_TRUE(apply(skip));
  EXPECT_EQ(skip.log_lines, std::vector<std::string>{"qol: dark Stormwing room skipped: flash code moved"});

  Ctx ctx = small_ctx(f, 1, "qol");
  ASSERT_TRUE(apply(ctx));
  ASSERT_EQ(cpu_byte(ctx.rom, 0, STORMWING_FLASH), 0x20);
  const uint16_t hook = jsr_target(ctx.rom, STORMWING_FLASH);
  struct Case {
    uint8_t world;
    int slot;        // where enemy $20 is, -1 none
    bool alive;
    uint8_t want;
  };
  for (const Case& c : {Case{5, 0, true, 0}, Case{5, 5, true, 0}, Case{5, 3, false, 0x37}, Case{4, 2, true, 0x37},
                        Case{5, -1, true, 0x37}}) {
    testing::BankMachine m(ctx.rom, 0);
    m.bus.mem[0x0707] = c.world;
    m.bus.mem[0x074B] = 0x37;
    // All six slots are filled with a live 0x11 first, so that enemy $20 appears only in the slot
    // the case names. Slot 5 tests the last entry of both tables.
    for (int s = 0; s < 6; ++s) m.bus.mem[0xA1 + s] = 0x11, m.bus.mem[0xB6 + s] = 1;
    if (c.slot >= 0) m.bus.mem[0xA1 + c.slot] = 0x20, m.bus.mem[0xB6 + c.slot] = c.alive ? 1 : 0;
    m.bus.cpu.x = 0x42;
    ASSERT_TRUE(m.call(hook));
    EXPECT_EQ(m.bus.cpu.a, c.want) << int(c.world) << " " << c.slot;
    EXPECT_EQ(m.bus.cpu.x, 0x42);
  }
  // Only the ca65 bytes are compared for this routine; its length is not checked against the
  // internal assembler.
  const std::string src = "HOOK = $" + qn_util::hex_upper(hook, 4) + "\n.org HOOK\n" + tb_flash_routine();
  auto ca65 = testing::ca65_bytes(src, hook);
  if (!ca65) GTEST_SKIP() << "ca65/ld65 not found";
  EXPECT_EQ(*ca65, cpu_bytes(ctx.rom, 0, hook, ca65->size()));
}

}  // namespace
}  // namespace qn_rando::qol
