// The kit native routines are written with: stack access in page 1, ROM calls from native
// code and their faults, and the SBC helper.

#include <gtest/gtest.h>

#include "qn_core/bank7_common.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::bank7_common {
namespace {

using qn_testkit::SyntheticCart;

TEST(NativesKit, StackCellsWrapWithinPageOne) {
  struct Case {
    uint8_t sp;
    int k;
    uint16_t addr;
  };
  const Case cases[] = {{0xFD, 1, 0x01FE}, {0xFE, 2, 0x0100}, {0xFF, 1, 0x0100}, {0x00, -1, 0x01FF}, {0x00, 0, 0x0100}};
  for (const Case& c : cases) EXPECT_EQ(stack_addr(c.sp, c.k), c.addr) << "SP " << int(c.sp) << " k " << c.k;

  // A return word pushed at SP = $00 wraps to $01FF and comes back whole.
  auto g = SyntheticCart().game();
  g->cpu.sp = 0x00;
  push_word(*g, 0xABCD);
  EXPECT_EQ(g->cpu.sp, 0xFE);
  EXPECT_EQ(g->ram[0x0100], 0xAB);
  EXPECT_EQ(g->ram[0x01FF], 0xCD);
  EXPECT_EQ(pull_word(*g), 0xABCD);
  EXPECT_EQ(g->cpu.sp, 0x00);
}

TEST(NativesKit, SbcMatchesTheSixFiveOhTwo) {
  cpu::Cpu c;
  c.p = cpu::FLAG_C;
  EXPECT_EQ(sbc(c, 0x50, 0xB0), 0xA0);
  EXPECT_EQ(c.p & (cpu::FLAG_V | cpu::FLAG_C | cpu::FLAG_N | cpu::FLAG_Z), cpu::FLAG_V | cpu::FLAG_N);
  c.p = 0;  // borrow in
  EXPECT_EQ(sbc(c, 0x01, 0x00), 0x00);
  EXPECT_EQ(c.p & (cpu::FLAG_C | cpu::FLAG_Z), cpu::FLAG_C | cpu::FLAG_Z);
}

int callee_calls = 0;
void callee(game::Game& g) {
  ++callee_calls;
  g.cpu.a = 0x42;
  add_cycles(g, 5);
}

class RomCalls : public ::testing::Test {
 protected:
  void SetUp() override { callee_calls = 0; }
};

TEST_F(RomCalls, ATrappedTargetFiresWithItsEntryCycles) {
  auto g = SyntheticCart().game();
  g->traps.insert({"callee", callee, 30, 0xE000, 7});
  g->cpu.sp = 0xF0;
  g->cpu.pc = 0xC123;
  ASSERT_TRUE(call(*g, 0xE000, 0xC456));
  EXPECT_EQ(callee_calls, 1);
  EXPECT_EQ(g->cpu.sp, 0xF0);
  EXPECT_EQ(g->cpu.pc, 0xC123);
  EXPECT_EQ(g->cpu.cycles, 35u);
  EXPECT_EQ(g->ram[0x01F0], 0xC4);  // the return word stays in the stack page
  EXPECT_EQ(g->ram[0x01EF], 0x56);
  EXPECT_FALSE(g->cpu.continue_at.has_value());
}

TEST_F(RomCalls, RomCodeRunsUntilItsFrameCloses) {
  // LDA #$07; STA $10; RTS
  auto g = SyntheticCart().code(0xE000, {0xA9, 0x07, 0x85, 0x10, 0x60}).game();
  g->cpu.sp = 0xF0;
  g->cpu.pc = 0xC123;
  ASSERT_TRUE(call(*g, 0xE000, 0xC456));
  EXPECT_EQ(g->ram[0x10], 0x07);
  EXPECT_EQ(g->cpu.sp, 0xF0);
  EXPECT_EQ(g->cpu.pc, 0xC123);
  EXPECT_EQ(g->cpu.cycles, 2u + 3 + 6);
}

TEST_F(RomCalls, AClosedFrameLeavesTheTargetToTheCaller) {
  auto g = SyntheticCart().game();
  g->cpu.sp = 0xF0;
  continue_in_frame(*g, 0xE000, 0xF0);
  EXPECT_EQ(g->cpu.continue_at, 0xE000);
  EXPECT_EQ(g->cpu.cycles, 0u);
}

TEST_F(RomCalls, InnerCallOfABodyPopsItsWordOrFollowsItsRedirect) {
  auto g = SyntheticCart().code(0xE000, {0xE6, 0x10, 0x60}).game();  // INC $10; RTS
  g->cpu.sp = 0xF0;
  ASSERT_TRUE(jsr_body(*g, 0xD346, callee));
  EXPECT_EQ(g->cpu.sp, 0xF0);
  EXPECT_EQ(g->ram[0x01F0], 0xD3);
  EXPECT_EQ(g->ram[0x01EF], 0x48);
  EXPECT_EQ(g->cpu.cycles, 5u);  // the body's own additions, not an entry cost

  ASSERT_TRUE(jsr_body(*g, 0xD346, [](game::Game& gg) { redirect(gg, 0xE000); }));
  EXPECT_EQ(g->ram[0x10], 1);
  EXPECT_EQ(g->cpu.sp, 0xF0);
  EXPECT_FALSE(g->cpu.continue_at.has_value());
}

// ROM code that faults or never closes its frame is recorded as an interpreter fault and ends
// the firing instruction; nothing stops the program.
TEST_F(RomCalls, FaultsOfRomCodeAreRecordedAndFailTheFiringInstruction) {
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> code;
    cpu::ExecError error;
  };
  const Case cases[] = {
      {"illegal opcode", {0xEA, 0x02}, cpu::ExecError::illegal_opcode(0x02, 0xE001)},
      {"never returns", {0x4C, 0x00, 0xE0}, cpu::ExecError::budget_exhausted(qn_testkit::CALL_RETURN)},  // the firing caller's PC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = SyntheticCart().code(0xE000, c.code).game();
    // The firing routine calls $E000 and, had the call come back, would store to $10.
    g->traps.insert({"caller", [](game::Game& gg) {
                       if (!call(gg, 0xE000, 0xD000)) return;
                       set_ram(gg, 0x0010, 0x99);
                     },
                     0, 0xD100, 7});
    const qn_testkit::Probe p = qn_testkit::probe_jsr(*g, 0xD100);
    EXPECT_EQ(p.fault, c.error);
    EXPECT_EQ(p.ram(0x10), 0);
    EXPECT_FALSE(g->trap_fault.has_value());  // handed on by the firing
  }
}

}  // namespace
}  // namespace qn_core::bank7_common
