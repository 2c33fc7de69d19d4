// Every enhancement hook fired without end (hook_frames.hpp): from inside a native routine's ROM
// call, where each firing is charged the cycles and the host work it costs and the frame's
// budget ends the loop on a recorded fault; from the frame's own code, whose cycles bound it;
// and with the ROM layer below it never returning, a runaway that is the frame's recorded
// fault. No firing deals the light randomizer's items again. Counted by what was charged, fired
// and dealt, never by time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <utility>
#include <vector>
#include <sstream>
#include <string>

#include "qn_core/enh/content_overworld.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/hook_frames.hpp"

namespace qn_core::enh {
namespace {

namespace frames = qn_testkit::hook_frames;
using frames::From;
using frames::Original;
using game::Game;

// The hooks that stand for their routine whole: no layer below them runs.
const std::set<std::string_view> WHOLE = {"enh_enemies_ik_aggro", "enh_content_map63_ptr", "enh_fixes_levelup_gate",
                                          "enh_fixes_jump_rule"};

std::string label(const frames::Hook& hook) {
  return std::string(hook.name) + (hook.map == frames::MapRuns::OneTile ? " over one-tile runs" : "");
}

// What the stone routine's hook is charged for taking the paint off the map and putting it back:
// the work the map in PRG-RAM asks for, however it is written.
uint64_t repaint_charge(const Game& g) {
  namespace ow = content_overworld;
  const ow::Plan& plan = g.hooks->content.plan;
  const auto region = ow::current_region(g);
  if (!plan.map_base || !region) return 0;
  const auto window = qn_util::ByteView(g.prg_ram).subspan(*plan.map_base - 0x6000u, ow::MAP_END - *plan.map_base);
  const auto undo = qn_util::ByteView(g.prg_ram).subspan(ow::UNDO_RECORD - 0x6000u, ow::UNDO_LIMIT);
  const size_t rows = ow::region_rows(*region);
  const ow::Unpainted off = ow::unpaint_window(window, rows, undo);
  const qn_util::Bytes unpainted = off.window.value_or(qn_util::Bytes(window.begin(), window.end()));
  return ow::repaint_cost(off.work) + ow::repaint_cost(ow::paint_window(unpainted, rows, ow::edits(plan, *region)).work);
}

// The map's bytes before the last row the paint edits: painting reads them one by one to find
// that row, however the map is written and whatever the work is counted as.
size_t bytes_before_last_edited_row(const Game& g) {
  namespace ow = content_overworld;
  const ow::Plan& plan = g.hooks->content.plan;
  const auto region = ow::current_region(g);
  if (!plan.map_base || !region) return 0;
  const auto list = ow::edits(plan, *region);
  const unsigned tiles_before = ow::ROW_TILES * (list.empty() ? 0u : list.back().row);
  size_t at = *plan.map_base - 0x6000u;
  for (unsigned tiles = 0; at < ow::MAP_END - 0x6000u && tiles < tiles_before; ++at) tiles += (g.prg_ram[at] >> 4) + 1u;
  return at - (*plan.map_base - 0x6000u);
}

// What a firing of `hook` costs the budget at the least: the loop's round, the hook's cycles,
// and, below a hook that calls its ROM layer, that layer's RTS and the opening of its run; the
// stone routine's hook takes the paint off the map and puts it back each time.
uint64_t least_per_firing(const Game& g, const frames::Hook& hook) {
  uint64_t least = frames::round_cycles() + g.trap_cycles(hook.addr);
  if (!WHOLE.contains(hook.name)) least += 6 + game::ROM_RUN_COST;
  if (hook.addr == content_overworld::STONE) least += repaint_charge(g);
  return least;
}

// The hook's game with a tenth of the frame's budget: every path to the bound is the same at
// either size, and the sanitizer tree plays each runaway frame many times slower.
std::unique_ptr<Game> game_of(const frames::Hook& hook, From from, Original original = Original::Returns) {
  auto g = frames::game(hook, from, original);
  g->frame_rom_limit = game::FRAME_ROM_LIMIT / 10;
  return g;
}

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture installs every hook a group registers: a hook added to a group without a place in
// it fails here, so that the tests below fire it too.
TEST(EnhHookFrames, TheFixtureInstallsEveryHookTheGroupsRegister) {
  const std::filesystem::path enh = std::filesystem::path(QN_TEST_SOURCE_DIR).parent_path() / "src" / "enh";
  const std::regex registration(R"(\bhook\(\s*\w+\s*,\s*"(enh_\w+)\")");
  std::set<std::string> registered;
  for (const auto& file : std::filesystem::directory_iterator(enh)) {
    const std::string text = text_of(file.path());
    for (auto m = std::sregex_iterator(text.begin(), text.end(), registration); m != std::sregex_iterator(); ++m)
      registered.insert((*m)[1]);
  }
  EXPECT_GE(registered.size(), 30u);
  std::set<std::string> installed;
  for (const frames::Groups groups : {frames::Groups::Every, frames::Groups::QolAlone})
    for (const std::string_view name : frames::installed(groups)) installed.emplace(name);
  EXPECT_EQ(installed, registered);
  // Each hooked address is fired with its top hook; the quality-of-life hooks that the later
  // groups cover are fired alone as well, and the stone routine's hook over either map.
  std::set<std::pair<std::string_view, frames::MapRuns>> tops;
  for (const frames::Hook& hook : frames::hooks()) EXPECT_TRUE(tops.insert({hook.name, hook.map}).second) << hook.name;
  for (const char* name : {"enh_qol_get_item", "enh_qol_area_entry", "enh_rando_get_item", "enh_content_ow_entry"})
    EXPECT_TRUE(tops.contains({name, frames::MapRuns::Long})) << name;
  EXPECT_TRUE(tops.contains({"enh_content_ow_stone", frames::MapRuns::OneTile}));
}

TEST(EnhHookFrames, FromARomCallEachFiringIsChargedWhatItCostsAndTheBudgetEndsTheLoop) {
  for (const frames::Hook& hook : frames::hooks()) {
    SCOPED_TRACE(label(hook));
    auto g = game_of(hook, From::NativeRomCall);
    ASSERT_EQ(g->faults, 0u);
    const uint64_t limit = g->frame_rom_limit;
    const uint64_t least = least_per_firing(*g, hook);
    const uint64_t deals = g->hooks->item_deal.computed;
    for (int step = 0; step < 3; ++step) {
      const uint64_t before = frames::firings(*g);
      const uint64_t faults = g->faults;
      g->step2(0, 0);
      const uint64_t fired = frames::firings(*g) - before;
      // Past the limit by what one firing is charged at most.
      EXPECT_LE(g->rom_runs.charged, limit + 2 * least);
      EXPECT_FALSE(g->trap_fault.has_value());
      EXPECT_EQ(g->trap_depth, 0u);
      EXPECT_EQ(g->rom_runs.depth, 0u);
      EXPECT_TRUE(g->hooks->call_stack.empty());
      if (step > 0) continue;
      // The first frame ends on the budget, all of it spent on the firings, each charged at
      // least what it costs; the frames after go on inside the ROM call where it stopped.
      EXPECT_EQ(g->faults, faults + 1);
      ASSERT_TRUE(g->last_fault.has_value());
      EXPECT_EQ(g->last_fault->kind, cpu::ExecError::Kind::BudgetExhausted);
      EXPECT_GE(g->rom_runs.charged, limit);
      ASSERT_GT(fired, 0u);
      EXPECT_GE(g->rom_runs.charged / fired, least);
      EXPECT_GE(fired * least, limit / 2);
    }
    EXPECT_EQ(g->hooks->item_deal.computed, deals);
  }
}

// The stone routine's hook over a map of one-tile runs reads every byte of those rows to find the
// rows it paints: a firing is charged that much more than over the map of long runs, at least a
// cycle for each byte, whatever the work is counted as.
TEST(EnhHookFrames, TheRepaintIsChargedByTheBytesOfTheMap) {
  std::vector<uint64_t> charged;
  std::vector<size_t> bytes;
  for (const frames::Hook& hook : frames::hooks()) {
    if (hook.addr != content_overworld::STONE) continue;
    SCOPED_TRACE(label(hook));
    auto g = game_of(hook, From::NativeRomCall);
    bytes.push_back(bytes_before_last_edited_row(*g));
    const uint64_t before = frames::firings(*g);
    g->step2(0, 0);
    const uint64_t fired = frames::firings(*g) - before;
    ASSERT_GT(fired, 0u);
    charged.push_back(g->rom_runs.charged / fired);
  }
  ASSERT_EQ(charged.size(), 2u);
  EXPECT_GT(bytes[1], 8 * bytes[0]);
  EXPECT_GE(charged[1] - std::min(charged[1], charged[0]), bytes[1] - bytes[0]);
}

TEST(EnhHookFrames, FromTheFramesOwnCodeTheFramesCyclesBoundTheLoop) {
  for (const frames::Hook& hook : frames::hooks()) {
    SCOPED_TRACE(label(hook));
    // The whole budget: no runaway to play, and the repaints of hundreds of the stone routine's
    // firings take more than a tenth of it beside the frame's cycles.
    auto g = frames::game(hook, From::Frame);
    const uint64_t deals = g->hooks->item_deal.computed;
    for (int step = 0; step < 3; ++step) {
      const uint64_t before = frames::firings(*g);
      g->step2(0, 0);
      // Hundreds of firings a frame, none of them a fault, within the budget.
      EXPECT_GT(frames::firings(*g) - before, 400u);
      EXPECT_LE(g->rom_runs.charged, g->frame_rom_limit);
    }
    EXPECT_EQ(g->faults, 0u);
    EXPECT_EQ(g->hooks->item_deal.computed, deals);
  }
}

TEST(EnhHookFrames, ARomLayerThatNeverReturnsIsTheFramesRecordedFault) {
  for (const frames::Hook& hook : frames::hooks()) {
    SCOPED_TRACE(label(hook));
    auto g = game_of(hook, From::Frame, Original::NeverReturns);
    const uint64_t least = least_per_firing(*g, hook);
    g->step2(0, 0);
    EXPECT_LE(g->rom_runs.charged, g->frame_rom_limit + 2 * least);
    EXPECT_FALSE(g->trap_fault.has_value());
    EXPECT_TRUE(g->hooks->call_stack.empty());
    if (WHOLE.contains(hook.name)) {
      // The frame itself may run the routine's ROM code (a firing that would pass the frame's
      // budget): that loop is the frame's own, which its cycles end.
      EXPECT_EQ(g->faults, 0u);
      continue;
    }
    EXPECT_TRUE(frames::original_reached(*g));
    EXPECT_EQ(g->faults, 1u);
    ASSERT_TRUE(g->last_fault.has_value());
    EXPECT_EQ(g->last_fault->kind, cpu::ExecError::Kind::BudgetExhausted);
    EXPECT_GE(g->rom_runs.charged, g->frame_rom_limit);
    // The next frame has a budget of its own, and goes on from where the runaway stopped.
    g->step2(0, 0);
    EXPECT_LE(g->rom_runs.charged, g->frame_rom_limit + 2 * least);
  }
}

}  // namespace
}  // namespace qn_core::enh
