// The clip an enemy or townsperson plays, and when a one-shot clip starts again.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "qn_core/actors/clips.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::actor_visual {
namespace {

using namespace routines::ram_map;
using Cells = std::initializer_list<std::pair<uint16_t, uint8_t>>;

// Every RAM cell a case lists is written at base + S, and S is the slot handed to clip_for and
// cycle_restart. The other slots' cells stay zero.
constexpr uint8_t S = 2;  // the enemy slot of every case

// Builds a zeroed RAM image with only slot S's cells set. Example: {{ENEMY_STUN, 9}} sets
// ENEMY_STUN + 2 to 9. Unlisted cells read zero, and if a base is listed twice the later value
// wins.
std::array<uint8_t, ram::RAM_SIZE> image(Cells cells) {
  std::array<uint8_t, ram::RAM_SIZE> r{};
  for (const auto& [base, v] : cells) r[base + S] = v;  // per-slot cells
  return r;
}

// Each case gives a group, a type, a class, the current and previous RAM images, the expected clip
// and an optional expected fallback.
TEST(ActorClips, ChoiceOverTwoImages) {
  using enum ActorClass;
  struct Case {
    const char* name;
    const char* group;
    uint8_t type;
    ActorClass actor_class;
    Cells ram, prev;
    const char* clip;
    // An empty fallback means clip_for must return no fallback at all.
    std::optional<const char*> fallback;
  };
  // The table shows that the same type can pick different clips by group. Type 7 perches in "b1"
  // and "b3" but only flies in "b4". The previous image also counts: "low thrust lingering" has
  // attack 3 only in prev, yet gives attack_low.
  const Case cases[] = {
      {"dying and flashing", "b1", 5, Walker, {{ENEMY_SLOT_STATE, 2}, {ENEMY_STUN, 9}}, {}, "death", {}},
      {"hurt", "b4", 24, Swordsman, {{ENEMY_STUN, 9}, {ENEMY_ATTACK, 1}}, {}, "hurt", {}},
      {"perched", "b1", 7, Flyer, {}, {}, "perch", "fly"},
      {"perching flyer in flight", "b5", 7, Flyer, {{ENEMY_ATTACK, 1}}, {}, "fly", {}},
      {"town flyer perched", "b3", 10, Flyer, {}, {}, "perch", "fly"},
      {"landing", "b2", 10, Flyer, {{ENEMY_CODE, 1}}, {}, "land", "fly"},
      {"town lander in flight", "b3", 7, Flyer, {{ENEMY_ATTACK, 3}}, {}, "fly", {}},
      {"a \"b4\" wisp does not perch", "b4", 7, Flyer, {}, {}, "fly", {}},
      {"high thrust", "b4", 24, Swordsman, {{ENEMY_ATTACK, 2}}, {}, "attack_high", "attack"},
      {"low thrust lingering", "b4", 24, Swordsman, {}, {{ENEMY_ATTACK, 3}}, "attack_low", "attack"},
      {"no thrust: walking", "b4", 25, Swordsman, {{ENEMY_X_SPEED, 5}}, {}, "walk", {}},
      {"another attack value", "b5", 26, Swordsman, {{ENEMY_ATTACK, 5}, {ENEMY_Y_SPEED, 1}}, {}, "jump", {}},
      {"\"b4b\" type 10 thrusts", "b4b", 10, Swordsman, {{ENEMY_ATTACK, 4}}, {}, "attack_low", "attack"},
      {"\"b4\" type 10 does not", "b4", 10, Flyer, {{ENEMY_ATTACK, 4}}, {}, "fly", {}},
      {"surfaced, throwing", "b2", 24, Thrower, {{ENEMY_TIMER, 1}, {ENEMY_ATTACK, 1}}, {{ENEMY_TIMER, 1}}, "surface_throw", "throw"},
      {"surfaced", "b2", 24, Thrower, {{ENEMY_TIMER, 1}}, {{ENEMY_TIMER, 4}}, "surface", "idle"},
      {"just surfacing: the thrower's rule", "b2", 24, Thrower, {{ENEMY_TIMER, 1}, {ENEMY_ATTACK, 1}}, {}, "throw", {}},
      {"\"b4b\" type 30 throwing", "b4b", 30, Thrower, {{ENEMY_TIMER, 1}}, {}, "throw", {}},
      {"\"b4\" type 30 by its class", "b4", 30, Thrower, {{ENEMY_TIMER, 1}}, {}, "idle", {}},
      {"caster", "b4", 29, Caster, {{ENEMY_ATTACK, 1}}, {}, "cast", {}},
      {"boss attacking", "b4", 32, Boss, {{ENEMY_ATTACK, 1}}, {}, "attack", {}},
      {"object", "b4", 9, Object, {{ENEMY_X_SPEED, 1}}, {}, "idle", {}},
      {"townsperson walking", "b3", 13, Npc, {{ENEMY_X_SPEED, 1}}, {}, "walk", {}},
      {"townsperson at $AF = 16", "b3", 13, Npc, {{ENEMY_X_SPEED, 1}, {ENEMY_CODE, 16}}, {}, "idle", "walk"},
      {"townsperson at $AF = 32", "b3", 13, Npc, {{ENEMY_X_SPEED, 1}, {ENEMY_CODE, 32}}, {}, "walk", {}},
      {"townsperson at $AF = 64", "b3", 13, Npc, {{ENEMY_X_SPEED, 1}, {ENEMY_CODE, 64}}, {}, "idle", "walk"},
      {"townsperson talking", "b3", 13, Npc, {{ENEMY_X_SPEED, 1}, {ENEMY_TALK, 0x81}}, {}, "idle", "walk"},
      {"townsperson, talk's bit 7 alone", "b3", 13, Npc, {{ENEMY_X_SPEED, 1}, {ENEMY_TALK, 0x80}}, {}, "walk", {}},
      {"townsperson standing", "b3", 13, Npc, {}, {}, "idle", "walk"},
      {"townsperson of a type that stays", "b3", 14, Npc, {{ENEMY_X_SPEED, 1}}, {}, "idle", "walk"},
  };
  // One Game serves every case. Only the RAM images change between cases, so the prg_ram byte set
  // below holds for all of them.
  auto g = std::make_unique<game::Game>();
  // The & $1FFF turns a CPU address in $6000-$7FFF into a prg_ram index: $6DF9 + 14 = $6E07
  // becomes $0E07. Only type 14 gets this byte, and the table's last case, type 14, idles with
  // speed where type 13 walks.
  g->prg_ram[(0x6DF9 + 14) & 0x1FFF] = 0x80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ram = image(c.ram);
    const auto prev = image(c.prev);
    // clip_for reads the RAM images passed to it, not g->ram; the game supplies only the prg_ram
    // byte.
    const ClipChoice got = clip_for(c.group, c.type, c.actor_class, ram, prev, *g, S);
    EXPECT_EQ(got.clip, c.clip);
    // Presence is compared first, and values only when both sides have one, so a missing fallback
    // is never dereferenced.
    EXPECT_EQ(got.fallback.has_value(), c.fallback.has_value());
    if (got.fallback && c.fallback) {
      EXPECT_EQ(*got.fallback, *c.fallback);
    }
  }
}

// Each case gives a group, a type and the two images; for example, "b4" type 30 with timer 1 then
// 2 restarts, while "b5" with the same change does not.
TEST(ActorClips, Restart) {
  struct Case {
    const char* group;
    uint8_t type;
    Cells ram, prev;
    bool restart;
  };
  const Case cases[] = {
      {"b1", 23, {{ENEMY_ATTACK, 1}}, {{ENEMY_ATTACK, 0}}, true},
      {"b1", 24, {{ENEMY_ATTACK, 1}}, {{ENEMY_ATTACK, 1}}, false},
      {"b2", 29, {{ENEMY_ATTACK, 1}}, {{ENEMY_ATTACK, 2}}, true},
      {"b2", 23, {{ENEMY_ATTACK, 1}}, {}, false},
      {"b4", 30, {{ENEMY_TIMER, 2}}, {{ENEMY_TIMER, 1}}, true},
      {"b4", 30, {{ENEMY_TIMER, 3}}, {{ENEMY_TIMER, 2}}, false},
      {"b4b", 30, {{ENEMY_TIMER, 1}}, {{ENEMY_TIMER, 0}}, true},
      {"b4b", 30, {{ENEMY_TIMER, 1}}, {{ENEMY_TIMER, 1}}, false},
      {"b5", 30, {{ENEMY_TIMER, 2}}, {{ENEMY_TIMER, 1}}, false},
  };
  // int{} makes the uint8_t type print as a number rather than a character.
  for (const Case& c : cases)
    EXPECT_EQ(cycle_restart(c.group, c.type, image(c.ram), image(c.prev), S), c.restart) << c.group << " " << int{c.type};
}

}  // namespace
}  // namespace qn_core::actor_visual
