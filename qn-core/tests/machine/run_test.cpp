// The frame step: NTSC timing, the vertical-blank flag and NMI, the budget rule, faults.

#include <gtest/gtest.h>

#include <algorithm>

#include "qn_core/coop/coop.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::game {
namespace {

using qn_testkit::SyntheticCart;
using traps::TrapInfo;

// Main loop: ORs every $2002 read's bit 7 into $10. NMI: INC $11; RTI.
SyntheticCart watcher(std::initializer_list<uint8_t> setup) {
  SyntheticCart cart;
  std::vector<uint8_t> code(setup);
  const uint16_t loop = static_cast<uint16_t>(0xC000 + code.size());
  const uint8_t body[] = {
      0xAD, 0x02, 0x20,  // LDA $2002
      0x29, 0x80,        // AND #$80
      0x05, 0x10,        // ORA $10
      0x85, 0x10,        // STA $10
      0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8),  // JMP loop
  };
  code.insert(code.end(), std::begin(body), std::end(body));
  cart.code(0xC000, qn_util::ByteView(code));
  cart.code(0xD100, {0xE6, 0x11, 0x40});  // INC $11; RTI
  cart.nmi_vector(0xD100);
  return cart;
}

TEST(Frame, PowerOnFramesAndTheFirstNmi) {
  auto g = watcher({0xA9, 0x80, 0x8D, 0x00, 0x20}).game();  // LDA #$80; STA $2000
  g->reset();
  g->step(0);
  EXPECT_GE(g->cpu.cycles, 27281u);
  EXPECT_EQ(g->frame, 1u);
  EXPECT_EQ(g->frame_base, 81843u);
  EXPECT_EQ(g->ram[0x10], 0);

  // The second frame sets no vertical-blank flag and raises no NMI, even with NMIs enabled.
  g->step(0);
  EXPECT_EQ(g->ram[0x10], 0);
  EXPECT_EQ(g->ram[0x11], 0);
  EXPECT_EQ(g->frame_base, 81843u + 89342u);

  g->step(0);
  EXPECT_EQ(g->ram[0x10], 0x80);
  EXPECT_EQ(g->ram[0x11], 1);
  g->step(0);
  EXPECT_EQ(g->ram[0x11], 2);
  EXPECT_EQ(g->faults, 0u);
}

TEST(Frame, OddFramesSkipADotOnlyWithRenderingOn) {
  for (const bool rendering : {true, false}) {
    SCOPED_TRACE(rendering ? "rendering on" : "rendering off");
    auto g = watcher({0xA9, static_cast<uint8_t>(rendering ? 0x18 : 0x00), 0x8D, 0x01, 0x20}).game();  // PPUMASK
    g->reset();
    g->step(0);
    for (uint64_t n = 1; n < 8; ++n) {
      const uint64_t before = g->frame_base;
      g->step(0);
      const uint64_t want = (rendering && (n & 1)) ? 89341 : 89342;
      EXPECT_EQ(g->frame_base - before, want) << "frame " << n;
      EXPECT_EQ(g->ppu_bind.prerender_len, want == 89341 ? 340 : 341);
    }
  }
}

// A state mid-run: frame n, its base dot c, the CPU at `cycles` about to run `code` at $C000.
std::unique_ptr<Game> mid_run(SyntheticCart cart, uint64_t n, uint64_t c, uint64_t cycles) {
  auto g = cart.game();
  g->frame = n;
  g->frame_base = c;
  g->cpu.cycles = cycles;
  g->cpu.pc = 0xC000;
  g->cpu.p = 0x24;
  return g;
}

constexpr uint64_t BASE = 3 * 300000;
constexpr uint64_t VBLANK = (BASE + 342) / 3;

TEST(Frame, EnablingNmiJustAfterTheFlagRaisesItThroughTheBus) {
  // STA $2000 of $80 starting exactly at the flag's cycle: the remembered PPUCTRL bit is still
  // clear, so only the bus rule can raise the NMI.
  auto cart = watcher({0xA9, 0x80, 0x8D, 0x00, 0x20});
  auto g = mid_run(cart, 5, BASE, VBLANK - 2);  // LDA #$80 ends at the flag
  g->step(0);
  EXPECT_EQ(g->ram[0x11], 1);
  EXPECT_EQ(g->faults, 0u);

  // Enabled well before: the remembered bit raises it, once.
  g = mid_run(cart, 5, BASE, VBLANK - 200);
  g->step(0);
  EXPECT_EQ(g->ram[0x11], 1);
}

void expensive(Game& g) { g.ram[0x20] = 0xEE; }

TEST(Frame, ATrapThatWouldOverrunTheFlagRunsAsRomCode) {
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0x00, 0xD0,   // JSR $D000
                     0x4C, 0x03, 0xC0});  // JMP $C003
  cart.code(0xD000, {0xEA, 0xEA, 0xEA,   // NOP x3
                     0xAD, 0x02, 0x20,   // LDA $2002
                     0x85, 0x10,         // STA $10
                     0x60});             // RTS
  const TrapInfo trap{"expensive", expensive, 800, 0xD000, 7};

  // JSR at flag - 10: 6 + 800 cycles would pass the flag, so the ROM routine runs; its read
  // of $2002 comes after the flag is set.
  auto g = mid_run(cart, 5, BASE, VBLANK - 10);
  g->traps.insert(trap);
  g->step(0);
  EXPECT_EQ(g->ram[0x10], 0x80);
  EXPECT_EQ(g->ram[0x20], 0);
  EXPECT_TRUE(g->trap_log.empty());
  EXPECT_FALSE(g->traps.is_untrapped(0xD000));

  // With room for it the trap fires.
  g = mid_run(cart, 5, BASE, VBLANK - 1000);
  g->traps.insert(trap);
  g->step(0);
  EXPECT_EQ(g->ram[0x20], 0xEE);
  EXPECT_EQ(g->trap_log.size(), 1u);
}

// The budget rule as the frame runner applies it: a JSR, JMP or JMP (ind) whose trapped target
// would carry the count past the budget (the instruction's own cost plus the entry's) leaves the
// routine to ROM code; reaching the budget exactly still fires.
TEST(Frame, BudgetRuleCountsTheCallingInstruction) {
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0x00, 0xD0});  // JSR $D000
  cart.code(0xC010, {0x4C, 0x00, 0xD0});  // JMP $D000
  cart.code(0xC020, {0x6C, 0x00, 0x03});  // JMP ($0300)
  cart.code(0xD000, {0xE6, 0x21,          // INC $21: the ROM routine ran
                     0x4C, 0x02, 0xD0});  // and spins
  struct Case {
    const char* name;
    uint16_t pc;
    uint64_t budget;
    bool fires;
  };
  const Case cases[] = {
      {"JSR over", 0xC000, 29000 + 6 + 800 - 1, false}, {"JSR at", 0xC000, 29000 + 6 + 800, true},
      {"JMP over", 0xC010, 29000 + 3 + 800 - 1, false}, {"JMP at", 0xC010, 29000 + 3 + 800, true},
      {"JMP (ind) over", 0xC020, 29000 + 5 + 800 - 1, false}, {"JMP (ind) at", 0xC020, 29000 + 5 + 800, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    g->traps.insert(TrapInfo{"t", expensive, 800, 0xD000, 7});
    g->ram[0x300] = 0x00;
    g->ram[0x301] = 0xD0;
    g->cpu.pc = c.pc;
    g->cpu.cycles = 29000;
    ASSERT_TRUE(g->run_budget(c.budget));
    EXPECT_EQ(g->ram[0x20], c.fires ? 0xEE : 0);
    EXPECT_EQ(g->ram[0x21], c.fires ? 0 : 1);
    EXPECT_EQ(g->trap_log.size(), c.fires ? 1u : 0u);
  }
  // An untrapped target is ROM code whatever the budget.
  auto g = cart.game();
  g->traps.insert(TrapInfo{"t", expensive, 800, 0xD000, 7});
  g->set_untrapped(0xD000, true);
  g->cpu.pc = 0xC000;
  g->cpu.cycles = 29000;
  ASSERT_TRUE(g->run_budget(40000));
  EXPECT_EQ(g->ram[0x20], 0);
  EXPECT_EQ(g->ram[0x21], 1);
}

// A zero-cost entry is judged by the budget rule on its JSR alone, so it fires right up to a
// budget; an entry with a base cost is left to ROM code when that cost would cross it.
TEST(Frame, BudgetRuleOnZeroCostAndBaseCostEntries) {
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0x60, 0xC3,   // JSR $C360 (cost 0 entry)
                     0x20, 0x58, 0xD1,   // JSR $D158 (entry cost 10)
                     0x4C, 0x06, 0xC0});
  cart.code(0xD158, {0x8D, 0x25, 0x07, 0x60});  // STA $0725; RTS as ROM code
  auto g = cart.game();
  routines::fixed_bank::register_traps(*g);
  routines::title::register_traps(*g);
  g->cpu.sp = 0xF0;
  g->cpu.pc = 0xC000;
  g->cpu.cycles = 1000;
  ASSERT_TRUE(g->run_budget(1007));  // 1000 + 6 + 0 <= 1007: fires
  EXPECT_EQ(g->trap_log.size(), 1u);
  EXPECT_EQ(g->cpu.cycles, 1018u);  // past the budget by the routine's own 12
  g->cpu.a = 0x3C;
  ASSERT_TRUE(g->run_budget(1030));  // 1018 + 6 + 10 > 1030: the ROM code runs
  EXPECT_EQ(g->trap_log.size(), 1u);
  EXPECT_EQ(g->ram[routines::ram_map::PPU_MACRO], 0x3C);
  EXPECT_EQ(g->cpu.pc, 0xC006);
  EXPECT_EQ(g->cpu.cycles, 1018u + 6 + 4 + 6);
}

TEST(Frame, IllegalOpcodeMidFrameKeepsThePreviousPicture) {
  SyntheticCart cart;
  cart.code(0xC000, {0xA9, 0x01,   // LDA #$01
                     0x02,         // illegal
                     0x4C, 0x03, 0xC0});
  auto g = mid_run(cart, 5, BASE, VBLANK - 100);
  std::fill(g->frame_buffer.begin(), g->frame_buffer.end(), 0x2A);
  g->step(0);
  EXPECT_EQ(g->faults, 1u);
  EXPECT_EQ(g->last_fault, cpu::ExecError::illegal_opcode(0x02, 0xC002));
  EXPECT_EQ(g->frame, 6u);
  EXPECT_EQ(g->cpu.pc, 0xC003);
  EXPECT_TRUE(std::all_of(g->frame_buffer.begin(), g->frame_buffer.end(), [](uint8_t b) { return b == 0x2A; }));
  // The frame's timing still advances, and the next step carries on from the faulting state.
  EXPECT_EQ(g->frame_base, BASE + 89342);
  g->step(0);
  EXPECT_EQ(g->faults, 1u);
  EXPECT_EQ(g->frame, 7u);
}

TEST(Frame, LateFrameRunsAFixedSpan) {
  auto g = mid_run(SyntheticCart(), 5, BASE, (BASE + 89342) / 3 + 10);
  const uint64_t start = g->cpu.cycles;
  g->step(0);
  EXPECT_EQ(g->frame_base, 3 * (start + 29780));
  EXPECT_GE(g->cpu.cycles, start + 29780);
  EXPECT_EQ(g->ppu_bind.ppu.status & 0x80, 0);
}

TEST(Frame, Step2AndCoopPad) {
  auto g = SyntheticCart().game();
  g->reset();
  g->step2(0x01, 0x11);
  EXPECT_EQ(g->pad2, 0x11);
  g->coop->coop_on = true;
  g->step2(0x01, 0x11);
  EXPECT_EQ(g->pad2, 0x01);
  EXPECT_EQ(g->pad1, 0x01);
  g->step2(0x00, 0x10);
  EXPECT_EQ(g->pad2, 0x10);
}

TEST(Frame, EndOfFrameBookkeeping) {
  auto g = SyntheticCart().game();
  g->reset();
  // Co-op: a present second hero leaves play outside side view, keeping its HP.
  g->coop->coop_on = true;
  g->coop->p2_active = true;
  g->coop->p2_ram[coop::idx(routines::ram_map::HP)] = 77;
  g->coop->slot_hits[2] = 3;
  g->ram[routines::ram_map::GAME_MODE] = routines::ram_map::MODE_OVERWORLD;
  // Widescreen play: tracking kept on the overworld, cleared elsewhere when the routine did not run.
  g->wide->wide_on = true;
  g->wide->pending_count = 3;
  g->wide->slot_bits = 0x81;
  g->wide->ran_this_frame = true;
  g->step(0);
  EXPECT_FALSE(g->coop->p2_active);
  EXPECT_EQ(g->coop->saved_hp, 77);
  EXPECT_EQ(g->coop->slot_hits[2], 0);
  EXPECT_EQ(g->wide->pending_count, 3);
  EXPECT_FALSE(g->wide->ran_this_frame);

  g->ram[routines::ram_map::GAME_MODE] = routines::ram_map::MODE_SIDE_VIEW;
  g->coop->p2_active = true;
  g->step(0);
  EXPECT_TRUE(g->coop->p2_active);
  EXPECT_EQ(g->wide->pending_count, 0);
  EXPECT_EQ(g->wide->slot_bits, 0);
}

TEST(Frame, FrameEndSnapshotsAndPicture) {
  SyntheticCart cart;
  cart.code(0xC000, {0xA9, 0x3F, 0x8D, 0x06, 0x20,  // $2006 = $3F
                     0xA9, 0x00, 0x8D, 0x06, 0x20,  // $2006 = $00
                     0xA9, 0x21, 0x8D, 0x07, 0x20,  // palette[0] = $21
                     0x4C, 0x0F, 0xC0});
  auto g = cart.game();
  g->reset();
  g->ppu_bind.ppu.oam[5] = 0x99;
  for (int i = 0; i < 3; ++i) g->step(0);
  EXPECT_EQ(g->oam_palette_snapshot[5], 0x99);
  EXPECT_EQ(g->oam_palette_snapshot[256], 0x21);
  EXPECT_EQ(g->frame_buffer, g->ppu_bind.ppu.frame);
}

}  // namespace
}  // namespace qn_core::game
