// Applying option records to a running game and the end-of-frame pass, through
// Game::set_enhancements and Game::step on the scripted-call cartridge.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "qn_core/enh/apply.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_testkit/content_engine.hpp"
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

// --- applied again and again ---

// The content engine's cartridge with the code every guarded patch looks for at its place and
// ordinary values in every table an option rewrites, so that each option below changes the PRG.
qn_testkit::SyntheticCart patchable_cart() {
  auto c = qn_testkit::content_engine::cart();
  // Tables: values the rewrites scale (none of 0 or 240 and above, which they keep).
  const auto values = [&](size_t offset, size_t count, unsigned from) {
    qn_util::Bytes b(count);
    for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(from + (i * 37) % 150);
    c.prg(offset, b);
  };
  for (unsigned bank = 1; bank <= 5; ++bank) values(bank * size_t{0x4000} + 0x1421, 36, 20);  // enemy hit points
  values(c.prg_offset(7, 0xE2AF), 56, 4);   // enemy damage
  values(c.prg_offset(7, 0xDDC0), 16, 30);  // experience, low bytes
  values(c.prg_offset(7, 0xDDDC), 16, 1);   // and high bytes
  values(0x1659, 24, 1);                    // level-up costs, high bytes
  values(0x1671, 24, 10);                   // and low bytes
  values(0xD7B, 64, 8);                     // spell costs
  // Code: the bytes each guard compares.
  const auto put = [&](size_t offset, std::initializer_list<uint8_t> bytes) { c.prg(offset, qn_util::Bytes(bytes)); };
  put(0x284A, {0x18, 0x36, 0x2A});                                                      // the hero's colours
  put(0xF615, {0x2A}), put(0xF657, {0x0B}), put(0xF65D, {0x2D}), put(0xF74E, {0x05});  // the text speed
  put(0x1C2A, {0xEC, 0xE1, 0xE2, 0xDE, 0xE5, 0xDD, 0xCF});                              // the shield's name
  put(0xF52B, {0x90, 0x1E});                                                            // the spell gate
  put(0x169C, {0xA9, 0x01, 0x8D, 0x4C, 0x07});                                          // the level-up window
  c.code(0xD51F, {0xAD, 0x18, 0x05}).code(0xD52B, {0xB0, 0x0B});                        // the flashing test
  put(0x150D, {0xA5, 0x70, 0x69, 0x13, 0xC9, 0x26});                                    // the jump speed
  c.code(0xD445, {0xC9, 0x0A});                                                         // the drain's limit
  put(0x11D38, {0xB5, 0xA1}), put(0x11D4F, {0x4C, 0xEE, 0x9D});                         // the Ironguard
  put(0x1142B, {0x30}), put(0x15437, {0x51});                                           // the Orbheads' hit points
  put(0x137C0, {0x10, 0x00, 0xF0});                                                     // the Quessel's offsets
  put(0x137ED, {0x7D, 0xBE, 0xB7}), put(0x137F6, {0x7D, 0xC0, 0xB7});
  put(0x12EA6, {0xC9, 0xD0}), put(0x12EAA, {0xC9, 0xE0});                               // the Wendrel
  c.code(0xE99C, {0xF8, 0x02}).code(0xE9B4, {0xA9, 0x0E});                              // the sword's box
  c.code(0xE2AE, {0x60}).code(0xE2EF, {0xB4, 0xA1});                                    // the damage table's ends
  return c;
}

// Where two PRG images first differ, as "PRG $offset: now, want"; empty when they are the same.
std::string first_difference(const qn_util::Bytes& now, const qn_util::Bytes& want) {
  const auto [a, b] = std::mismatch(now.begin(), now.end(), want.begin(), want.end());
  if (a == now.end() && b == want.end()) return "";
  return "PRG $" + qn_util::hex_upper(static_cast<unsigned>(a - now.begin()), 5) + ": " +
         (a == now.end() ? "end" : std::to_string(*a)) + ", " + (b == want.end() ? "end" : std::to_string(*b));
}

// Each option that patches the PRG or rewrites a table.
struct PatchingOption {
  const char* what;
  void (*set)(Enhancements&);
};
const PatchingOption PATCHING_OPTIONS[] = {
    {"text speed", [](Enhancements& e) { e.text.dialogue_speed = 3; }},
    {"spell name", [](Enhancements& e) { e.text.protect_spell_name = true; }},
    {"spell gate", [](Enhancements& e) { e.qol.no_mp_requirement_for_spells = true; }},
    {"level-up gate", [](Enhancements& e) { e.fixes.levelup_softlocks = true; }},
    {"flashing branch", [](Enhancements& e) { e.fixes.iframe_update_skip = true; }},
    {"jump rule", [](Enhancements& e) { e.fixes.jump_direction_balance = true; }},
    {"drain limit", [](Enhancements& e) { e.fixes.xp_drain_fix = true; }},
    {"Ironguard", [](Enhancements& e) { e.enemies.ironguard_aggro = true; }},
    {"Orbhead hit points", [](Enhancements& e) { e.enemies.orbhead_hp_reduced = true; }},
    {"Quessel offsets", [](Enhancements& e) { e.enemies.quessel_balance = true; }},
    {"Wendrel window", [](Enhancements& e) { e.enemies.wendrel_longer_vuln = true; }},
    {"sword reach", [](Enhancements& e) { e.abilities.sword_reach_px = 2; }},
    {"damage reduction", [](Enhancements& e) { e.abilities.damage_reduction_pct = 50; }},
    {"enemy hit points", [](Enhancements& e) { e.rando.enemy_hp_pct = 20; }},
    {"enemy damage", [](Enhancements& e) { e.rando.enemy_dmg_pct = -20; }},
    {"experience", [](Enhancements& e) { e.rando.xp_pct = 25; }},
    {"level-up costs", [](Enhancements& e) { e.rando.level_cost_pct = -25; }},
    {"spell costs", [](Enhancements& e) { e.rando.spell_cost_pct = 25; }},
    {"palettes", [](Enhancements& e) { e.rando.palette_rando = 2; }},
    {"added rooms", [](Enhancements& e) { e.content = {.virtual_rooms = true, .test_room = true, .dark_isle = true}; }},
};

// The shell applies the options again on every change: however often a record is applied, and
// whatever was applied in between, the PRG, the trap table and the hook record are those of one
// application of it, and the default record takes everything back out. Each option alone, then
// all of them at once, where the later groups' rewrites scale what the earlier ones wrote.
TEST(EnhApply, ApplyingAgainLeavesWhatOneApplicationLeaves) {
  const qn_testkit::SyntheticCart cart = patchable_cart();
  std::vector<std::pair<std::string, Enhancements>> records;
  Enhancements every;
  for (const PatchingOption& o : PATCHING_OPTIONS) {
    Enhancements alone;
    o.set(alone);
    o.set(every);
    records.emplace_back(o.what, alone);
  }
  records.emplace_back("every option", every);

  for (const auto& [what, e] : records) {
    SCOPED_TRACE(what);
    auto g = qn_testkit::content_engine::start(cart);
    const Installed bare = Installed::of(*g);
    g->set_enhancements(e);
    const Installed once = Installed::of(*g);
    // The cartridge holds what the option looks for: applying it changes the PRG.
    EXPECT_NE(first_difference(once.prg, bare.prg), "");
    const auto same_as = [&](const Installed& want) {
      const Installed now = Installed::of(*g);
      EXPECT_EQ(first_difference(now.prg, want.prg), "");
      EXPECT_TRUE(now == want);
    };
    for (int again = 0; again < 3; ++again) {
      g->set_enhancements(e);
      g->step(0);
    }
    same_as(once);
    // Changes in between: the other records, the same options with other values, nothing.
    Enhancements other = e;
    other.text.dialogue_speed = static_cast<uint8_t>(e.text.dialogue_speed ? 5 : 0);
    other.abilities.sword_reach_px = static_cast<uint8_t>(e.abilities.sword_reach_px ? 3 : 0);
    other.abilities.damage_reduction_pct = static_cast<uint8_t>(e.abilities.damage_reduction_pct ? 80 : 0);
    other.rando.seed = e.rando.seed + 1;
    for (const Enhancements& between : {every, other, Enhancements{}, records.front().second, other}) {
      g->set_enhancements(between);
      g->step(0);
    }
    g->set_enhancements(e);
    same_as(once);
    g->set_enhancements(Enhancements{});
    same_as(bare);
  }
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
