// The frame's instruction budget: crafted code that makes native routines run ROM code again
// and again in one frame (the second hero's update, the margin-sprite shadow, the shadow's state
// copies, a long native routine), from the frame itself or from inside a native routine's ROM
// call, costs at most the frame's budget, and the frame ends on a recorded fault; the next frame
// has a budget of its own. Counted by the routine's firings, never by time.

#include <gtest/gtest.h>

#include "qn_core/coop/coop.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_testkit/hostile_frames.hpp"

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
    {"shadow copies from a native routine's ROM call", Loop::ShadowCopies, From::NativeRomCall},
    {"long native routine from a native routine's ROM call", Loop::LongRoutine, From::NativeRomCall},
};

TEST(FrameBudget, AFrameThatRunsRomCodeWithoutEndCostsOneBudgetAndIsARecordedFault) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    auto g = hostile::game(c.loop, c.from);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->faults, 0u);
    const uint64_t cost = hostile::cost_per_firing(c.loop);
    // The first frame ends on the budget. A fault leaves the CPU where the budget ran out, so
    // a loop in a ROM call goes on as the frame's own code in the frames after: those end on
    // their cycles or on the budget again, never later.
    for (int step = 0; step < 4; ++step) {
      const uint64_t before = hostile::firings(*g, c.loop);
      const uint64_t faults = g->faults;
      g->step2(0, 0);
      const uint64_t fired = hostile::firings(*g, c.loop) - before;
      if (fired != 0) {
        EXPECT_LE((fired - 1) * cost, FRAME_ROM_LIMIT);
      }
      if (step == 0) {
        EXPECT_EQ(g->faults, 1u);
      }
      if (g->faults == faults) continue;
      // The frame ended on the budget: it did not stop much short of it.
      EXPECT_EQ(g->faults, faults + 1);
      ASSERT_TRUE(g->last_fault.has_value());
      EXPECT_EQ(g->last_fault->kind, cpu::ExecError::Kind::BudgetExhausted);
      EXPECT_GE(fired * cost, FRAME_ROM_LIMIT / 100 * 99);
      // Nothing of the failed runs is left over for the frames after.
      EXPECT_FALSE(g->trap_fault.has_value());
      EXPECT_EQ(g->trap_depth, 0u);
      EXPECT_EQ(g->rom_runs.depth, 0u);
      EXPECT_FALSE(g->coop->in_p2_update);
    }
    // Called from the frame, the loop is the frame's own and every frame ends on a budget of
    // its own.
    if (c.from == From::Frame) {
      EXPECT_EQ(g->faults, 4u);
    }
  }
}

// The shadow that the frame's budget ends, not its own limit, is the frame's runaway at the
// display routine; the runs its own limit ended before are only counted.
TEST(FrameBudget, AShadowRunEndedByTheFrameBudgetIsTheFramesFault) {
  auto g = hostile::game(Loop::Observer, From::Frame);
  g->step2(0, 0);
  EXPECT_EQ(g->faults, 1u);
  EXPECT_EQ(g->last_fault, cpu::ExecError::budget_exhausted(wide_sprites::DISPLAY_ROUTINE));
  EXPECT_EQ(g->margin_sprites->failures, FRAME_ROM_LIMIT / wide_sprites::SHADOW_STEP_LIMIT);
}

}  // namespace
}  // namespace qn_core::game
