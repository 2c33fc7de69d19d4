// The frame's budget: crafted code that makes native routines or the bus do costly work again
// and again in one frame (the second hero's update and draws, the margin-sprite shadow idle or
// making DMAs, the shadow's state copies, a long native routine, OAM DMA from RAM and from
// register pages, the overworld's encounter spawns running their ROM body), from the frame
// itself or from inside a native routine's ROM call, is charged by its cycles and the host work
// beside them, costs at most the frame's budget, and ends the frame on a recorded fault; the
// next frame has a budget of its own. Counted by what was charged and fired, never by time.

#include <gtest/gtest.h>

#include <utility>

#include "../fuzz/game_fuzz_machine.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/bus.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_testkit/hostile_frames.hpp"
#include "qn_testkit/hostile_programs.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::game {
namespace {

using qn_testkit::hostile_frames::From;
using qn_testkit::hostile_frames::Loop;
namespace hostile = qn_testkit::hostile_frames;

struct Case {
  const char* name;
  Loop loop;
  From from;
};

const Case CASES[] = {
    {"co-op update from the frame", Loop::CoopUpdate, From::Frame},
    {"co-op update from a native routine's ROM call", Loop::CoopUpdate, From::NativeRomCall},
    {"endless shadow from the frame", Loop::Observer, From::Frame},
    {"endless shadow from a native routine's ROM call", Loop::Observer, From::NativeRomCall},
    {"shadow making DMAs from the frame", Loop::ShadowDma, From::Frame},
    {"shadow making DMAs from a native routine's ROM call", Loop::ShadowDma, From::NativeRomCall},
    {"shadow copies from a native routine's ROM call", Loop::ShadowCopies, From::NativeRomCall},
    {"long native routine from a native routine's ROM call", Loop::LongRoutine, From::NativeRomCall},
    {"OAM DMA from RAM in a native routine's ROM call", Loop::DmaRam, From::NativeRomCall},
    {"OAM DMA from the picture unit's registers in a native routine's ROM call", Loop::DmaPpu, From::NativeRomCall},
    {"OAM DMA from the I/O registers in a native routine's ROM call", Loop::DmaIo, From::NativeRomCall},
    {"APU writes in a native routine's ROM call", Loop::ApuWrites, From::NativeRomCall},
    {"CHR bank switches in a native routine's ROM call", Loop::ChrReloads, From::NativeRomCall},
    {"second hero's draws in a native routine's ROM call", Loop::SecondHeroDraws, From::NativeRomCall},
    {"encounter spawns in a native routine's ROM call", Loop::EncounterSpawns, From::NativeRomCall},
};

TEST(FrameBudget, AFrameThatRunsCostlyWorkWithoutEndCostsOneBudgetAndIsARecordedFault) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    auto g = hostile::game(c.loop, c.from);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->faults, 0u);
    const uint64_t limit = g->frame_rom_limit;
    // The first frame ends on the budget. A fault leaves the CPU where the budget ran out, so
    // a loop in a ROM call goes on as the frame's own code in the frames after: those end on
    // their cycles or on the budget again, never later.
    for (int step = 0; step < 4; ++step) {
      const uint64_t before = hostile::firings(*g, c.loop);
      const uint64_t faults = g->faults;
      g->step2(0, 0);
      const uint64_t fired = hostile::firings(*g, c.loop) - before;
      // Past the limit by one instruction's charge at most: the check comes before each.
      EXPECT_LE(g->rom_runs.charged, limit + hostile::cost_per_firing(c.loop));
      EXPECT_FALSE(g->rom_runs.in_frame);
      if (step == 0) {
        EXPECT_EQ(g->faults, 1u);
      }
      if (g->faults == faults) continue;
      // The frame ended on the budget: it spent all of it, on the routine.
      EXPECT_EQ(g->faults, faults + 1);
      ASSERT_TRUE(g->last_fault.has_value());
      EXPECT_EQ(g->last_fault->kind, cpu::ExecError::Kind::BudgetExhausted);
      EXPECT_GE(g->rom_runs.charged, limit);
      EXPECT_GE(fired * hostile::cost_per_firing(c.loop), limit / 2);
      // Nothing of the failed runs is left over for the frames after.
      EXPECT_FALSE(g->trap_fault.has_value());
      EXPECT_EQ(g->trap_depth, 0u);
      EXPECT_EQ(g->rom_runs.depth, 0u);
      EXPECT_FALSE(g->coop->in_p2_update);
      EXPECT_FALSE(g->coop->in_p2_draw);
    }
    // Called from the frame, the loop is the frame's own and every frame ends on a budget of
    // its own.
    if (c.from == From::Frame) {
      EXPECT_EQ(g->faults, 4u);
    }
  }
}

// Each firing is charged its cycles and the work beside them: a DMA its 513 cycles, a draw of
// the second hero its two exchanges of the heroes' bytes, a shadow run its copy.
TEST(FrameBudget, CostlyFiringsAreChargedWhatTheyCost) {
  for (const Case& c : CASES) {
    if (c.from != From::NativeRomCall || c.loop == Loop::Observer || c.loop == Loop::ShadowDma) continue;
    SCOPED_TRACE(c.name);
    auto g = hostile::game(c.loop, c.from);
    const uint64_t before = hostile::firings(*g, c.loop);
    g->step2(0, 0);
    const uint64_t fired = hostile::firings(*g, c.loop) - before;
    ASSERT_GT(fired, 0u);
    EXPECT_GE(g->rom_runs.charged / fired, hostile::cost_per_firing(c.loop));
  }
}

// An OAM DMA is charged its cycles, and from a register page ($2000-$5FFF) the reads through
// the register decoder besides.
TEST(FrameBudget, AnOamDmaIsChargedItsCyclesAndRegisterReads) {
  for (const uint8_t page : {0x1F, 0x20, 0x5F, 0x60}) {
    SCOPED_TRACE(static_cast<int>(page));
    qn_testkit::SyntheticCart cart;
    cart.code(0xC000, {0xA9, page, 0x8D, 0x14, 0x40, 0x60});  // LDA #page; STA $4014; RTS
    auto g = cart.game();
    const uint64_t cycles = g->cpu.cycles;
    ASSERT_TRUE(g->try_call_asm(0xC000, 10000).ok());
    const uint64_t spent = g->cpu.cycles - cycles;
    EXPECT_GE(spent, 2u + 4 + 513 + 6);
    const bool registers = page >= 0x20 && page < 0x60;
    EXPECT_EQ(g->rom_runs.charged, ROM_RUN_COST + spent + (registers ? bus::DMA_REGISTER_PAGE_COST : 0));
  }
}

// The shadow that the frame's budget ends, not its own limit, is the frame's runaway at the
// display routine; the runs its own limit ended before are only counted.
TEST(FrameBudget, AShadowRunEndedByTheFrameBudgetIsTheFramesFault) {
  auto g = hostile::game(Loop::Observer, From::Frame);
  g->step2(0, 0);
  EXPECT_EQ(g->faults, 1u);
  EXPECT_EQ(g->last_fault, cpu::ExecError::budget_exhausted(wide::margin_sprites::DISPLAY_ROUTINE));
  EXPECT_EQ(g->margin_sprites->failures, g->frame_rom_limit / wide::margin_sprites::SHADOW_RUN_LIMIT);
}

// Between frames a ROM call has a budget of its own, whatever the last frame spent.
TEST(FrameBudget, ACallBetweenFramesIsNotChargedToTheLastFrame) {
  auto g = hostile::game(Loop::CoopUpdate, From::NativeRomCall);
  g->step2(0, 0);
  ASSERT_EQ(g->faults, 1u);
  EXPECT_EQ(g->rom_budget_left(), ROM_CALL_LIMIT);
  g->cpu.sp = 0xFD;
  const auto run = g->try_call_asm(0x903A, ROM_CALL_LIMIT);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(*run, hostile::UPDATE_INSTRUCTIONS);
}

// A save state's program that runs the actor display routine without end between two OAM
// DMAs piles no more margin sprites than the console could show.
TEST(FrameBudget, TheMarginPileKeepsAtMostOneSpriteASlot) {
  auto g = hostile::pile_game();
  auto state = state::GameState::from_bytes(hostile::pile_state());
  ASSERT_TRUE(state.ok());
  g->load_state(*state);
  const auto& pile = *g->margin_sprites;
  // About 100 calls a frame, eight margin sprites each; a DMA every 256 calls.
  g->step(0);
  EXPECT_EQ(pile.kept.size(), wide::margin_sprites::MAX_KEPT);
  EXPECT_TRUE(pile.sprites.empty());
  for (int frame = 0; frame < 6; ++frame) {
    g->step(0);
    EXPECT_LE(pile.kept.size(), wide::margin_sprites::MAX_KEPT);
  }
  EXPECT_EQ(pile.sprites.size(), wide::margin_sprites::MAX_KEPT);
  EXPECT_EQ(pile.owners.size(), wide::margin_sprites::MAX_KEPT);
  EXPECT_EQ(g->faults, 0u);
  // Nothing drains the shadow's APU writes: it keeps those of its last run only.
  ASSERT_NE(pile.shadow, nullptr);
  EXPECT_EQ(pile.shadow->apu_log.size(), 1u);
}

// The fuzz target's hostile programs, played as the target plays them: the frames of the
// runaways end on their budget and no later, the margin pile stays at what the console shows,
// and nothing of a failed run is left for the frame after.
TEST(FrameBudget, TheFuzzTargetsHostileProgramsStayWithinTheBound) {
  for (const auto& [name, program] : qn_testkit::hostile_programs::all()) {
    SCOPED_TRACE(name);
    auto g = qn_fuzz::game::machine(program);
    ASSERT_NE(g, nullptr);
    for (int frame = 0; frame < 12; ++frame) {
      g->step2(0, 0);
      EXPECT_LE(g->rom_runs.charged, g->frame_rom_limit + 2048);
      EXPECT_LE(g->margin_sprites->kept.size(), wide::margin_sprites::MAX_KEPT);
      EXPECT_FALSE(g->trap_fault.has_value());
      EXPECT_EQ(g->rom_runs.depth, 0u);
    }
    const bool runaway = name.starts_with("dma-") || name == "second-hero-draws" || name == "shadow-dma";
    if (runaway) {
      EXPECT_GE(g->faults, 1u);
      ASSERT_TRUE(g->last_fault.has_value());
      EXPECT_EQ(g->last_fault->kind, cpu::ExecError::Kind::BudgetExhausted);
    } else {
      EXPECT_EQ(g->faults, 0u);
    }
    if (name == "margin-pile") {
      EXPECT_EQ(g->margin_sprites->sprites.size(), wide::margin_sprites::MAX_KEPT);
    }
  }
}

// The fuzz target plays the inputs whose second byte has bit 1 set with every enhancement group
// on: a program that calls the get-item routine and the overworld's area entry without end
// fires their hooks, within the bound, dealing the items once.
TEST(FrameBudget, TheFuzzTargetPlaysPartOfItsInputsWithTheEnhancementsOn) {
  for (const bool enhancements : {false, true}) {
    SCOPED_TRACE(enhancements ? "enhancements on" : "enhancements off");
    // SEI, then CLD and LDX #$FF or LDX #$FF and CLD; TXS; JSR $E771; JSR $CB35; JMP back; an
    // RTI for the interrupts and the vectors, the reset at $8000.
    qn_util::Bytes program = {0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0x20, 0x71, 0xE7, 0x20, 0x35, 0xCB, 0x4C, 0x05, 0x80};
    if (enhancements) std::swap(program[1], program[2]);
    program.resize(57, 0xEA);
    program.insert(program.end(), {0x40, 0x39, 0x80, 0x00, 0x80, 0x39, 0x80});
    auto g = qn_fuzz::game::machine(program);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->enh_active, enhancements);
    EXPECT_EQ(g->traps.get(0xE771) != nullptr, enhancements);
    for (int frame = 0; frame < 6; ++frame) {
      g->step2(0, 0);
      EXPECT_LE(g->rom_runs.charged, g->frame_rom_limit + 2048);
      EXPECT_FALSE(g->trap_fault.has_value());
      EXPECT_EQ(g->rom_runs.depth, 0u);
    }
    EXPECT_EQ(g->hooks->item_deal.computed, enhancements ? 1u : 0u);
  }
}

// The frame's log of APU writes keeps what a frame's own code could make, however many ROM runs
// make; every write is still counted.
TEST(FrameBudget, TheApuLogKeepsAtMostTheLimit) {
  auto g = hostile::game(Loop::ApuWrites, From::NativeRomCall);
  const uint64_t writes = g->apu_writes;
  g->step2(0, 0);
  EXPECT_GT(hostile::firings(*g, Loop::ApuWrites), bus::APU_LOG_LIMIT);
  EXPECT_EQ(g->apu_writes - writes, hostile::firings(*g, Loop::ApuWrites));
  EXPECT_EQ(g->apu_log.size(), bus::APU_LOG_LIMIT);
}

}  // namespace
}  // namespace qn_core::game
