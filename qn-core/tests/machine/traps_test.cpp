// Trap firing, the trap log, and the kit with which native routines run ROM code.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../fuzz/game_fuzz_machine.hpp"
#include "qn_core/machine/alu.hpp"
#include "qn_core/machine/bus.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/kit.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/flat_bus.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::traps {
namespace {

using cpu::ExecError;
using cpu::TrapAnswer;
using game::Game;
using qn_testkit::SyntheticCart;

void to_b(Game& g) {
  g.cpu.cycles += 1;
  g.cpu.continue_at = 0xD100;
}
void to_c(Game& g) {
  g.cpu.cycles += 2;
  g.cpu.continue_at = 0xD200;
}
void plain(Game& g) { g.ram[0x40] = static_cast<uint8_t>(g.ram[0x40] + 1); }

TEST(TrapFiring, ChainFollowsContinueAtThroughTrappedTargets) {
  auto g = SyntheticCart().game();
  g->frame = 9;
  g->traps.insert(TrapInfo{"A", to_b, 10, 0xD000, 7});
  g->traps.insert(TrapInfo{"B", to_c, 20, 0xD100, 7});
  const uint64_t before = g->cpu.cycles;
  EXPECT_EQ(g->fire_trap(0xD000), TrapAnswer::go_on(0xD200));
  EXPECT_EQ(g->cpu.cycles, before + 10 + 1 + 20 + 2);
  ASSERT_EQ(g->trap_log.size(), 2u);
  EXPECT_EQ(g->trap_log[0], (TrapRecord{"A", 0xD000, 9}));
  EXPECT_EQ(g->trap_log[1], (TrapRecord{"B", 0xD100, 9}));
  EXPECT_FALSE(g->cpu.continue_at.has_value());

  // An untrapped link ends the chain there; an address with no entry answers itself.
  g->set_untrapped(0xD100, true);
  EXPECT_EQ(g->fire_trap(0xD000), TrapAnswer::go_on(0xD100));
  EXPECT_EQ(g->fire_trap(0xD300), (TrapAnswer{false, 0xD300, std::nullopt}));
  g->traps.insert(TrapInfo{"P", plain, 5, 0xD400, 7});
  EXPECT_EQ(g->fire_trap(0xD400), TrapAnswer::returned());
}

void to_a(Game& g) { g.cpu.continue_at = 0xD000; }

TEST(TrapFiring, AChainThatLeadsBackToItselfIsAFaultNotAHang) {
  auto g = SyntheticCart().game();
  g->traps.insert(TrapInfo{"A", to_b, 10, 0xD000, 7});
  g->traps.insert(TrapInfo{"B", to_a, 20, 0xD100, 7});
  const TrapAnswer answer = g->fire_trap(0xD000);
  ASSERT_TRUE(answer.fault.has_value());
  EXPECT_EQ(*answer.fault, ExecError::budget_exhausted(0xD000));
  EXPECT_EQ(g->trap_log.size(), 64u);
  EXPECT_FALSE(g->cpu.continue_at.has_value());
}

TEST(TrapFiring, LogKeepsTheLast64) {
  TrapLog log;
  for (uint16_t i = 0; i < 65; ++i) log.push(i, "t", i);
  ASSERT_EQ(log.size(), 64u);
  EXPECT_EQ(log[0].addr, 1);
  EXPECT_EQ(log.back().addr, 64);
}

TEST(AluSbc, AgreesWithTheInterpreterEverywhere) {
  uint8_t flags = cpu::FLAG_C;
  EXPECT_EQ(qn_core::alu::sbc(flags, 0x50, 0xB0), 0xA0);
  EXPECT_EQ(flags, cpu::FLAG_V | cpu::FLAG_N);

  qn_testkit::FlatBus bus;
  bus.mem[0] = 0xE9;  // SBC #imm
  for (unsigned carry = 0; carry < 2; ++carry) {
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned m = 0; m < 256; ++m) {
        // Bits that SBC does not touch (I, D, bit 5) must survive too.
        const auto p_in = static_cast<uint8_t>(0x2C | carry | ((a & 1) ? 0xC2 : 0));
        bus.cpu.pc = 0;
        bus.cpu.a = static_cast<uint8_t>(a);
        bus.cpu.p = p_in;
        bus.mem[1] = static_cast<uint8_t>(m);
        ASSERT_TRUE(cpu::step_instruction(bus).ok());
        uint8_t p = p_in;
        const uint8_t r = qn_core::alu::sbc(p, static_cast<uint8_t>(a), static_cast<uint8_t>(m));
        ASSERT_EQ(r, bus.cpu.a) << a << " - " << m << " c" << carry;
        ASSERT_EQ(p, bus.cpu.p) << a << " - " << m << " c" << carry;
      }
    }
  }
}

TEST(TryCallAsm, RunsARoutineAndCountsInstructions) {
  SyntheticCart cart;
  cart.code(0xD000, {0xE6, 0x30,   // INC $30
                     0x20, 0x10, 0xD0,  // JSR $D010
                     0x60});       // RTS
  cart.code(0xD010, {0xE6, 0x31, 0x60});
  cart.code(0xD020, {0x4C, 0x20, 0xD0});  // endless
  cart.code(0xD030, {0xEA, 0x02});        // faults
  auto g = cart.game();
  g->cpu.pc = 0xC123;
  auto r = g->try_call_asm(0xD000, 100);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 5u);
  EXPECT_EQ(g->ram[0x30], 1);
  EXPECT_EQ(g->ram[0x31], 1);
  EXPECT_EQ(g->cpu.pc, 0xC123);
  EXPECT_EQ(g->cpu.sp, 0xFD);
  EXPECT_EQ(g->ram[0x1FD], 0xFF);  // the unused return address
  EXPECT_EQ(g->ram[0x1FC], 0xFF);

  // Limit 0 runs nothing and answers the budget error at the saved PC.
  const uint64_t cycles = g->cpu.cycles;
  r = g->try_call_asm(0xD000, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ExecError::budget_exhausted(0xC123));
  EXPECT_EQ(g->cpu.cycles, cycles);
  EXPECT_EQ(g->ram[0x30], 1);

  g->cpu.sp = 0xFD;
  r = g->try_call_asm(0xD020, 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ExecError::budget_exhausted(0xC123));
  EXPECT_EQ(g->cpu.pc, 0xC123);

  // An interpreter error leaves PC and SP as the error found them.
  g->cpu.sp = 0xFD;
  r = g->try_call_asm(0xD030, 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ExecError::illegal_opcode(0x02, 0xD031));
  EXPECT_EQ(g->cpu.pc, 0xD032);
  EXPECT_EQ(g->cpu.sp, 0xFB);
}

// A native routine whose ROM routine calls a subroutine ($D080) that stays ROM code: it
// pushes what the ROM's JSR at $D003 would and runs the subroutine's frame.
void half_native(Game& g) {
  g.ram[0x50] = 0xAA;
  g.cpu.cycles += 5;
  const uint8_t marker = g.cpu.sp;
  g.write(static_cast<uint16_t>(0x100 | g.cpu.sp--), 0xD0);
  g.write(static_cast<uint16_t>(0x100 | g.cpu.sp--), 0x05);
  continue_in_frame(g, 0xD080, marker);
}

TEST(ContinueInFrame, RunsRomCodeUntilTheFrameCloses) {
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0x00, 0xD0, 0xEA});  // JSR $D000; NOP
  cart.code(0xD080, {0xE6, 0x51, 0x60});         // INC $51; RTS
  auto g = cart.game();
  g->traps.insert(TrapInfo{"half", half_native, 7, 0xD000, 7});
  g->cpu.pc = 0xC000;
  ASSERT_TRUE(cpu::step_instruction(*g).ok());
  EXPECT_EQ(g->ram[0x50], 0xAA);
  EXPECT_EQ(g->ram[0x51], 1);
  EXPECT_EQ(g->cpu.pc, 0xC003);
  EXPECT_EQ(g->cpu.sp, 0xFD);
  EXPECT_EQ(g->cpu.cycles, 6u + 5 + 5 + 6 + 7);  // JSR, handler, INC zp, RTS, entry cost
}

TEST(ContinueInFrame, ClosedFrameSetsContinueAtAndRunsNothing) {
  auto g = SyntheticCart().game();
  g->cpu.pc = 0x1234;
  const uint64_t cycles = g->cpu.cycles;
  continue_in_frame(*g, 0xC000, g->cpu.sp);
  EXPECT_EQ(g->cpu.continue_at, std::optional<uint16_t>(0xC000));
  EXPECT_EQ(g->cpu.pc, 0x1234);
  EXPECT_EQ(g->cpu.cycles, cycles);

  // A trapped target that returns closes the frame with an RTS of its return address.
  g->cpu.continue_at.reset();
  g->traps.insert(TrapInfo{"P", plain, 3, 0xD400, 7});
  g->cpu.sp = 0xFB;
  continue_in_frame(*g, 0xD400, 0xFD);
  EXPECT_EQ(g->cpu.sp, 0xFD);
  EXPECT_EQ(g->ram[0x40], 1);
}

void runaway(Game& g) { continue_in_frame(g, 0xD0F0, static_cast<uint8_t>(g.cpu.sp + 2)); }
void faulty(Game& g) { continue_in_frame(g, 0xD0E0, static_cast<uint8_t>(g.cpu.sp + 2)); }
// Ends as a routine that jumps away would, after its ROM call has already faulted.
void faulty_then_jumps(Game& g) {
  faulty(g);
  g.cpu.continue_at = 0xD0A0;
}

// ROM code that a native routine runs and that faults or never returns does not stop the
// program: the instruction that fired the trap fails and the frame records the fault.
TEST(ContinueInFrame, RunawayAndFaultingRomCodeBecomeRecordedFaults) {
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0x00, 0xD0, 0x4C, 0x00, 0xC0});  // JSR $D000; JMP $C000
  cart.code(0xD0F0, {0x4C, 0xF0, 0xD0});                    // endless loop
  cart.code(0xD0E0, {0xEA, 0x12});                          // illegal $12
  struct Case {
    const char* name;
    Handler handler;
    ExecError want;
  };
  const Case cases[] = {
      {"runaway", runaway, ExecError::budget_exhausted(0xC003)},
      {"illegal opcode", faulty, ExecError::illegal_opcode(0x12, 0xD0E1)},
      {"redirect after the fault", faulty_then_jumps, ExecError::illegal_opcode(0x12, 0xD0E1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    g->traps.insert(TrapInfo{"r", c.handler, 0, 0xD000, 7});
    g->reset();
    g->step(0);
    EXPECT_EQ(g->faults, 1u);
    EXPECT_EQ(g->last_fault, c.want);
    EXPECT_EQ(g->frame, 1u);
    EXPECT_FALSE(g->trap_fault.has_value());
    // A redirect left by the failed routine must not send a later trap's return elsewhere.
    EXPECT_FALSE(g->cpu.continue_at.has_value());
  }
}

void inner_body(Game& g) {
  g.ram[0x60] = g.ram[0x1FC];  // the return address low byte the JSR would push
  g.cpu.continue_at = 0xD080;
}
void outer(Game& g) { inner_jsr_frame(g, 0xD005, inner_body); }

TEST(NativeKit, StackCellsWrapWithinPageOne) {
  using routines::kit::stack_addr;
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
  routines::kit::push_word(*g, 0xABCD);
  EXPECT_EQ(g->cpu.sp, 0xFE);
  EXPECT_EQ(g->ram[0x0100], 0xAB);
  EXPECT_EQ(g->ram[0x01FF], 0xCD);
  EXPECT_EQ(routines::kit::pull_word(*g), 0xABCD);
  EXPECT_EQ(g->cpu.sp, 0x00);
}

// The kit's call of a trapped target: the JSR's return word stays in the stack page, the
// entry's cycles are added by the firing, and the caller's PC and SP come back.
TEST(ContinueInFrame, ATrappedTargetFiresWithItsEntryCycles) {
  auto g = SyntheticCart().game();
  g->traps.insert(TrapInfo{"callee", [](Game& gg) { gg.cpu.cycles += 5; }, 30, 0xE000, 7});
  g->cpu.sp = 0xF0;
  g->cpu.pc = 0xC123;
  ASSERT_TRUE(routines::kit::call(*g, 0xE000, 0xC456));
  EXPECT_EQ(g->cpu.sp, 0xF0);
  EXPECT_EQ(g->cpu.pc, 0xC123);
  EXPECT_EQ(g->cpu.cycles, 35u);
  EXPECT_EQ(g->ram[0x01F0], 0xC4);
  EXPECT_EQ(g->ram[0x01EF], 0x56);
  EXPECT_FALSE(g->cpu.continue_at.has_value());
}

TEST(InnerJsrFrame, PushesTheReturnAddressAndFollowsContinueAt) {
  SyntheticCart cart;
  cart.code(0xD080, {0xE6, 0x51, 0x60});  // INC $51; RTS
  auto g = cart.game();
  g->cpu.sp = 0xFD;
  outer(*g);
  EXPECT_EQ(g->ram[0x60], 0x07);  // $D005 + 2
  EXPECT_EQ(g->ram[0x1FD], 0xD0);
  EXPECT_EQ(g->ram[0x51], 1);
  EXPECT_EQ(g->cpu.sp, 0xFD);

  // A body that returns is popped like RTS; no entry cost is added for it.
  g->cpu.sp = 0xF0;
  const uint64_t cycles = g->cpu.cycles;
  inner_jsr_frame(*g, 0xD005, plain);
  EXPECT_EQ(g->cpu.sp, 0xF0);
  EXPECT_EQ(g->cpu.cycles, cycles);
}

// Routines that come back into themselves without end: through the ROM code they run, or by
// firing their own address directly, as a dispatcher whose table leads back to it does.
void reenter_through_rom(Game& g) {
  g.ram[0x41] = static_cast<uint8_t>(g.ram[0x41] + 1);
  continue_in_frame(g, 0xD0C0, static_cast<uint8_t>(g.cpu.sp + 2));
}
void reenter_directly(Game& g) {
  g.ram[0x41] = static_cast<uint8_t>(g.ram[0x41] + 1);
  if (const TrapAnswer answer = g.fire_trap(0xD000); answer.fault) g.trap_fault = answer.fault;
}

TEST(TrapFiring, NestingWithoutEndIsARecordedFaultAndTheGameGoesOn) {
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0x00, 0xD0, 0x4C, 0x00, 0xC0});  // JSR $D000; JMP $C000
  cart.code(0xD0C0, {0x20, 0x00, 0xD0, 0x60});              // JSR $D000; RTS
  for (const Handler handler : {reenter_through_rom, reenter_directly}) {
    auto g = cart.game();
    g->traps.insert(TrapInfo{"reenter", handler, 0, 0xD000, 7});
    g->reset();
    g->step(0);
    EXPECT_EQ(g->faults, 1u);
    // The firing refused is the innermost one.
    EXPECT_EQ(g->last_fault, ExecError::budget_exhausted(0xD000));
    EXPECT_EQ(g->ram[0x41], MAX_TRAP_NESTING);
    EXPECT_FALSE(g->trap_fault.has_value());
    EXPECT_EQ(g->trap_depth, 0u);
    EXPECT_EQ(g->rom_runs.depth, 0u);

    // The bound is per firing, not per frame: the next frame nests as deep again.
    g->ram[0x41] = 0;
    g->step(0);
    EXPECT_EQ(g->faults, 2u);
    EXPECT_EQ(g->ram[0x41], MAX_TRAP_NESTING);
  }
}

// Gives back the cycles it spent, as the second hero's passes do.
void gives_back(Game& g) {
  const uint64_t t0 = g.cpu.cycles;
  half_native(g);
  g.give_back_cycles(g.cpu.cycles - t0);
}

// A run is charged each instruction's cycles once: a native routine's ROM call inside it
// charges its own, which the instruction that fired the routine does not pay again, and
// cycles given back are still paid for by the call that spent them.
TEST(RomRuns, AnInstructionIsChargedItsCyclesOnce) {
  SyntheticCart cart;
  cart.code(0xC000, {0xE6, 0x30, 0x20, 0x10, 0xC0, 0x60});  // INC $30; JSR $C010; RTS
  cart.code(0xC010, {0xE6, 0x31, 0x60});                    // INC $31; RTS
  cart.code(0xC020, {0x20, 0x00, 0xD0, 0x60});              // JSR $D000 (native); RTS
  cart.code(0xD080, {0xE6, 0x51, 0x60});                    // INC $51; RTS
  struct Case {
    const char* name;
    uint16_t entry;
    Handler native;
    bool nmi;
    uint64_t charged;  // cycles
    uint64_t runs;     // runs opened, each charged its opening beside
  };
  const Case cases[] = {
      {"ROM code", 0xC000, nullptr, false, 5 + 6 + 5 + 6 + 6, 1},
      // The NMI taken before the first instruction: its 7 and the handler's RTI.
      {"an interrupt pending", 0xC000, nullptr, true, 7 + 6 + 5 + 6 + 5 + 6 + 6, 1},
      // JSR, the routine's 5, its ROM call's 11 and its entry cost of 7; then the RTS.
      {"a native routine's ROM call", 0xC020, half_native, false, 6 + 5 + 11 + 7 + 6, 2},
      // The same, the routine's 16 given back.
      {"cycles given back", 0xC020, gives_back, false, 6 + 5 + 11 + 7 + 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    if (c.native) g->traps.insert(TrapInfo{"native", c.native, 7, 0xD000, 7});
    g->cpu.nmi_pending = c.nmi;
    const uint64_t cycles = g->cpu.cycles;
    ASSERT_TRUE(g->try_call_asm(c.entry, 1000).ok());
    EXPECT_EQ(g->rom_runs.charged, c.charged + c.runs * game::ROM_RUN_COST);
    EXPECT_EQ(g->cpu.cycles - cycles, c.charged - (c.native == gives_back ? 16 : 0));
  }
}

// A native routine at $D000 whose ROM call at $D100 raises an NMI (PPUCTRL's NMI bit set in
// vertical blank) and then lets a pending IRQ in (CLI); the handlers note the return address
// each finds on the stack.
const char* const INTERRUPTS_IN_A_ROM_CALL = R"(
        .org $C000
        JSR $D000
        RTS
        .org $D100
        LDA #$80
        STA $2000
after_nmi:
        NOP
        CLI
after_cli:
        NOP
        SEI
        RTS
        .org $D200
nmi:    LDY #0
        JMP note
irq:    LDY #2
note:   TSX
        LDA $0102,X
        STA $0040,Y
        LDA $0103,X
        STA $0041,Y
        RTI
)";

void rom_call(Game& g) { (void)routines::kit::call(g, 0xD100, 0xD002); }

// The same, the NMI raised by the native routine itself (in vertical blank) before its call.
void raise_then_call(Game& g) {
  bus::bus_write(g, 0x2000, 0x80);
  rom_call(g);
}

// Each interrupt is taken inside the ROM call, after the instruction that raised or let it in:
// there, not after the native routine's own instruction in the run around it. One the routine
// raised before its call is taken before the call's first instruction.
TEST(RomRuns, InterruptsRaisedInsideARomCallAreTakenThere) {
  SyntheticCart cart;
  qn_testkit::place_asm(cart, INTERRUPTS_IN_A_ROM_CALL);
  cart.nmi_vector(qn_testkit::asm_label(INTERRUPTS_IN_A_ROM_CALL, "nmi"));
  cart.irq_vector(qn_testkit::asm_label(INTERRUPTS_IN_A_ROM_CALL, "irq"));
  const uint16_t after_nmi = qn_testkit::asm_label(INTERRUPTS_IN_A_ROM_CALL, "after_nmi");
  const uint16_t after_cli = qn_testkit::asm_label(INTERRUPTS_IN_A_ROM_CALL, "after_cli");
  struct Case {
    const char* name;
    Handler native;
    bool irq;  // an IRQ pending while I is set; else vertical blank, where a PPUCTRL write raises the NMI
    uint16_t nmi_return;  // what each handler notes; 0 where it does not run
    uint16_t irq_return;
  };
  const Case cases[] = {
      {"an NMI raised in the call", rom_call, false, after_nmi, 0},
      {"an NMI raised before the call", raise_then_call, false, 0xD100, 0},
      {"an IRQ let in by the call", rom_call, true, 0, after_cli},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = cart.game();
    g->traps.insert(TrapInfo{"rom_call", c.native, 0, 0xD000, 7});
    if (c.irq) {
      g->cpu.p |= cpu::FLAG_I;
      g->cpu.irq_pending = true;
    } else {
      g->ppu_bind.ppu.status |= 0x80;
    }
    ASSERT_TRUE(g->try_call_asm(0xC000, 10000).ok());
    const auto noted = [&](uint16_t cell) { return static_cast<uint16_t>(g->ram[cell] | g->ram[cell + 1] << 8); };
    EXPECT_EQ(noted(0x40), c.nmi_return);
    EXPECT_EQ(noted(0x42), c.irq_return);
    EXPECT_FALSE(g->cpu.nmi_pending);
    EXPECT_FALSE(g->cpu.irq_pending);
  }
}

// Calls in which an interrupt is taken: pending when the call opens, or raised by an instruction
// of the call (PPUCTRL's NMI bit set in vertical blank; CLI under a pending IRQ). N is set
// before it, I clear. The ROM handler notes P as it runs it (PHP), the P and the return
// address the sequence pushed, then returns.
const char* const INTERRUPT_SEQUENCES = R"(
SEEN_P   = $40
PUSHED_P = $41
RETURN   = $42
        .org $C000
opens:  NOP
        RTS
        .org $C010
nmi_in: LDA #$80
        STA $2000
after_nmi:
        NOP
        RTS
        .org $C020
irq_in: LDA #$80
        CLI
after_cli:
        NOP
        RTS
        .org $D000
handler: PHP
        PLA
        STA SEEN_P
        TSX
        LDA $0101,X
        STA PUSHED_P
        LDA $0102,X
        STA RETURN
        LDA $0103,X
        STA RETURN+1
        RTI
)";
constexpr uint64_t ROM_HANDLER_CYCLES = 3 + 4 + 3 + 2 + 3 * (4 + 3) + 6;

// The same notes from a native routine at the vector, which costs the given cycles and returns
// as RTI would.
constexpr uint16_t NATIVE_HANDLER = 0xD100;
constexpr uint64_t NATIVE_HANDLER_CYCLES = 100;
void note_interrupt(Game& g) {
  const auto stacked = [&](unsigned k) {
    return g.ram[static_cast<uint16_t>(cpu::STACK_PAGE | ((g.cpu.sp + k) & 0xFF))];
  };
  g.ram[0x40] = static_cast<uint8_t>(g.cpu.p | cpu::FLAG_B | cpu::FLAG_U);
  g.ram[0x41] = stacked(1);
  g.ram[0x42] = stacked(2);
  g.ram[0x43] = stacked(3);
}

// The interrupt sequence inside a ROM call is the CPU's, NMI and IRQ alike, wherever the call
// takes it: the handler runs with I set, the P it finds pushed has B clear (and U set), the
// sequence's 7 cycles are on the clock, and they and the handler's cycles, a native handler's
// whole cost included, are charged to the call's run.
TEST(RomRuns, TheInterruptSequenceInsideACallIsTheCpus) {
  SyntheticCart cart;
  qn_testkit::place_asm(cart, INTERRUPT_SEQUENCES);
  const auto label = [](const char* name) { return qn_testkit::asm_label(INTERRUPT_SEQUENCES, name); };
  enum class Kind { Nmi, Irq };
  struct Case {
    const char* name;
    Kind kind;
    uint16_t entry;
    bool raised;         // by an instruction of the call; else pending when it opens
    uint16_t returns;    // the return address the sequence pushes
    uint64_t cycles;     // of the call's own instructions
  };
  const Case cases[] = {
      {"an NMI pending when the call opens", Kind::Nmi, label("opens"), false, label("opens"), 2 + 6},
      {"an IRQ pending when the call opens", Kind::Irq, label("opens"), false, label("opens"), 2 + 6},
      {"an NMI raised in the call", Kind::Nmi, label("nmi_in"), true, label("after_nmi"), 2 + 4 + 2 + 6},
      {"an IRQ let in by the call", Kind::Irq, label("irq_in"), true, label("after_cli"), 2 + 2 + 2 + 6},
  };
  for (const Case& c : cases) {
    for (const bool native : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (native ? ", a native handler" : ", a ROM handler"));
      const uint16_t handler = native ? NATIVE_HANDLER : label("handler");
      auto g = SyntheticCart(cart).nmi_vector(handler).irq_vector(handler).game();
      if (native) g->traps.insert(TrapInfo{"note_interrupt", note_interrupt, NATIVE_HANDLER_CYCLES, NATIVE_HANDLER, 7});
      g->cpu.p = cpu::FLAG_N | cpu::FLAG_U;
      if (c.kind == Kind::Nmi && c.raised) g->ppu_bind.ppu.status |= 0x80;
      if (c.kind == Kind::Nmi && !c.raised) g->cpu.nmi_pending = true;
      if (c.kind == Kind::Irq) {
        g->cpu.irq_pending = true;
        if (c.raised) g->cpu.p |= cpu::FLAG_I;
      }
      const uint64_t before = g->cpu.cycles;
      ASSERT_TRUE(g->try_call_asm(c.entry, 10000).ok());
      EXPECT_EQ(g->ram[0x40], 0xB4) << "P as the handler runs: N, U, B as PHP pushes it, and I";
      EXPECT_EQ(g->ram[0x41], 0xA0) << "P pushed: N and U, B and I clear";
      EXPECT_EQ(g->ram[0x42] | g->ram[0x43] << 8, c.returns);
      const uint64_t spent = c.cycles + 7 + (native ? NATIVE_HANDLER_CYCLES : ROM_HANDLER_CYCLES);
      EXPECT_EQ(g->cpu.cycles - before, spent);
      EXPECT_EQ(g->rom_runs.charged, game::ROM_RUN_COST + spent);
      EXPECT_FALSE(g->cpu.nmi_pending);
      EXPECT_FALSE(g->cpu.irq_pending);
    }
  }
}

// Runs an endless INX loop (5 cycles a round) with a budget of its own larger than what its
// caller has left, and keeps how far X got.
void spin_inside(Game& g) {
  const uint8_t sp = g.cpu.sp;
  g.cpu.x = 0;
  const auto run = g.try_call_asm(0xD0F0, 1000);
  g.ram[0x42] = g.cpu.x;
  g.ram[0x43] = run.ok() ? 0 : 1;
  g.cpu.sp = sp;
}

void spend_then_spin(Game& g) {
  g.spend_rom_budget(500);
  spin_inside(g);
}

TEST(RomRuns, ARunInsideAnotherSpendsTheEnclosingBudget) {
  SyntheticCart cart;
  cart.code(0xD000, {0x20, 0x10, 0xD0, 0x60});  // JSR $D010 (native: spin_inside); RTS
  cart.code(0xD0F0, {0xE8, 0x4C, 0xF0, 0xD0});  // INX; JMP $D0F0
  auto g = cart.game();
  g->traps.insert(TrapInfo{"spin", spin_inside, 0, 0xD010, 7});
  g->cpu.pc = 0xC123;
  const auto run = g->try_call_asm(0xD000, game::ROM_RUN_COST + 100);
  // The inner run had what the outer run's limit left after the inner run's opening, 100
  // cycles, not its own 1,000: 20 rounds of its loop.
  EXPECT_EQ(g->ram[0x42], 20);
  EXPECT_EQ(g->ram[0x43], 1);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), ExecError::budget_exhausted(0xC123));
  EXPECT_EQ(g->cpu.pc, 0xC123);

  // With more left outside, the inner run stops at its own 1,000 (200 rounds) and the outer
  // run goes on to its RTS.
  g->cpu.sp = 0xFD;
  ASSERT_TRUE(g->try_call_asm(0xD000, 100000).ok());
  EXPECT_EQ(g->ram[0x42], 200);
  EXPECT_EQ(g->ram[0x43], 1);

  // Work beside the cycles that takes the enclosing run past its limit leaves the inner run
  // nothing at all.
  g->traps.insert(TrapInfo{"spend_then_spin", spend_then_spin, 0, 0xD010, 7});
  g->cpu.sp = 0xFD;
  EXPECT_FALSE(g->try_call_asm(0xD000, 100).ok());
  EXPECT_EQ(g->ram[0x42], 0);
  EXPECT_EQ(g->ram[0x43], 1);
}

// Inputs of the game fuzz target (minimised, or made the same way: a JSR or a reset vector to
// the routine, repeated) on which a native routine led back into itself without end, each a
// host stack overflow before firings were bounded.
TEST(TrapFiring, GameFuzzFindingsRecordAFault) {
  const qn_util::Bytes findings[] = {
      {0xBE, 0xE1},                                          // sv_probe
      {0x20, 0xF8, 0xDF, 0x00},                              // ow_hidden
      {0x1B, 0xE0},                                          // ow_stone
      {0x20, 0x24, 0xE0, 0xEA},                              // ow_saved_bank_call
      {0x20, 0xA5, 0xC9, 0x00},                              // sv_item_spawn
      {0x20, 0x79, 0xE0, 0xEA},                              // sv_lava_check
      {0x1B, 0xCA},                                          // tt_death_dispatch, native to native
  };
  for (const qn_util::Bytes& input : findings) {
    SCOPED_TRACE(testing::PrintToString(input));
    // The first fault, at the reset or in a frame, is the refused firing.
    auto first = qn_fuzz::game::machine(input);
    ASSERT_NE(first, nullptr);
    uint64_t faulted_after = 0;  // frames
    for (size_t frame = 0; frame < qn_fuzz::game::PLAY_FRAMES && first->faults == 0; ++frame) {
      first->step2(input[frame % input.size()], input[(frame + 1) % input.size()]);
      faulted_after = first->frame;
    }
    ASSERT_TRUE(first->last_fault.has_value());
    EXPECT_EQ(first->last_fault->kind, ExecError::Kind::BudgetExhausted);
    // The target plays on past it, as the shell does when its user goes on.
    auto g = qn_fuzz::game::machine(input);
    qn_fuzz::game::play(*g, input);
    EXPECT_EQ(g->frame, std::max<uint64_t>(qn_fuzz::game::PLAY_FRAMES,
                                           faulted_after + qn_fuzz::game::FRAMES_AFTER_FAULT));
    EXPECT_FALSE(g->trap_fault.has_value());
    EXPECT_EQ(g->trap_depth, 0u);
    EXPECT_EQ(g->rom_runs.depth, 0u);
  }
}

}  // namespace
}  // namespace qn_core::traps
