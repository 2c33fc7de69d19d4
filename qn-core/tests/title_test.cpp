// Boot, title, lives and game-over routines.

#include <gtest/gtest.h>

#include "qn_core/bank7_traps.hpp"
#include "qn_core/boot_traps.hpp"
#include "qn_core/game.hpp"
#include "qn_core/title_traps.hpp"
#include "qn_core/ram_map.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::title_traps {
namespace {

using namespace qn_core::ram_map;

using game::Game;
using qn_testkit::run_call;
using qn_testkit::diff_state;
using qn_testkit::SyntheticCart;
namespace rom_routines = qn_testkit::rom_routines;
using traps::TrapInfo;

void register_all(Game& g) {
  bank7_traps::register_bank7_traps(g);
  register_title_traps(g);
  boot_traps::register_boot_traps(g);
}

std::unique_ptr<Game> registered(SyntheticCart cart = SyntheticCart()) {
  auto g = cart.game();
  register_all(*g);
  g->cpu.sp = 0xF0;
  return g;
}

uint64_t cost(Game& g, uint16_t addr) { return qn_testkit::routine_cycles(g, addr); }

TEST(Title, RegistrationTables) {
  auto g = SyntheticCart().game();
  register_all(*g);
  EXPECT_EQ(g->traps.size(), 23u + 16 + 3);
  struct Row {
    uint16_t addr;
    const char* name;
    uint64_t cycles;
  };
  const Row rows[] = {
      {0xC2CA, "LC2CA", 86},
      {0xC2E6, "bank7_code5", 75},
      {0xC31E, "bank7_code6", 75},
      {0xC33C, "bank7_code7", 0},
      {0xC358, "bank7_Reset_Number_of_Lives__to_3_", 0},
      {0xCB18, "LCB18_fill_hp_or_mp_to_full__provide_x_register__maybe", 0},
      {0xCF05, "LCF05", 12},
      {0xCF21, "LCF21_SaveGameWhenChooseSAVEwhenDead__maybe", 0},
  };
  for (const auto& r : rows) {
    ASSERT_NE(g->traps.get(r.addr), nullptr) << r.name;
    EXPECT_EQ(g->traps.get(r.addr)->name, r.name);
    EXPECT_EQ(g->traps.get(r.addr)->cycles, r.cycles);
  }
}

TEST(Title, StartingLivesComeFromThePatchableOperand) {
  for (uint8_t lives : {3, 7}) {
    SyntheticCart cart;
    cart.code(0xC358, {0xA9, lives});
    auto g = registered(cart);
    EXPECT_EQ(cost(*g, 0xC358), 24u);
    EXPECT_EQ(g->ram[LIVES], lives);
    EXPECT_EQ(g->ram[LIVES_SCREEN_SHOWN], 1);
    EXPECT_EQ(g->ram[MODE_STATE], 1);
  }
}

TEST(Title, Death) {
  struct Case {
    uint8_t lives;
    uint64_t cycles;
  };
  for (const Case c : {Case{1, 236}, Case{3, 184}}) {
    SCOPED_TRACE(int(c.lives));
    auto g = registered();
    g->ram[LIVES] = c.lives;
    g->ram[MAGIC_CONTAINERS] = 3;  // magic containers
    g->ram[HEART_CONTAINERS] = 4;  // heart containers
    g->ram[PPU_MACRO] = 0x55;
    g->ram[DEATH_CLEAR_05C3] = 0x66;
    EXPECT_EQ(cost(*g, 0xCA24), c.cycles);
    EXPECT_EQ(g->ram[HP], 127);  // HP refilled
    EXPECT_EQ(g->ram[MP], 95);   // MP refilled
    EXPECT_EQ(g->ram[DEATH_CLEAR_05C3], 0);
    EXPECT_EQ(g->ram[LIVES], c.lives - 1);
    const bool last = c.lives == 1;
    EXPECT_EQ(g->ram[SCREEN_TIMER], last ? 0xF0 : 0);
    EXPECT_EQ(g->ram[PPU_MACRO], last ? 9 : 0x55);
    EXPECT_EQ(g->ram[SOUND_LAST_LIFE], last ? 2 : 0);
    EXPECT_EQ(g->ram[MODE_STATE], last ? 0 : 6);
  }
}

TEST(Title, Refill) {
  auto g = registered();
  struct Case {
    uint8_t x, containers, want;
    bool c, v;
  };
  const Case cases[] = {{1, 8, 0xFF, false, false}, {1, 4, 0x7F, true, true}, {0, 1, 0x1F, true, false}};
  for (const auto& c : cases) {
    g->cpu.x = c.x;
    g->ram[MAGIC_CONTAINERS + c.x] = c.containers;
    EXPECT_EQ(cost(*g, 0xCB18), 29u);
    EXPECT_EQ(g->ram[MP + c.x], c.want);
    EXPECT_EQ(bool(g->cpu.p & cpu::FLAG_C), c.c) << int(c.containers);
    EXPECT_EQ(bool(g->cpu.p & cpu::FLAG_V), c.v) << int(c.containers);
  }
}

class GameOverChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    SyntheticCart cart;
    cart.code(0xCF05, {0x60});  // the redirect target for the second item, as an RTS
    cart.code(0xC358, {0xA9, 0x03});  // LDA #3: the starting lives
    g = registered(cart);
    g->ram[LIVES] = 0;
    std::fill(g->ram.bytes.begin() + 0x7C0, g->ram.bytes.end(), 0x99);
  }
  std::unique_ptr<Game> g;
};

TEST_F(GameOverChoice, UnchangedButtonsWriteOnlyTheCompareByte) {
  g->ram[PAD1_HELD] = 0x10;
  g->ram[MENU_BUTTONS] = 0x10;
  const auto before = g->ram;
  EXPECT_EQ(cost(*g, 0xCA85), 34u);
  auto after = g->ram;
  after[MENU_PRESSED] = before[MENU_PRESSED];
  for (int i = 0x100; i < 0x200; ++i) after[i] = before[i];  // the calling stub's JSR
  EXPECT_EQ(after, before);
  EXPECT_EQ(g->ram[MENU_PRESSED], 0x40);
}

TEST_F(GameOverChoice, ContinueRestoresLivesOnlyForTheStartRegion) {
  struct Case {
    uint8_t region, world;
    uint8_t state, restart, lives;
  };
  const Case cases[] = {{3, 0, 1, 2, 3}, {2, 5, 1, 2, 3}, {0, 0, 0, 1, 0}, {3, 1, 0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.region) << "/" << int(c.world));
    SetUp();
    g->ram[PAD1_HELD] = 0x10;  // Start
    g->ram[REGION] = c.region;
    g->ram[WORLD] = c.world;
    g->ram[MENU_CURSOR] = 0;
    g->ram[EXPERIENCE_HI] = 0x12;
    (void)cost(*g, 0xCA85);
    EXPECT_EQ(g->ram[MODE_STATE], c.state);
    EXPECT_EQ(g->ram[RESPAWN_KIND], c.restart);
    EXPECT_EQ(g->ram[LIVES], c.lives);
    EXPECT_EQ(g->ram[EXPERIENCE_HI], 0);
    EXPECT_EQ(g->ram[CONTINUES], 1);
    EXPECT_EQ(g->ram[0x07FF], 0);
    EXPECT_EQ(g->ram[0x07BF], 0);
  }
  // The counter of confirmations saturates.
  SetUp();
  g->ram[PAD1_HELD] = 0x10;
  g->ram[CONTINUES] = 0xFF;
  (void)cost(*g, 0xCA85);
  EXPECT_EQ(g->ram[CONTINUES], 0xFF);
}

TEST_F(GameOverChoice, SecondItemAndCursor) {
  g->ram[PAD1_HELD] = 0x10;
  g->ram[MENU_CURSOR] = 1;
  (void)cost(*g, 0xCA85);
  EXPECT_EQ(g->ram[MENU_SECOND_ITEM], 0x40);

  SetUp();
  for (int i = 0; i < 7; ++i) g->prg_ram[0x0974 + i] = static_cast<uint8_t>(0xB0 + i);
  g->ram[PAD1_HELD] = 0x20;  // Select
  g->ram[MENU_CURSOR] = 0;
  (void)cost(*g, 0xCA85);
  EXPECT_EQ(g->ram[MENU_CURSOR], 1);
  EXPECT_EQ(g->ram[SOUND_CURSOR], 0x10);
  EXPECT_EQ(g->ram[PPU_BUFFER], 0xB0);
  EXPECT_EQ(g->ram[LIVES_TEXT], 0xB3);
  EXPECT_EQ(g->ram[0x0307], 0xFA);  // the cursor mark at the second item
}

// A hook over the jump routine: like the routine, it drops the table address the JSR pushed
// and jumps away.
void hook_d382(Game& g) {
  g.ram[0x0050] = 0xAB;
  g.cpu.sp = static_cast<uint8_t>(g.cpu.sp + 2);
  g.cpu.continue_at = 0xC500;
}

TEST(Title, DeathDispatchHonoursAHookAt_D382) {
  SyntheticCart cart;
  cart.code(0xCA1E, {0x00, 0xC4, 0x10, 0xC4});  // routines $C400, $C410
  cart.code(0xC410, {0x60});
  cart.code(0xC500, {0x60});
  // A hook over $D382: it runs, and its redirect is followed.
  auto g = registered(cart);
  g->traps.insert(TrapInfo{"enh_hook", hook_d382, 0, 0xD382, 7});
  (void)cost(*g, 0xCA1B);
  EXPECT_EQ(g->ram[0x0050], 0xAB);

  // $D382 left to ROM code: the dispatch is done natively from the table at $CA1E.
  g = registered(cart);
  g->set_untrapped(0xD382, true);
  g->ram[ROUTINE_INDEX] = 1;
  EXPECT_EQ(cost(*g, 0xCA1B), 6u + 47 + 6);  // the JSR, the dispatch, $C410's RTS
  EXPECT_EQ(g->ram[JUMP_TARGET_LO], 0x10);
  EXPECT_EQ(g->ram[JUMP_TARGET_HI], 0xC4);
}

TEST(Title, SaveOnSaveContinuesAtCF26EitherWay) {
  SyntheticCart cart;
  std::vector<uint8_t> swap = {0x8D, 0x00, 0xE0};
  for (int i = 0; i < 4; ++i) swap.insert(swap.end(), {0x4A, 0x8D, 0x00, 0xE0});
  swap.push_back(0x60);
  cart.code(0xFFCC, qn_util::ByteView(swap));
  cart.code(0xCF26, {0x60});
  for (bool trapped : {true, false}) {
    SCOPED_TRACE(trapped ? "$FFCC native" : "$FFCC as ROM code");
    auto g = registered(cart);
    g->set_untrapped(0xFFCC, !trapped);
    EXPECT_EQ(cost(*g, 0xCF21), 8u + 34 + 6);
    EXPECT_EQ(g->mmc1.prg, 5);
    EXPECT_EQ(g->ram[0x1EE], 0xCF);  // the return word of the inner JSR, below the caller's
    EXPECT_EQ(g->ram[0x1ED], 0x25);
  }
}

TEST(Boot, TableDispatchWrapsAsTheSharedJumpRoutine) {
  SyntheticCart cart;
  cart.code(0xC2D7, {0xD3, 0x00, 0xC5, 0x10, 0xC5});  // the byte before the table, then $C500, $C510
  cart.code(0xC3D6, {0x34});                           // entry $7F's low byte at table + $FE
  struct Case {
    uint8_t stage;
    uint16_t target;
    bool carry;
  };
  // $7F: low byte at table + $FE, high byte from table - 1 (Y wraps); $80 wraps to the start.
  const Case cases[] = {{0, 0xC500, false}, {1, 0xC510, false}, {0x80, 0xC500, true}, {0x7F, 0xD334, false}};
  for (const auto& c : cases) {
    auto g = registered(cart);
    g->ram[MODE_STATE] = g->ram[MODE_STATE_LAST] = c.stage;  // no stage change
    g->traps.insert(TrapInfo{"stop", [](Game&) {}, 0, c.target, 7});
    g->cpu.sp = 0xF0;
    const uint64_t before = g->cpu.cycles;
    // Entered by JSR from $C100.
    g->prg_rom[cart.prg_offset(7, 0xC100)] = 0x20;
    g->prg_rom[cart.prg_offset(7, 0xC101)] = 0xCA;
    g->prg_rom[cart.prg_offset(7, 0xC102)] = 0xC2;
    g->cpu.pc = 0xC100;
    ASSERT_TRUE(cpu::step_instruction(*g).ok());
    ASSERT_FALSE(g->trap_log.empty());
    EXPECT_EQ(g->trap_log.back().addr, c.target) << int(c.stage);
    EXPECT_EQ(g->cpu.cycles - before, 6u + 86);
    EXPECT_EQ(bool(g->cpu.p & cpu::FLAG_C), c.carry);
    EXPECT_EQ(g->ram[JUMP_TABLE_LO] | g->ram[JUMP_TABLE_HI] << 8, 0xC2D7);
  }
}

TEST(Title, RespawnPaths) {
  struct Case {
    uint8_t flag, world, spot;
    uint64_t cycles;
    uint8_t restart;
  };
  const Case cases[] = {{0x70, 0, 0, 10 + 37, 0}, {0, 0, 0, 17 + 23 + 37, 4}, {0, 1, 7, 28 + 23 + 37, 4},
                        {0, 2, 3, 27 + 23 + 37, 2}, {0, 4, 0, 19 + 23 + 37, 2}};
  SyntheticCart cart;
  cart.code(0xEC02, {0x60});
  for (const auto& c : cases) {
    auto g = registered(cart);
    g->ram[SCREEN_TIMER] = c.flag;
    g->ram[WORLD] = c.world;
    g->ram[RESPAWN_SCENE_KIND] = c.spot;
    EXPECT_EQ(cost(*g, 0xC41E), c.cycles + 6) << int(c.world);  // + the RTS at $EC02
    EXPECT_EQ(g->ram[RESPAWN_KIND], c.restart);
    EXPECT_EQ(g->ram[HERO_Y], 0x50);
    EXPECT_EQ(g->ram[HERO_SCREEN_X], 0x78);
    EXPECT_EQ(g->ram[HERO_FACING], 1);
  }
}

// The family's routines called from a running program every frame.
TEST(Title, ThreeHundredFramesWithTheFamiliesRegistered) {
  SyntheticCart cart;
  cart.code(0xC000, {0xA9, 0x80, 0x8D, 0x00, 0x20,  // NMI on
                     0x85, 0xFF,                    // and the game's copy of PPUCTRL, which the drain writes
                     0x20, 0x5C, 0xD1,              // JSR $D15C (dialog detector)
                     0xE6, 0x20,                    // INC $20
                     0x4C, 0x07, 0xC0});
  cart.code(0xD100, {0x20, 0x46, 0xD3,                    // JSR $D346 read pads
                     0xA9, 0x00, 0x85, 0x00, 0xA9, 0x04, 0x85, 0x01,  // queue at $0400
                     0xA9, 0x20, 0x8D, 0x00, 0x04,        // $2040: one byte, the pads
                     0xA9, 0x40, 0x8D, 0x01, 0x04,
                     0xA9, 0x01, 0x8D, 0x02, 0x04,
                     0xA5, 0xF7, 0x8D, 0x03, 0x04,
                     0xA9, 0xFF, 0x8D, 0x04, 0x04,
                     0x20, 0xEC, 0xD2,                    // JSR $D2EC drain
                     0x20, 0x4C, 0xD2,                    // JSR $D24C hide sprites
                     0xEE, 0x38, 0x07,                    // INC $0738 (dialog changes)
                     0x40});
  cart.nmi_vector(0xD100);
  // ROM code for the routines the budget rule may leave to it near a frame boundary.
  rom_routines::add_input(cart);
  rom_routines::add_sprite_hide(cart);
  rom_routines::add_detectors(cart);
  auto run = [&cart] {
    auto g = cart.game();
    register_all(*g);
    g->reset();
    for (uint64_t f = 0; f < 300; ++f) g->step(qn_testkit::demo::pad_for_frame(f));
    return g;
  };
  auto a = run();
  auto b = run();
  EXPECT_EQ(diff_state(*a, *b), "");
  EXPECT_EQ(a->faults, 0u) << a->last_fault->message();
  EXPECT_EQ(a->ram[DIALOG_ROUTINE], 298 % 256);
  EXPECT_GT(a->trap_log.size(), 0u);
}

}  // namespace
}  // namespace qn_core::title_traps

namespace qn_core::title_traps {
namespace {

// Routines that call other trapped routines add the JSR's 6 themselves and get the callee's
// entry cycles from its firing.
TEST(Title, NestedCallsCountTheCalleesEntries) {
  SyntheticCart cart;
  auto g = registered(cart);
  EXPECT_EQ(cost(*g, 0xC33C), 8u + 34 + 6 + 34 + 18);
  EXPECT_EQ(g->mmc1.prg, 5);
  EXPECT_EQ(g->ram[STACK_PAGE], 0x80);
  g->ram[LIVES_SCREEN_CHR] = 2;
  // Both nametables erased, then 20 + 8 template bytes copied.
  EXPECT_EQ(cost(*g, 0xC3B5), 10u + 34 + 6 + 19336 + 2 + (19 * 14 + 13) + 2 + (7 * 14 + 13) + 30);
  EXPECT_EQ(g->ram[SCREEN_TIMER], 0x70);
}

// A zero-cost entry is judged by the budget rule on its JSR alone, so it fires right up to a
// budget; an entry with a base cost is left to ROM code when that cost would cross it.
TEST(Title, BudgetRuleOnZeroCostAndBaseCostEntries) {
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0x60, 0xC3,   // JSR $C360 (cost 0 entry)
                     0x20, 0x58, 0xD1,   // JSR $D158 (entry cost 10)
                     0x4C, 0x06, 0xC0});
  cart.code(0xD158, {0x8D, 0x25, 0x07, 0x60});  // STA $0725; RTS as ROM code
  auto g = registered(cart);
  g->cpu.pc = 0xC000;
  g->cpu.cycles = 1000;
  ASSERT_TRUE(g->run_budget(1007));  // 1000 + 6 + 0 <= 1007: fires
  EXPECT_EQ(g->trap_log.size(), 1u);
  EXPECT_EQ(g->cpu.cycles, 1018u);  // past the budget by the routine's own 12
  g->cpu.a = 0x3C;
  ASSERT_TRUE(g->run_budget(1030));  // 1018 + 6 + 10 > 1030: the ROM code runs
  EXPECT_EQ(g->trap_log.size(), 1u);
  EXPECT_EQ(g->ram[PPU_MACRO], 0x3C);
  EXPECT_EQ(g->cpu.pc, 0xC006);
  EXPECT_EQ(g->cpu.cycles, 1018u + 6 + 4 + 6);
}

}  // namespace
}  // namespace qn_core::title_traps
