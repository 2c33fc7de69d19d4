// Where the interpreter hands control to native routines: JSR, JMP, JMP (ind), BRK, NMI and
// reset targets, and the answers it acts on.

#include <gtest/gtest.h>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::cpu {
namespace {

using game::Game;
using qn_testkit::SyntheticCart;
using traps::TrapInfo;

// What the handler saw on entry.
struct Seen {
  int calls = 0;
  uint8_t sp = 0;
  uint64_t cycles = 0;
  uint8_t p = 0;
};
Seen seen;
std::optional<uint16_t> redirect;

void probe(Game& g) {
  ++seen.calls;
  seen.sp = g.cpu.sp;
  seen.cycles = g.cpu.cycles;
  seen.p = g.cpu.p;
  g.cpu.cycles += 10;  // a path beyond the base cost
  g.ram[0x10] = static_cast<uint8_t>(g.ram[0x10] + 1);
  if (redirect) g.cpu.continue_at = redirect;
}

class CpuTraps : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = {};
    redirect.reset();
  }
  // A game whose code at $C000 is `code`, with the probe trapped at `target` costing 20.
  std::unique_ptr<Game> game_with(std::initializer_list<uint8_t> code, uint16_t target) {
    auto g = SyntheticCart().code(0xC000, code).irq_vector(0xD000).nmi_vector(0xD100).game();
    g->traps.insert(TrapInfo{"probe", probe, 20, target, 7});
    g->cpu.pc = 0xC000;
    g->cpu.cycles = 1000;
    return g;
  }
};

TEST_F(CpuTraps, JsrToATrapThatReturns) {
  auto g = game_with({0x20, 0x00, 0xE0}, 0xE000);  // JSR $E000
  ASSERT_TRUE(step_instruction(*g).ok());
  EXPECT_EQ(g->cpu.pc, 0xC003);
  EXPECT_EQ(g->cpu.sp, 0xFD);
  EXPECT_EQ(g->cpu.cycles, 1000u + 6 + 20 + 10);
  // On entry the return address was pushed and the JSR's own cycles not yet added.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.sp, 0xFB);
  EXPECT_EQ(seen.cycles, 1000u);
  EXPECT_EQ(g->ram[0x1FD], 0xC0);
  EXPECT_EQ(g->ram[0x1FC], 0x02);
  ASSERT_EQ(g->trap_log.size(), 1u);
  EXPECT_EQ(g->trap_log[0], (traps::TrapRecord{"probe", 0xE000, 0}));
}

TEST_F(CpuTraps, JsrToATrapThatContinues) {
  redirect = 0xC123;
  auto g = game_with({0x20, 0x00, 0xE0}, 0xE000);
  ASSERT_TRUE(step_instruction(*g).ok());
  EXPECT_EQ(g->cpu.pc, 0xC123);
  EXPECT_EQ(g->cpu.sp, 0xFB);  // the return address stays for the ROM code
  EXPECT_FALSE(g->cpu.continue_at.has_value());
  EXPECT_EQ(g->cpu.cycles, 1036u);
}

TEST_F(CpuTraps, JumpsReturnToTheCallerOfTheJumpingCode) {
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> code;
    uint64_t cost;
  };
  const Case cases[] = {
      {"JMP abs", {0x4C, 0x00, 0xE0}, 3},
      {"JMP (ind)", {0x6C, 0xFF, 0x02}, 5},  // pointer $02FF: low byte there, high byte at $0200
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = game_with(c.code, 0xE000);
    g->ram[0x2FF] = 0x00;
    g->ram[0x200] = 0xE0;
    g->ram[0x300] = 0x99;
    // The caller's JSR left $8122 on the stack.
    g->cpu.sp = 0xFB;
    g->ram[0x1FC] = 0x22;
    g->ram[0x1FD] = 0x81;
    ASSERT_TRUE(step_instruction(*g).ok());
    EXPECT_EQ(g->cpu.pc, 0x8123);
    EXPECT_EQ(g->cpu.sp, 0xFD);
    EXPECT_EQ(g->cpu.cycles, 1000u + c.cost + 30);
    EXPECT_EQ(seen.sp, 0xFB);
  }
}

TEST_F(CpuTraps, BrkToATrappedVectorEndsLikeRti) {
  auto g = game_with({0x00, 0xFF}, 0xD000);
  g->cpu.p = 0x21;
  ASSERT_TRUE(step_instruction(*g).ok());
  EXPECT_EQ(g->cpu.pc, 0xC002);
  EXPECT_EQ(g->cpu.sp, 0xFD);
  EXPECT_EQ(g->cpu.p, 0x21);  // B dropped, I restored from the stack
  EXPECT_EQ(seen.p, 0x25);    // the handler ran with I set
  EXPECT_EQ(seen.cycles, 1000u);
  EXPECT_EQ(g->cpu.cycles, 1000u + 7 + 30);
}

TEST_F(CpuTraps, NmiToATrappedVectorReturnsToTheInterruptedInstruction) {
  auto g = game_with({0xEA}, 0xD100);
  g->cpu.p = 0xC3;
  g->cpu.nmi_pending = true;
  EXPECT_FALSE(g->cpu.service_pending(*g).has_value());
  EXPECT_EQ(g->cpu.pc, 0xC000);
  EXPECT_EQ(g->cpu.sp, 0xFD);
  EXPECT_EQ(g->cpu.p, 0xE3);  // bit 4 clear, bit 5 set, I as it was
  EXPECT_EQ(seen.cycles, 1007u);  // the 7 cycles come first
  EXPECT_EQ(g->cpu.cycles, 1037u);
}

TEST_F(CpuTraps, ResetToATrappedTarget) {
  auto g = game_with({0xEA}, 0xC000);
  g->reset();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(g->cpu.pc, 0xC000);  // the reset target's own code runs next
  EXPECT_EQ(seen.sp, 0xFD);
  EXPECT_EQ(seen.cycles, 1007u);

  redirect = 0xC010;
  g->reset();
  EXPECT_EQ(g->cpu.pc, 0xC010);
}

TEST_F(CpuTraps, UntrappedDisabledAndFallThrough) {
  // An untrapped address runs its ROM code; the entry stays visible.
  auto g = game_with({0x20, 0x00, 0xE0}, 0xE000);
  g->set_untrapped(0xE000, true);
  ASSERT_TRUE(step_instruction(*g).ok());
  EXPECT_EQ(g->cpu.pc, 0xE000);
  EXPECT_EQ(seen.calls, 0);
  ASSERT_NE(g->traps.get(0xE000), nullptr);
  EXPECT_EQ(g->traps.get(0xE000)->name, "probe");

  // With the table disabled nothing fires anywhere.
  g = game_with({0x20, 0x00, 0xE0}, 0xE000);
  g->traps.set_enabled(false);
  ASSERT_TRUE(step_instruction(*g).ok());
  EXPECT_EQ(g->cpu.pc, 0xE000);
  EXPECT_EQ(seen.calls, 0);

  // Branching, falling through or returning to a trapped address runs the ROM code there.
  g = game_with({0xEA, 0xD0, 0x00}, 0xC001);
  ASSERT_TRUE(step_instruction(*g).ok());
  EXPECT_EQ(g->cpu.pc, 0xC001);
  ASSERT_TRUE(step_instruction(*g).ok());
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(CpuTraps, RegistrationReplacesAndReturnsTheEarlierEntry) {
  traps::TrapTable table;
  EXPECT_FALSE(table.insert(TrapInfo{"first", probe, 1, 0x8000, 0}).has_value());
  auto earlier = table.insert(TrapInfo{"second", probe, 2, 0x8000, 0});
  ASSERT_TRUE(earlier.has_value());
  EXPECT_EQ(earlier->name, "first");
  EXPECT_EQ(table.get(0x8000)->name, "second");
  EXPECT_TRUE(table.is_trapped(0x8000));
  EXPECT_FALSE(table.is_trapped(0x8001));
  table.set_untrapped(0x8000, true);
  EXPECT_FALSE(table.is_trapped(0x8000));
  table.set_untrapped(0x8000, false);
  EXPECT_TRUE(table.is_trapped(0x8000));
  EXPECT_TRUE(table.remove(0x8000).has_value());
  EXPECT_FALSE(table.is_trapped(0x8000));
  EXPECT_EQ(table.get(0x8000), nullptr);
}

}  // namespace
}  // namespace qn_core::cpu
