// Whole runs: determinism over many frames, and a native routine against its ROM code.

#include <gtest/gtest.h>

#include "qn_core/game.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/native_vs_rom.hpp"

namespace qn_core::game {
namespace {

namespace demo = qn_testkit::demo;
using qn_testkit::diff_state;
using traps::TrapInfo;

constexpr uint64_t FRAMES = 600;

void run(Game& g, uint64_t frames) {
  g.reset();
  for (uint64_t f = 0; f < frames; ++f) g.step(demo::pad_for_frame(f));
}

const TrapInfo MIX_TRAP{"mix", demo::native_mix, demo::MIX_CYCLES, demo::MIX, 7};

TEST(GameRun, SixHundredFramesAreDeterministic) {
  const auto cart = demo::cart();
  auto a = cart.game();
  auto b = cart.game();
  run(*a, FRAMES);
  run(*b, FRAMES);
  EXPECT_EQ(diff_state(*a, *b), "");
  EXPECT_EQ(a->faults, 0u);
  EXPECT_EQ(a->frame, FRAMES);
  // The NMI ran every frame but the first two, and read the scripted pads.
  EXPECT_EQ(a->ram[0x23], static_cast<uint8_t>(FRAMES - 2));
  uint8_t pads = 0;
  for (uint64_t f = 2; f < FRAMES; ++f) {
    const uint8_t p = demo::pad_for_frame(f);
    uint8_t reversed = 0;  // the serial read delivers A first, into bit 7 at the end
    for (int bit = 0; bit < 8; ++bit) reversed = static_cast<uint8_t>(reversed | (((p >> bit) & 1) << (7 - bit)));
    pads ^= reversed;
  }
  EXPECT_EQ(a->ram[0x22], pads);
  EXPECT_GT(a->ram[0x20] + 0, 0);
}

TEST(GameRun, NativeRoutineMatchesItsRomCodeOverSixHundredFrames) {
  const auto cart = demo::cart();
  auto native = cart.game();
  auto rom = cart.game();
  native->traps.insert(MIX_TRAP);
  run(*native, FRAMES);
  run(*rom, FRAMES);
  EXPECT_EQ(diff_state(*native, *rom), "");
  EXPECT_GT(native->trap_log.size(), 0u);
  EXPECT_EQ(native->faults, 0u);
}

TEST(GameRun, NativeVsRomHelper) {
  const auto cart = demo::cart();
  // Values that carry and overflow on the way.
  EXPECT_EQ(qn_testkit::native_vs_rom(cart, MIX_TRAP,
                                      [](Game& g) {
                                        g.ram[0x10] = 0x70;
                                        g.ram[0x11] = 0x90;
                                        g.ram[0x21] = 0x7F;
                                      }),
            "");
  // A wrong cycle cost is caught.
  TrapInfo slow = MIX_TRAP;
  slow.cycles += 1;
  const std::string diff = qn_testkit::native_vs_rom(cart, slow);
  EXPECT_NE(diff.find("cycles:"), std::string::npos) << diff;
  // A trap that never fires is no comparison at all.
  TrapInfo elsewhere = MIX_TRAP;
  elsewhere.addr = 0xD080;
  const auto register_elsewhere = [&](Game& g, bool) { g.traps.insert(elsewhere); };
  EXPECT_NE(qn_testkit::run_native_vs_rom(cart, demo::MIX, register_elsewhere).diff().find("no trap fired"),
            std::string::npos);
}

}  // namespace
}  // namespace qn_core::game
