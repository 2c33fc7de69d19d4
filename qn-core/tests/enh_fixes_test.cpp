// The engine-fixes group through Game::step on the scripted-call cartridge: the patched bank-0
// and fixed-bank code runs with the planted guard bytes, the hooks reached through the JSRs the
// patches write.

#include <gtest/gtest.h>

#include "qn_core/enh/fixes.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/game.hpp"
#include "qn_core/player_traps.hpp"
#include "qn_core/ram_map.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh::fixes {
namespace {

using game::Game;
namespace rm = ram_map;
namespace scripted = qn_testkit::scripted;

constexpr uint16_t OPEN_WINDOW = 0x969C;
constexpr uint16_t IFRAME_TEST = 0xD51F;
constexpr uint16_t JUMP_SPEED = 0x950C;
constexpr uint16_t BODY_BOX = 0xE9D8;

constexpr uint16_t SEEN_A = 0x0360;
constexpr uint16_t STORED = 0x0361;
constexpr uint16_t SEEN_P = 0x0363;
constexpr uint16_t LEVELUP_REQUEST = 0x074C;

// The code the patches guard, as stand-ins that show what it does afterwards.
const char* const STAND_INS = R"(
        .org $969C      ; opens the level-up window, then uses A
        LDA #$01
        STA $074C
        STA $0360
        RTS
        .org $950C      ; the jump speed from a carry left set
        SEC
        LDA $70
        ADC #$13
        CMP #$26
        PHP
        STA $0360
        PLA
        STA $0363
        RTS
        .org $D51F      ; skips the hero's updates while flashing
        LDA $0518
        CMP #$03
        NOP
        NOP
        NOP
        NOP
        NOP
        NOP
        NOP
        BCS skip        ; $D52B
        JMP plain
        LDA #$22        ; $D530: what a branch of 3 reaches
        STA $0361
        RTS
        NOP
        NOP
skip:   LDA #$33        ; $D538
        STA $0361
        RTS
plain:  LDA #$11
        STA $0361
        RTS
        .org $D445
        CMP #$0A
        .org $E9D4      ; the body box's horizontal offsets by facing
        .byte $00, $04
)";

// The fixed bank is the last, whatever the size of the PRG.
qn_testkit::SyntheticCart cart(unsigned banks = 8) {
  auto c = scripted::cart();
  // For another bank count the last 16 KiB is copied, the PRG resized and the copy put in the new
  // last bank; with 16 banks that is 15 × 0x4000 = 0x3C000.
  if (banks != c.prg_bank_count()) {
    const qn_util::Bytes fixed(c.prg_image().end() - 0x4000, c.prg_image().end());
    c.prg_banks(banks);
    c.prg((banks - 1) * size_t{0x4000}, fixed);
  }
  qn_testkit::place_asm(c, STAND_INS);
  return c;
}

std::unique_ptr<Game> game_with(const FixesOpts& o, const qn_testkit::SyntheticCart& c = cart()) {
  // Player traps go in before the fixes are applied, and the scripted run starts only afterwards,
  // so every step runs with the installed hooks.
  auto g = c.game();
  player_traps::register_player_traps(*g);
  Enhancements e;
  e.fixes = o;
  g->set_enhancements(e);
  scripted::start(*g);
  return g;
}

// Clearing the call list after the step keeps later steps from running the routine again.
void call_once(Game& g, uint16_t routine) {
  scripted::set_calls(g, {routine});
  g.step(0);
  scripted::set_calls(g, {});
}

TEST(EnhFixes, LevelUpGate) {
  FixesOpts o;
  o.levelup_softlocks = true;
  auto g = game_with(o);
  ASSERT_NE(g->traps.get(0xD3BB), nullptr);
  // The gate's trap at 0xD3BB and the JSR (0x20) written over $969C, which is bank-0 PRG offset
  // 0x169C.
  EXPECT_EQ(g->traps.get(0xD3BB)->cycles, 18u);
  EXPECT_EQ(g->prg_rom[0x169C], 0x20);
  // A pending request of 2 survives, 0 becomes 1 and 1 stays 1, and the window code still sees A =
  // 1 afterwards.
  for (const auto& [before, after] : {std::pair{2, 2}, {0, 1}, {1, 1}}) {
    g->ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
    g->ram[LEVELUP_REQUEST] = static_cast<uint8_t>(before);
    g->ram[SEEN_A] = 0;
    call_once(*g, OPEN_WINDOW);
    EXPECT_EQ(g->ram[LEVELUP_REQUEST], after) << before;
    EXPECT_EQ(g->ram[SEEN_A], 1) << before;
  }
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhFixes, LevelUpGateGuardAndThePerFrameRule) {
  FixesOpts o;
  o.levelup_softlocks = o.shield_hitbox_symmetry = true;
  auto c = cart();
  c.code(0xD3BB, {0x60});
  auto g = game_with(o, c);
  EXPECT_EQ(g->traps.get(0xD3BB), nullptr);
  EXPECT_EQ(g->prg_rom[0x169C], 0xA9);
  EXPECT_EQ(g->traps.get(BODY_BOX)->name, "enh_fixes_shield_box");

  // The request is dropped only when it appeared (0 to 1) in the frame that left side view.
  const struct {
    uint8_t mode_before, flag_before, mode, flag;
    uint8_t flag_after;
  } cases[] = {
      {11, 0, 5, 1, 0},   // appeared as side view was left
      {11, 1, 5, 1, 1},   // was already there
      {5, 0, 5, 1, 1},    // side view left earlier
      {11, 0, 11, 1, 1},  // still in side view
      {11, 0, 5, 2, 2},   // another request
  };
  // Each case takes two frames: the first sets mode and flag, the second changes them and runs the
  // per-frame check; mode 11 is side view here.
  for (const auto& k : cases) {
    g->ram[rm::GAME_MODE] = k.mode_before;
    g->ram[LEVELUP_REQUEST] = k.flag_before;
    g->step(0);
    g->ram[rm::GAME_MODE] = k.mode;
    g->ram[LEVELUP_REQUEST] = k.flag;
    g->step(0);
    EXPECT_EQ(g->ram[LEVELUP_REQUEST], k.flag_after) << int(k.mode_before) << int(k.flag_before) << int(k.flag);
  }
}

TEST(EnhFixes, IframeBranchSkipsThree) {
  for (const bool on : {false, true}) {
    FixesOpts o;
    o.iframe_update_skip = on;
    o.xp_drain_fix = true;
    auto g = game_with(o);
    // Invulnerability 5 sets carry on CMP #$03; the fixed BCS at $D52B jumps 3 to $D52D + 3 =
    // $D530 (0x22) instead of $D538 (0x33), while 1 falls through to plain either way.
    g->ram[rm::INVULNERABLE] = 5;
    call_once(*g, IFRAME_TEST);
    EXPECT_EQ(g->ram[STORED], on ? 0x22 : 0x33);
    g->ram[rm::INVULNERABLE] = 1;
    call_once(*g, IFRAME_TEST);
    EXPECT_EQ(g->ram[STORED], 0x11);
  }
}

TEST(EnhFixes, JumpSpeedWithoutTheStaleCarry) {
  for (const bool on : {false, true}) {
    FixesOpts o;
    o.jump_direction_balance = on;
    o.xp_drain_fix = true;
    auto g = game_with(o);
    if (on) {
      EXPECT_EQ(g->traps.get(0xD3BE)->cycles, 20u);
    }
    // SEC then ADC #$13 on 0xF0 gives 0x104, so A is 0x04; without the stale carry it is 0x103, so
    // 0x03.
    g->ram[rm::HERO_X_SPEED] = 0xF0;
    call_once(*g, JUMP_SPEED);
    EXPECT_EQ(g->ram[SEEN_A], on ? 0x03 : 0x04);
    // The CMP #$26 that follows sets the flags from A: below, so carry clear and negative.
    EXPECT_EQ(g->ram[SEEN_P] & (cpu::FLAG_C | 0x80 | 0x02), 0x80);
    EXPECT_EQ(g->faults, 0u);
  }
}

TEST(EnhFixes, ShieldBoxOverTheHeroBoxRoutine) {
  FixesOpts o;
  o.shield_hitbox_symmetry = true;
  const struct {
    uint8_t facing;
    uint8_t screen_x;
    uint8_t left;
  } cases[] = {{1, 0xF9, 0xFF}, {2, 0xF9, 0x05}, {1, 0x20, 0x26}};
  // Facing 1 adds 6 to the screen x (0xF9 to 0xFF, 0x20 to 0x26); facing 2 adds 12 and wraps, 0xF9
  // + 12 = 0x105 giving 0x05; the width is 5 either way.
  for (const auto& c : cases) {
    auto g = game_with(o);
    g->ram[rm::HERO_FACING] = c.facing;
    g->ram[rm::HERO_SCREEN_X] = c.screen_x;
    call_once(*g, BODY_BOX);
    EXPECT_EQ(g->ram[rm::BOX1_X], c.left) << int(c.facing) << " " << int(c.screen_x);
    EXPECT_EQ(g->ram[rm::BOX1_W], 5);
  }
}

TEST(EnhFixes, ExperienceDrainLeftoverCleared) {
  FixesOpts o;
  o.xp_drain_fix = true;
  for (const unsigned banks : {8u, 16u}) {
    auto g = game_with(o, cart(banks));
    const size_t f = fixed_bank_base(g->prg_rom.size());
    // The operand of CMP #$0A at $D446 becomes 0x0B, at offset 0x1446 from the start of the last
    // bank for both sizes.
    EXPECT_EQ(g->prg_rom[f + 0x1446], 0x0B) << banks;
    // With experience zero the frame clears the hit effect, otherwise it stays 7; zero comes
    // twice, so a frame right after a clear is checked as well.
    for (const uint16_t xp : {0, 0, 1, 0x100}) {
      g->ram[rm::EXPERIENCE_HI] = static_cast<uint8_t>(xp >> 8);
      g->ram[rm::EXPERIENCE_LO] = static_cast<uint8_t>(xp);
      g->ram[rm::HIT_EFFECT] = 7;
      g->step(0);
      EXPECT_EQ(g->ram[rm::HIT_EFFECT], xp == 0 ? 0 : 7) << xp;
    }
  }
  // Other bytes there: no patch.
  auto c = cart();
  c.code(0xD446, {0x0C});
  auto g = game_with(o, c);
  // With 8 banks the fixed bank starts at 0x1C000, so $D446 is offset 0x1D446; 0x0C there fails
  // the guard and nothing is saved.
  EXPECT_EQ(g->prg_rom[0x1D446], 0x0C);
  EXPECT_TRUE(g->hooks.saved_patches.empty());
}

}  // namespace
}  // namespace qn_core::enh::fixes
