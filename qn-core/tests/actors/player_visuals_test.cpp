// The heroes' clips, positions and OAM entries, on the overworld and in side views.

#include <gtest/gtest.h>

#include <map>

#include "qn_core/actors/player_visuals.hpp"
#include "qn_core/coop/coop.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::actors::player_visuals {
namespace {

using namespace routines::ram_map;

// Mask of `count` consecutive set bits starting at bit `first`. For example, bits(2, 8) sets bits
// 2 through 9. `count` must stay below 64, because shifting a 64-bit 1 by 64 is undefined.
uint64_t bits(size_t first, size_t count) { return ((uint64_t{1} << count) - 1) << first; }

// Only the overworld direction and scroll step change between cases. A step of 0 expects an idle
// clip and a nonzero step (1 or 3 here) a walking one. Direction 0 matches none of the four
// directions and falls back to the right-facing walk.
TEST(PlayerVisuals, OverworldClipsByDirection) {
  struct Case {
    uint8_t direction, step;
    std::string_view clip;
  };
  const Case cases[] = {{1, 0, "overworld_idle_right"}, {1, 3, "overworld_walk_right"}, {2, 0, "overworld_idle_left"},
                        {2, 1, "overworld_walk_left"},  {4, 0, "overworld_idle_down"},  {4, 1, "overworld_walk_down"},
                        {8, 0, "overworld_idle_up"},    {8, 1, "overworld_walk_up"},    {0, 1, "overworld_walk_right"}};
  for (const Case& c : cases) {
    game::Game g;
    g.ram[GAME_MODE] = MODE_OVERWORLD;
    g.ram[OW_WAY] = c.direction;
    g.ram[OW_SCROLL_STEP] = c.step;
    g.ram[OAM_BUFFER] = 100;
    g.ram[OW_HERO_SPRITE_X] = 120;
    // Co-op is switched fully on to show that the overworld still yields no second hero.
    g.coop->coop_on = g.coop->p2_active = true;  // never a second hero here
    const PlayerVisuals v = g.player_visuals();
    ASSERT_TRUE(v[0]);
    EXPECT_FALSE(v[1]);
    EXPECT_EQ(v[0]->clip, c.clip) << int(c.direction) << " " << int(c.step);
    // The expected position is offset from the seeded bytes. x 124 is OW_HERO_SPRITE_X 120 plus 4,
    // and y 117 is the OAM_BUFFER byte 100 plus 17.
    EXPECT_EQ(*v[0], (PlayerVisual{"tovan", c.clip, {124, 117}, 0b11, 0, 0, false}));
  }
}

// The cases form a priority ladder. Each sets the cell whose rule should win together with the
// cell that triggers the next rule down, so swapping two adjacent rules in action() fails a case.
// The x speed 0xFD still counts as walking, and a crouch timer outranks a nonzero x speed.
TEST(PlayerVisuals, ActionFirstRuleThatApplies) {
  struct Case {
    std::map<uint16_t, uint8_t> cells;
    std::string_view clip;
  };
  const Case cases[] = {
      {{{DEATH_REQUEST, 1}, {HERO_VSTATE, 1}}, "death"},
      {{{HERO_VSTATE, 1}, {HIT_TIMER, 1}}, "fairy_fly"},
      {{{HIT_TIMER, 1}, {ITEM_GET, 1}}, "hurt"},
      {{{ITEM_GET, 1}, {HERO_STATE, 4}}, "item_get"},
      {{{HERO_STATE, 4}, {AIRBORNE, 1}}, "attack_windup"},
      {{{HERO_STATE, 5}, {AIRBORNE, 1}}, "jump_attack"},
      {{{HERO_STATE, 5}}, "attack"},
      {{{HERO_STATE, 7}}, "crouch_attack"},
      {{{HERO_STATE, 8}}, "up_thrust_hold"},
      {{{HERO_STATE, 9}, {AIRBORNE, 1}}, "down_thrust_hold"},
      {{{AIRBORNE, 1}, {HERO_Y_SPEED, 0x80}, {CROUCH_TIMER, 1}}, "jump_rise"},
      {{{AIRBORNE, 1}, {HERO_Y_SPEED, 0x00}}, "jump_apex"},
      {{{AIRBORNE, 1}, {HERO_Y_SPEED, 0x7F}}, "fall"},
      {{{CROUCH_TIMER, 1}, {HERO_X_SPEED, 3}}, "crouch_idle"},
      {{{HERO_STATE, 6}}, "crouch_idle"},
      {{{HERO_X_SPEED, 0xFD}}, "walk"},
      {{{HERO_STATE, 3}}, "idle"},
  };
  for (const Case& c : cases) {
    // Stands in for RAM. Any address a case does not list reads as 0, so a case names only the
    // cells its rule needs.
    const auto read = [&](uint16_t a) {
      const auto it = c.cells.find(a);
      return it == c.cells.end() ? uint8_t{0} : it->second;
    };
    EXPECT_EQ(action(read), c.clip);
  }
}

// Base state for the side-view tests: side-view mode, first hero at screen x 100 and y 80 with
// facing 1. clip() dereferences the first hero unchecked, so it assumes that hero is present.
struct SideView {
  game::Game g;
  SideView() {
    g.ram[GAME_MODE] = MODE_SIDE_VIEW;
    g.ram[HERO_SCREEN_X] = 100;
    g.ram[HERO_Y] = 80;
    g.ram[HERO_FACING] = 1;
  }
  std::string_view clip() const { return g.player_visuals()[0]->clip; }
};

// Casting needs SPELL_FLASH with nonzero low bits (0x41 passes, 0x40 does not) and bit 7 of
// HIT_SPELL_FLAGS. Crouching suppresses the cast clip. Victory needs world 5 and a matching mode
// state, and the crystal clip needs world 3 rather than world 2.
TEST(PlayerVisuals, FirstHeroOverrides) {
  struct Case {
    const char* name;
    std::map<uint16_t, uint8_t> cells;
    std::string_view clip;
  };
  const std::map<uint16_t, uint8_t> casting = {{SPELL_FLASH, 0x41}, {SPELL_FLASH_KIND, 1}, {HIT_SPELL_FLAGS, 0x80}};
  // `with` takes the base map by value and overlays the extra cells, so `casting` is never
  // modified between cases.
  auto with = [](std::map<uint16_t, uint8_t> m, std::map<uint16_t, uint8_t> more) {
    for (const auto& [a, v] : more) m[a] = v;
    return m;
  };
  const Case cases[] = {
      {"casting while idle", casting, "cast_spell"},
      {"casting while walking", with(casting, {{HERO_X_SPEED, 2}}), "cast_spell"},
      {"casting while crouched", with(casting, {{CROUCH_TIMER, 1}}), "crouch_idle"},
      {"the flash timer's low bits are 0", with(casting, {{SPELL_FLASH, 0x40}}), "idle"},
      {"no cast flag", with(casting, {{HIT_SPELL_FLAGS, 0x7F}}), "idle"},
      {"victory in world 5", {{WORLD, 5}, {MODE_STATE, 4}, {HERO_STATE, 7}}, "victory"},
      {"world 5 in another state", {{WORLD, 5}, {MODE_STATE, 2}}, "idle"},
      {"placing a crystal", {{WORLD, 3}, {CRYSTAL_PLACED, 1}, {CRYSTAL_SET, 1}, {HERO_STATE, 3}}, "crystal_place"},
      {"a crystal before world 3", {{WORLD, 2}, {CRYSTAL_PLACED, 1}, {CRYSTAL_SET, 1}, {HERO_STATE, 3}}, "idle"},
      {"in the air", {{AIRBORNE, 1}, {HERO_Y_SPEED, 0x80}}, "jump_rise"},
      {"attacking in the air", {{HERO_STATE, 5}, {AIRBORNE, 1}}, "jump_attack"},
  };
  for (const Case& c : cases) {
    SideView sv;
    // Cells are written after the fixture's defaults, so a case may overwrite HERO_FACING or the
    // position.
    for (const auto& [a, v] : c.cells) sv.g.ram[a] = v;
    EXPECT_EQ(sv.clip(), c.clip) << c.name;
  }
}

TEST(PlayerVisuals, SideViewRecordsAndOamEntries) {
  SideView sv;
  sv.g.ram[HERO_FACING] = 2;
  PlayerVisuals v = sv.g.player_visuals();
  // Facing 2 gives position {116, 112}, the hero's 100 and 80 plus 16 and 32. The mask covers OAM
  // entries 2 to 9.
  EXPECT_EQ(*v[0], (PlayerVisual{"tovan", "idle", {116, 112}, bits(2, 8), 0, 2, true}));
  EXPECT_FALSE(v[1]);
  sv.g.ram[ITEM_GET] = 1;  // holding up an item
  // Holding up an item shrinks the first hero's mask from entries 2–9 to entries 2–7.
  EXPECT_EQ(sv.g.player_visuals()[0]->oam_mask, bits(2, 6));

  // The second hero: only with co-op on and present, from its own bytes, never overridden.
  sv.g.ram[ITEM_GET] = 0;
  sv.g.ram[WORLD] = 5;
  sv.g.ram[MODE_STATE] = 3;  // the first hero's victory
  auto& c = *sv.g.coop;
  c.coop_on = true;
  // Co-op on without p2_active still gives no second hero.
  EXPECT_FALSE(sv.g.player_visuals()[1]);
  c.p2_active = true;
  // c.p2 writes the second hero's own copy of each cell, separate from g.ram, so the first hero's
  // bytes stay untouched.
  c.p2(HERO_SCREEN_X) = 40;
  c.p2(HERO_Y) = 60;
  c.p2(HERO_FACING) = 1;
  c.p2(HERO_X_SPEED) = 1;
  v = sv.g.player_visuals();
  EXPECT_EQ(v[0]->clip, "victory");
  // The second hero at 40/60 lands at {56, 92} with the same +16/+32 offsets. It walks despite the
  // world-5 victory state that overrides the first hero. Its mask covers entries 56–61 plus 18–19.
  EXPECT_EQ(*v[1], (PlayerVisual{"tovan_red", "walk", {56, 92}, bits(56, 6) | bits(18, 2), 1, 56, false}));
  c.p2(ITEM_GET) = 1;
  // As with the first hero, an item get drops the extra entries, here 18–19.
  EXPECT_EQ(sv.g.player_visuals()[1]->oam_mask, bits(56, 6));
  EXPECT_EQ(sv.g.player_visuals()[1]->clip, "item_get");

  sv.g.ram[GAME_MODE] = 0;
  // Game mode 0 is neither side view nor overworld here, so the result is fully empty.
  EXPECT_EQ(sv.g.player_visuals(), PlayerVisuals{});
}

}  // namespace
}  // namespace qn_core::actors::player_visuals
