// Reading the game pads: the capture, the debounced read with its second round, and the press
// edges, natively and against the 6502 code.

#include <gtest/gtest.h>

#include "qn_core/routines/controllers.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/kit.hpp"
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

// Pad bytes: bit 0 A ... bit 7 Right. In RAM the game keeps them reversed: bit 7 A ... bit 0 Right.
constexpr uint8_t PAD_A = 0x01, PAD_START = 0x08, PAD_RIGHT = 0x80;

SyntheticCart input_cart() {
  SyntheticCart cart;
  rom_routines::add_input(cart);
  return cart;
}

TEST(Controllers, CaptureStoresBothPadsAndEmptiesTheShiftRegisters) {
  auto g = input_cart().game();
  routines::fixed_bank::register_traps(*g);
  g->pad1 = PAD_A | PAD_START;
  g->pad2 = PAD_RIGHT;
  g->ram[PAD2_PRESSED] = 0x01;  // its bit 0 comes out in C
  g->cpu.y = 0x5A;
  const Probe p = probe_jsr(*g, 0xD367);
  EXPECT_EQ(p.cycles, 6u + 235);
  EXPECT_EQ(p.ram(PAD1_PRESSED), 0x90);
  EXPECT_EQ(p.ram(PAD2_PRESSED), 0x01);
  EXPECT_EQ(p.registers(), "A=00 X=00 Y=5A SP=FD P=27");  // Z, C and the I of power-on
  // A following read by ROM code finds the register empty.
  EXPECT_EQ(bus::bus_read(*g, 0x4016), 1);
}

// Frames of held buttons: the newly pressed bits appear only in the first frame.
TEST(Controllers, PressEdgesOnlyInTheFirstFrame) {
  auto g = input_cart().game();
  routines::fixed_bank::register_traps(*g);
  struct Frame {
    uint8_t pad1, pad2;
    uint8_t pressed1, held1, pressed2, held2;
  };
  const Frame frames[] = {
      {PAD_A, 0, 0x80, 0x80, 0x00, 0x00},
      {PAD_A, PAD_RIGHT, 0x00, 0x80, 0x01, 0x01},
      {PAD_A | PAD_START, PAD_RIGHT, 0x10, 0x90, 0x00, 0x01},
      {0, 0, 0x00, 0x00, 0x00, 0x00},
      {PAD_START, 0, 0x10, 0x10, 0x00, 0x00},
  };
  int n = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE("frame " + std::to_string(n++));
    g->pad1 = f.pad1;
    g->pad2 = f.pad2;
    const Probe p = probe_jsr(*g, 0xD346);
    EXPECT_EQ(p.cycles, 6u + 557);
    EXPECT_EQ(p.ram(PAD1_PRESSED), f.pressed1);
    EXPECT_EQ(p.ram(PAD1_HELD), f.held1);
    EXPECT_EQ(p.ram(PAD2_PRESSED), f.pressed2);
    EXPECT_EQ(p.ram(PAD2_HELD), f.held2);
    EXPECT_EQ(p.ram(PAD_COMPARE), f.held1);
    EXPECT_EQ(p.after.cpu.a, f.pressed1);
    EXPECT_EQ(p.after.cpu.x, 0xFF);
    EXPECT_EQ(p.after.cpu.y, f.held1);
    EXPECT_EQ(p.after.cpu.p & 0xC3, cpu::FLAG_N | cpu::FLAG_C);
  }
}

// A capture whose pads change after its first call, as if the player pressed in between.
int captures = 0;
uint8_t second_pad1 = 0, second_pad2 = 0;
void changing_capture(game::Game& g) {
  routines::controllers::capture_controller(g);
  if (++captures == 1) {
    g.pad1 = second_pad1;
    g.pad2 = second_pad2;
  }
}
void changing_read(game::Game& g) { routines::controllers::read_controllers_with(g, changing_capture); }

TEST(Controllers, ChangingReadingTakesASecondRoundLikeTheRomCode) {
  struct Case {
    const char* name;
    uint8_t pad2_after;
    uint8_t pad1_after;
    uint64_t cycles;
  };
  const Case cases[] = {
      {"pad 1 changes", 0, PAD_START, 557 + 497},
      {"pad 2 alone changes", PAD_RIGHT, PAD_A, 557},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    second_pad1 = c.pad1_after;
    second_pad2 = c.pad2_after;
    const auto setup = [&](game::Game& g, bool native) {
      captures = 0;
      g.pad1 = PAD_A;
      g.traps.insert({"test_capture", changing_capture, 235, 0xD367, 7});
      if (native) g.traps.insert({"test_read", changing_read, 557, 0xD346, 7});
    };
    const auto run = run_native_vs_rom(input_cart(), 0xD346, setup);
    EXPECT_EQ(run.diff(), "");
    EXPECT_EQ(run.native.cycles, 6 + c.cycles);
    EXPECT_EQ(run.native.ram(PAD1_HELD), c.pad1_after == PAD_START ? 0x10 : 0x80);
    EXPECT_EQ(run.native.ram(PAD2_HELD), c.pad2_after ? 0x01 : 0x00);  // the last capture's pad 2
  }
}

TEST(Controllers, NativeReadMatchesTheRomCode) {
  const auto setup = [](game::Game& g, bool native) {
    if (native) routines::fixed_bank::register_traps(g);
    g.pad1 = PAD_A | PAD_RIGHT;
    g.pad2 = PAD_START;
    g.ram[PAD1_HELD] = 0x01;  // Right already held
    g.ram[PAD2_PRESSED] = 0x80;
    g.cpu.sp = 0x01;  // the return words wrap within page 1
  };
  const auto run = run_native_vs_rom(input_cart(), 0xD346, setup);
  EXPECT_EQ(run.diff(), "");
  EXPECT_EQ(run.native.ram(PAD1_PRESSED), 0x80);
  EXPECT_EQ(run_native_vs_rom(input_cart(), 0xD367, setup).diff(), "");
}

}  // namespace
}  // namespace qn_core::natives_test
