// Hook stacking, calls into the older layer and guarded patches, driven through Game::step
// on the scripted-call cartridge.

#include <gtest/gtest.h>

#include <string>

#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh {
namespace {

using game::Game;
namespace scripted = qn_testkit::scripted;

// Every layer appends one mark to a log in RAM: its length at $0300, the marks from $0301.
constexpr uint16_t LOG_LEN = 0x0300;
constexpr uint16_t LOG = 0x0301;
constexpr uint16_t ROUTINE = 0xD000;
constexpr uint16_t GOES_ON = 0xD010;   // ROM code a native sends the game on to
constexpr uint16_t ELSEWHERE = 0xD020;  // a ROM routine no hook covers
constexpr uint16_t HANGS = 0xD030;      // never returns

void mark(Game& g, char c) {
  g.ram[LOG + g.ram[LOG_LEN]] = static_cast<uint8_t>(c);
  ++g.ram[LOG_LEN];
}

std::string marks(const Game& g) {
  std::string s;
  for (uint8_t i = 0; i < g.ram[LOG_LEN]; ++i) s += static_cast<char>(g.ram[LOG + i]);
  return s;
}

// 6502 stand-ins that log their own mark the same way.
std::unique_ptr<Game> cart() {
  auto c = scripted::cart();
  qn_testkit::place_asm(c, R"(
LOG_LEN = $0300
LOG     = $0301
        .org $D000
        LDX LOG_LEN
        LDA #'R'
        STA LOG,X
        INC LOG_LEN
        RTS
        .org $D010
        LDX LOG_LEN
        LDA #'C'
        STA LOG,X
        INC LOG_LEN
        RTS
        .org $D020
        LDX LOG_LEN
        LDA #'X'
        STA LOG,X
        INC LOG_LEN
        RTS
        .org $D030
hang:   JMP hang
)");
  return c.game();
}

// Cycles of the stand-in at $D000: LDX abs, LDA #, STA abs,X, INC abs, RTS.
constexpr uint64_t ROUTINE_CYCLES = 4 + 2 + 5 + 6 + 6;

void native(Game& g) { mark(g, 'N'); }
void native_going_on(Game& g) {
  mark(g, 'N');
  g.cpu.continue_at = GOES_ON;
}
void hook_a(Game& g) {
  mark(g, 'A');
  call_original(g, ROUTINE);
  mark(g, 'a');
}
void hook_b(Game& g) {
  mark(g, 'B');
  call_original(g, ROUTINE);
  mark(g, 'b');
}
void hook_elsewhere(Game& g) { call_original(g, ELSEWHERE); }
void nothing(Game&) {}

std::string one_frame(Game& g) {
  g.ram[LOG_LEN] = 0;
  g.step(0);
  return marks(g);
}

TEST(EnhHooks, CostOfAHook) {
  auto g = cart();
  g->traps.insert({"native", native, 42, 0xD400, 7});
  g->traps.insert({"native_2", native, 42, 0xD410, 7});
  hook(*g, "free_table", 7, 0xD346, nothing);
  hook(*g, "free_table_2", 7, 0xD158, nothing);
  hook(*g, "free_other", 7, 0xD500, nothing);
  hook(*g, "explicit_zero", 7, 0xD367, nothing, 0);
  hook(*g, "over_native", 7, 0xD400, nothing);
  // A given cost wins over the replaced entry's, and over the table's.
  hook(*g, "cost_over_native", 7, 0xD410, nothing, 9);
  hook(*g, "cost_over_table", 7, 0xD382, nothing, 11);
  const struct {
    uint16_t addr;
    uint64_t cycles;
  } cases[] = {{0xD346, 557}, {0xD158, 10}, {0xD500, 0}, {0xD367, 0}, {0xD400, 42}, {0xD410, 9}, {0xD382, 11}};
  for (const auto& c : cases) {
    ASSERT_NE(g->traps.get(c.addr), nullptr);
    EXPECT_EQ(g->traps.get(c.addr)->cycles, c.cycles) << std::hex << c.addr;
    // The trap dispatch charges exactly that on top of the calling JSR.
    EXPECT_EQ(qn_testkit::probe_jsr(*g, c.addr).cycles, 6 + c.cycles) << std::hex << c.addr;
  }
  EXPECT_EQ(g->traps.get(0xD400)->bank, 7);
  EXPECT_EQ(g->traps.get(0xD400)->name, "over_native");
}

TEST(EnhHooks, LayersStackNewestFirst) {
  auto g = cart();
  scripted::start(*g);
  scripted::set_calls(*g, {ROUTINE});

  EXPECT_EQ(one_frame(*g), "R");
  g->traps.insert({"native", native, 7, ROUTINE, 7});
  hook(*g, "hook_a", 7, ROUTINE, hook_a);
  hook(*g, "hook_b", 7, ROUTINE, hook_b);
  EXPECT_EQ(one_frame(*g), "BANab");
  EXPECT_TRUE(g->hooks->call_stack.empty());
  EXPECT_FALSE(g->traps.is_untrapped(ROUTINE));
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhHooks, BelowTheLastHookRunsTheRomRoutineAndCountsItsCycles) {
  auto g = cart();
  scripted::start(*g);
  scripted::set_calls(*g, {ROUTINE});
  hook(*g, "hook_a", 7, ROUTINE, hook_a);
  hook(*g, "hook_b", 7, ROUTINE, hook_b);
  EXPECT_EQ(one_frame(*g), "BARab");
  EXPECT_FALSE(g->traps.is_untrapped(ROUTINE));

  // The hooks cost nothing of their own ($D000 has no table cost); the ROM layer's
  // instructions are counted as they run.
  EXPECT_EQ(qn_testkit::probe_jsr(*g, ROUTINE).cycles, 6 + ROUTINE_CYCLES);
}

TEST(EnhHooks, ContinueAtOfANativeTakesEffectAfterTheOuterHookReturns) {
  auto g = cart();
  scripted::start(*g);
  scripted::set_calls(*g, {ROUTINE});
  g->traps.insert({"native", native_going_on, 7, ROUTINE, 7});
  hook(*g, "hook_a", 7, ROUTINE, hook_a);
  hook(*g, "hook_b", 7, ROUTINE, hook_b);
  EXPECT_EQ(one_frame(*g), "BANabC");
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhHooks, AnAddressNeverHookedRunsItsRomRoutine) {
  auto g = cart();
  scripted::start(*g);
  scripted::set_calls(*g, {ROUTINE});
  hook(*g, "elsewhere", 7, ROUTINE, hook_elsewhere);
  EXPECT_EQ(one_frame(*g), "X");
  EXPECT_TRUE(g->hooks->call_stack.empty());
  EXPECT_FALSE(g->traps.is_untrapped(ELSEWHERE));
}

// A hook that changes a byte around its call, as hooks that borrow a game variable do.
constexpr uint16_t BORROWED = 0x0310;
void hook_around_hang(Game& g) {
  const uint8_t kept = g.ram[BORROWED];
  g.ram[BORROWED] = 0xAA;
  call_original(g, HANGS);
  g.ram[BORROWED] = kept;
}

TEST(EnhHooks, ARomLayerThatNeverReturnsFaultsTheFrameAndTheGameGoesOn) {
  auto g = cart();
  scripted::start(*g);
  scripted::set_calls(*g, {HANGS});
  hook(*g, "around", 7, HANGS, hook_around_hang);
  g->ram[BORROWED] = 0x5C;

  g->step(0);
  EXPECT_EQ(g->faults, 1u);
  EXPECT_EQ(g->last_fault, cpu::ExecError::budget_exhausted(scripted::AFTER_TRAMPOLINE));
  EXPECT_TRUE(g->hooks->call_stack.empty());
  EXPECT_FALSE(g->traps.is_untrapped(HANGS));
  EXPECT_FALSE(g->trap_fault);
  EXPECT_EQ(g->ram[BORROWED], 0x5C);

  // The list no longer calls it; after the late frame that follows the long call, the loop's
  // frames go on with no further fault.
  scripted::set_calls(*g, {});
  const uint8_t done = g->ram[scripted::FRAMES_DONE];
  g->step(0);
  g->step(0);
  EXPECT_EQ(g->faults, 1u);
  EXPECT_EQ(g->ram[scripted::FRAMES_DONE], static_cast<uint8_t>(done + 1));
}

TEST(EnhHooks, ClearGivesBackTrapsPrgAndTheShellsUntrappedSet) {
  auto g = cart();
  g->traps.insert({"native", native, 7, ROUTINE, 7});
  g->traps.insert({"other", nothing, 12, 0xD400, std::nullopt});
  g->set_untrapped(0xD600, true);
  const auto traps_before = g->traps.entries();
  const auto prg_before = g->prg_rom;
  auto untrapped_expected = g->traps.untrapped();

  hook(*g, "hook_a", 7, ROUTINE, hook_a);
  hook(*g, "hook_b", 0, ROUTINE, hook_b, 3);
  hook(*g, "free", 7, 0xD346, nothing);
  // The shell's trap policy untraps an address that carries a hook; that entry is its own.
  g->set_untrapped(0xD346, true);
  untrapped_expected.set(0xD346, true);
  const size_t at = fixed_bank_offset(g->prg_rom.size(), ROUTINE);
  const uint8_t first[] = {1, 2, 3};
  const uint8_t second[] = {9, 9};
  EXPECT_TRUE(patch_prg(*g, at, first));
  EXPECT_TRUE(patch_prg(*g, at + 1, second));
  g->hooks->content.ram_rows = 0x0F;
  g->hooks->content.plan.placements.push_back({});
  g->hooks->content.plan.map_base = 0x7000;

  clear(*g);
  EXPECT_EQ(g->traps.entries(), traps_before);
  EXPECT_EQ(g->prg_rom, prg_before);
  EXPECT_EQ(g->traps.untrapped(), untrapped_expected);
  EXPECT_EQ(*g->hooks, EnhHooks{});

  // Nothing to undo: nothing changes.
  clear(*g);
  EXPECT_EQ(g->traps.entries(), traps_before);
  EXPECT_EQ(g->prg_rom, prg_before);
}

TEST(EnhHooks, PatchesStayInsideThePrg) {
  auto g = cart();
  const size_t len = g->prg_rom.size();
  const uint8_t three[] = {1, 2, 3};
  const auto before = g->prg_rom;
  EXPECT_FALSE(patch_prg(*g, len - 2, three));
  EXPECT_FALSE(patch_prg(*g, len + 1, {}));
  EXPECT_EQ(g->prg_rom, before);
  EXPECT_TRUE(g->hooks->saved_patches.empty());

  EXPECT_TRUE(patch_prg(*g, len - 2, qn_util::ByteView(three, 2)));
  EXPECT_EQ(g->prg_rom[len - 2], 1);
  EXPECT_EQ(g->prg_rom[len - 1], 2);
  EXPECT_TRUE(patch_prg(*g, 0, {}));
  ASSERT_EQ(g->hooks->saved_patches.size(), 2u);
  EXPECT_EQ(g->hooks->saved_patches[1], (SavedPatch{0, {}}));
}

TEST(EnhHooks, GuardHelpers) {
  const struct {
    size_t prg_len;
    size_t base;
  } banks[] = {{0x8000, 0x1C000}, {0x20000, 0x1C000}, {0x40000, 0x3C000}, {0x42000, 0x3C000}};
  for (const auto& b : banks) EXPECT_EQ(fixed_bank_base(b.prg_len), b.base) << std::hex << b.prg_len;
  EXPECT_EQ(fixed_bank_offset(0x20000, 0xD346), 0x1D346u);

  auto g = cart();
  const size_t len = g->prg_rom.size();
  const size_t routine = fixed_bank_offset(len, ROUTINE);
  const uint8_t ldx_abs[] = {0xAE, 0x00, 0x03};
  const uint8_t tail[] = {0xFF, 0xFF};
  EXPECT_TRUE(prg_matches(*g, routine, ldx_abs));
  EXPECT_FALSE(prg_matches(*g, routine + 1, ldx_abs));
  EXPECT_FALSE(prg_matches(*g, len - 1, tail));  // runs past the end
  EXPECT_TRUE(prg_matches(*g, len, {}));

  EXPECT_TRUE(mapped_at_8000(*g, 0));
  EXPECT_FALSE(mapped_at_8000(*g, 1));
}

}  // namespace
}  // namespace qn_core::enh
