// Applying option records to a running game and the end-of-frame pass, through
// Game::set_enhancements and Game::step on the scripted-call cartridge.

#include <gtest/gtest.h>

#include "qn_core/enh/apply.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/game.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh {
namespace {

using game::Game;
namespace scripted = qn_testkit::scripted;

// Native routine that does nothing, for traps and hooks whose effect is not under test.
void nothing(Game&) {}

// What applying may change, compared by value.
struct Installed {
  std::unordered_map<uint16_t, traps::TrapInfo> traps;
  traps::AddressSet untrapped;
  qn_util::Bytes prg;
  EnhHooks hooks;

  // Snapshot of everything applying may change: trap entries, the untrapped address set, the PRG
  // image and the hook records.
  static Installed of(const Game& g) { return {g.traps.entries(), g.traps.untrapped(), g.prg_rom, g.hooks}; }
  friend bool operator==(const Installed&, const Installed&) = default;
};

std::unique_ptr<Game> started() {
  auto g = scripted::cart().game();
  // A trap in place before any apply, at the address a test later hooks, so clearing the options
  // must bring it back unchanged.
  g->traps.insert({"native", nothing, 20, 0xD000, 7});
  scripted::start(*g);
  return g;
}

Enhancements cheats_on() {
  Enhancements e;
  e.cheats.invincible = true;
  return e;
}

// A state with every field set, which no apply may change.
EnhState busy_state() {
  EnhState s;
  qn_util::Bytes image(EnhState::IMAGE_SIZE);
  // Distinct bytes, with byte 12 at 1, the only value besides 0 that the flag reader accepts.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0xA0 ^ i);
  image[12] = 1;
  return EnhState::read(image).value();
}

TEST(EnhApply, DefaultOptionsRemoveEverythingAndStopThePass) {
  auto g = started();
  const Installed bare = Installed::of(*g);

  g->set_enhancements(cheats_on());
  EXPECT_TRUE(g->enh_active);
  // What a group installs, in the framework's own steps.
  hook(*g, "group_hook", 7, 0xD000, nothing);
  // The hook above replaces the native trap at 0xD000; this one and the two-NOP patch at the
  // fixed-bank offset of $D100 are new, and all must go when the options are cleared.
  hook(*g, "group_hook_2", 7, 0xD346, nothing);
  const uint8_t patch[] = {0xEA, 0xEA};
  ASSERT_TRUE(patch_prg(*g, fixed_bank_offset(g->prg_rom.size(), 0xD100), patch));
  // Each step while active adds one to the state's frame count.
  g->step(0);
  g->step(0);
  EXPECT_EQ(g->enh_state.frame, 2u);

  // Default options clear the active flag and restore traps, PRG and hooks; the count stays at 2
  // because the end-of-frame pass no longer runs.
  g->set_enhancements(Enhancements{});
  EXPECT_FALSE(g->enh_active);
  EXPECT_EQ(g->enh, Enhancements{});
  EXPECT_EQ(Installed::of(*g), bare);
  g->step(0);
  EXPECT_EQ(g->enh_state.frame, 2u);
}

TEST(EnhApply, SeedAloneInstallsNothingAndRunsNoPass) {
  auto g = started();
  const Installed bare = Installed::of(*g);
  Enhancements e;
  e.rando.seed = 12345;
  g->set_enhancements(e);
  EXPECT_FALSE(g->enh_active);
  EXPECT_EQ(g->enh, e);
  EXPECT_EQ(Installed::of(*g), bare);
  g->step(0);
  // A seed with nothing else leaves the options inactive, so no pass counts frames.
  EXPECT_EQ(g->enh_state.frame, 0u);
}

TEST(EnhApply, ApplyingTheSameRecordAgainChangesNothing) {
  Enhancements every;
  every.text.dialogue_speed = 2;
  every.qol.lives_from_dolls = true;
  every.fixes.levelup_softlocks = every.fixes.shield_hitbox_symmetry = true;
  every.enemies.crestmaw_fix = true;
  every.abilities.double_jump = true;
  every.abilities.sword_reach_px = 2;
  every.rando.xp_pct = 10;
  every.cheats.max_stats = true;
  every.content.virtual_rooms = every.content.minigames = true;

  auto g = started();
  g->set_enhancements(every);
  const Installed once = Installed::of(*g);
  // Applying the same record again must not add a second layer of hooks or patches.
  g->set_enhancements(every);
  EXPECT_EQ(Installed::of(*g), once);
  EXPECT_TRUE(g->enh_active);
}

TEST(EnhApply, TheStateIsNeverTouchedByApplying) {
  auto g = started();
  g->enh_state = busy_state();
  Enhancements seed_only;
  seed_only.rando.seed = 7;
  for (const Enhancements& e : {cheats_on(), Enhancements{}, seed_only, cheats_on()}) {
    g->set_enhancements(e);
    EXPECT_EQ(g->enh_state, busy_state());
  }
}

TEST(EnhApply, ThePassCountsFramesWhileActiveAndWraps) {
  auto g = started();
  g->set_enhancements(cheats_on());
  // The 64-bit counter at its maximum wraps to 0 on the next frame without a fault.
  g->enh_state.frame = ~uint64_t{0};
  g->step(0);
  EXPECT_EQ(g->enh_state.frame, 0u);
  g->step(0);
  EXPECT_EQ(g->enh_state.frame, 1u);
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhApply, TheMarginShadowSeesThePrgAsApplied) {
  auto g = started();
  // A margin-sprite shadow present at apply time receives the patched PRG as well.
  g->margin_sprites.shadow = std::make_unique<Game>();
  g->set_enhancements(cheats_on());
  EXPECT_EQ(g->margin_sprites.shadow->prg_rom, g->prg_rom);
}

}  // namespace
}  // namespace qn_core::enh
