// Applying option records to a running game and the end-of-frame pass, through
// Game::set_enhancements and Game::step on the scripted-call cartridge.

#include <gtest/gtest.h>

#include "qn_core/enh/apply.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace qn_core::enh {
namespace {

using game::Game;
namespace scripted = qn_testkit::scripted;

void nothing(Game&) {}

// What applying may change, compared by value.
struct Installed {
  std::unordered_map<uint16_t, traps::TrapInfo> traps;
  traps::AddressSet untrapped;
  qn_util::Bytes prg;
  EnhHooks hooks;

  static Installed of(const Game& g) { return {g.traps.entries(), g.traps.untrapped(), g.prg_rom, *g.hooks}; }
  friend bool operator==(const Installed&, const Installed&) = default;
};

std::unique_ptr<Game> started() {
  auto g = scripted::cart().game();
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
  hook(*g, "group_hook_2", 7, 0xD346, nothing);
  const uint8_t patch[] = {0xEA, 0xEA};
  ASSERT_TRUE(patch_prg(*g, fixed_bank_offset(g->prg_rom.size(), 0xD100), patch));
  g->step(0);
  g->step(0);
  EXPECT_EQ(g->enh_state->frame, 2u);

  g->set_enhancements(Enhancements{});
  EXPECT_FALSE(g->enh_active);
  EXPECT_EQ(*g->enh, Enhancements{});
  EXPECT_EQ(Installed::of(*g), bare);
  g->step(0);
  EXPECT_EQ(g->enh_state->frame, 2u);
}

TEST(EnhApply, SeedAloneInstallsNothingAndRunsNoPass) {
  auto g = started();
  const Installed bare = Installed::of(*g);
  Enhancements e;
  e.rando.seed = 12345;
  g->set_enhancements(e);
  EXPECT_FALSE(g->enh_active);
  EXPECT_EQ(*g->enh, e);
  EXPECT_EQ(Installed::of(*g), bare);
  g->step(0);
  EXPECT_EQ(g->enh_state->frame, 0u);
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
  g->set_enhancements(every);
  EXPECT_EQ(Installed::of(*g), once);
  EXPECT_TRUE(g->enh_active);
}

TEST(EnhApply, TheStateIsNeverTouchedByApplying) {
  auto g = started();
  *g->enh_state = busy_state();
  Enhancements seed_only;
  seed_only.rando.seed = 7;
  for (const Enhancements& e : {cheats_on(), Enhancements{}, seed_only, cheats_on()}) {
    g->set_enhancements(e);
    EXPECT_EQ(*g->enh_state, busy_state());
  }
}

TEST(EnhApply, ThePassCountsFramesWhileActiveAndWraps) {
  auto g = started();
  g->set_enhancements(cheats_on());
  g->enh_state->frame = ~uint64_t{0};
  g->step(0);
  EXPECT_EQ(g->enh_state->frame, 0u);
  g->step(0);
  EXPECT_EQ(g->enh_state->frame, 1u);
  EXPECT_EQ(g->faults, 0u);
}

TEST(EnhApply, TheMarginShadowSeesThePrgAsApplied) {
  auto g = started();
  g->margin_sprites->shadow = std::make_unique<Game>();
  g->set_enhancements(cheats_on());
  EXPECT_EQ(g->margin_sprites->shadow->prg_rom, g->prg_rom);
}

// The layers in the order they were installed: at an address hooked twice, the older layer is
// the one the newer saved.
std::vector<std::string> layers_in_order(const Game& g) {
  const auto& saved = g.hooks->saved_traps;
  std::vector<std::string> names;
  for (size_t i = 0; i < saved.size(); ++i) {
    std::string_view name = g.traps.get(saved[i].addr)->name;
    for (size_t j = i + 1; j < saved.size(); ++j)
      if (saved[j].addr == saved[i].addr) {
        name = saved[j].prev->name;
        break;
      }
    names.emplace_back(name);
  }
  return names;
}

// "enh_qol_get_item" -> "qol"
std::string group_of(const std::string& name) {
  const size_t from = name.find('_') + 1;
  return name.substr(from, name.find('_', from) - from);
}

TEST(EnhApply, GroupsInstallInTheirOrderSoLaterOnesLieOnTop) {
  Enhancements e;
  e.qol.lives_from_dolls = true;  // hooks $E771, as the item shuffle does
  e.fixes.shield_hitbox_symmetry = true;
  e.enemies.kravesk_upthrust_fix = true;
  e.abilities.double_jump = true;
  e.rando.item_shuffle = true;
  e.rando.seed = 7;
  auto g = started();
  g->set_enhancements(e);
  std::vector<std::string> groups;
  for (const std::string& name : layers_in_order(*g))
    if (groups.empty() || groups.back() != group_of(name)) groups.push_back(group_of(name));
  EXPECT_EQ(groups, (std::vector<std::string>{"qol", "fixes", "enemies", "abilities", "rando"}));
  // At the shared address the newer group's hook runs first and reaches the older one below.
  EXPECT_EQ(g->traps.get(0xE771)->name, "enh_rando_get_item");
}

namespace rm = routines::ram_map;

// The held chord's last frame on the map: qol hands the hero to the game's death with one life
// and leaves the menu.
void chord_held(Game& g) {
  g.ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
  g.ram[rm::WORLD] = 0;
  g.ram[rm::FACTS_MENU] = 2;
  g.ram[rm::MODE_STATE] = 1;
  g.pad1 = 0x07;
  g.enh_state->softlock_frames = 179;
}

// The magic refill gives 2 once `frames` has counted up to its period.
void regen_due(Game& g, uint16_t frames) {
  g.ram[rm::MAGIC_CONTAINERS] = 4;
  g.ram[rm::MP] = 0;
  g.enh_state->mp_regen_frames = frames;
}

// Where two groups' per-frame work meets in one RAM byte the order of the pass decides: qol,
// fixes, enemies, abilities, rando, cheats, content.
TEST(EnhApply, ThePassRunsTheGroupsInTheirOrder) {
  struct Case {
    const char* name;
    void (*options)(Enhancements&);
    void (*set)(Game&);
    int passes;
    uint16_t cell;
    uint8_t want;
  };
  const Case cases[] = {
      {"qol's one life, then the cheat's three",
       [](Enhancements& e) {
         e.qol.overworld_softlock_warp = true;
         e.cheats.infinite_lives = true;
       },
       [](Game& g) {
         chord_held(g);
         g.ram[rm::LIVES] = 3;
       },
       1, rm::LIVES, 3},
      {"qol leaves the menu, then the abilities' refill",
       [](Enhancements& e) {
         e.qol.overworld_softlock_warp = true;
         e.abilities.mp_regen = true;
       },
       [](Game& g) {
         chord_held(g);
         g.ram[rm::DIALOG_STATE] = 0;
         regen_due(g, 127);
       },
       1, rm::MP, 2},
      {"the fixes drop the level-up request, then the abilities' refill",
       [](Enhancements& e) {
         e.fixes.levelup_softlocks = true;
         e.abilities.mp_regen = true;
       },
       [](Game& g) {
         // In a side view without a request; the next frame the map, with a request that appeared.
         g.ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
         g.ram[rm::FACTS_MENU] = 0;
         g.ram[rm::DIALOG_STATE] = 0;
         regen_due(g, 126);
       },
       2, rm::MP, 2},
      {"the abilities' rescue lifts the hero, then the cheat forgives the fall",
       [](Enhancements& e) {
         e.abilities.rescue_fairy = true;
         e.cheats.invincible = true;
       },
       [](Game& g) {
         g.ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
         g.ram[rm::HERO_CONDITION] = 2;
         g.ram[rm::HERO_Y] = 0xE0;
         g.ram[rm::DEATH_REQUEST] = 1;
         g.enh_state->bytes[14] = 0x80;  // the safe spot's y
         g.enh_state->bytes[15] = 1;     // a spot stored, no rescue used
       },
       1, rm::DEATH_REQUEST, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Enhancements e;
    c.options(e);
    auto g = started();
    g->set_enhancements(e);
    c.set(*g);
    for (int pass = 0; pass < c.passes; ++pass) {
      if (pass == 1) {
        g->ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
        g->ram[rm::DIALOG_STATE] = 1;
      }
      end_of_frame(*g);
    }
    EXPECT_EQ(g->ram[c.cell], c.want);
  }
}

}  // namespace
}  // namespace qn_core::enh
