/*
 * Gathers a verification run's view of the game into plain structs, one per part, with GameFacts
 * nesting them all. Each struct has a defaulted equality and a static visit template. visit calls
 * one visitor per field, passing the field's name and that field from every record given to it.
 * One visitor can therefore write, compare or load several records in step. facts() fills a
 * GameFacts from a RAM image, and to_json_pretty emits keys in visit order.
 */
#pragma once
// The game's own state as a verification run compares it: hero, spells, items, world, mode,
// enemies, projectiles, timers and input, each a raw RAM byte (or two), read straight out of
// the console's RAM. Reading them changes nothing.

#include <array>
#include <cstdint>
#include <string>

#include "qn_core/machine/ram.hpp"

namespace qn_core::facts {

// Each part lists its fields once, in the order its JSON object writes them.
struct TovanFacts {
  // Every field defaults to zero, so a value-initialized or default-constructed record equals
  // another such record under the defaulted operator==.
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t page = 0;
  uint8_t x_speed = 0;
  uint8_t y_speed = 0;
  uint8_t facing = 0;
  uint8_t hp = 0;
  uint8_t mp = 0;
  uint16_t exp = 0;  // high byte first in RAM
  uint8_t attack = 0;
  uint8_t magic = 0;
  uint8_t life = 0;
  uint8_t lives = 0;
  uint8_t keys = 0;

  // The pack R lets one call walk any number of records in parallel. For example, visit(v, a, b)
  // calls v.value("x", a.x, b.x) and so on down the list. With an empty pack each call carries
  // only the name, so a visitor can collect the key list alone. The calls' order is the JSON key
  // order.
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("x", r.x...);
    v.value("y", r.y...);
    v.value("page", r.page...);
    v.value("x_speed", r.x_speed...);
    v.value("y_speed", r.y_speed...);
    v.value("facing", r.facing...);
    v.value("hp", r.hp...);
    v.value("mp", r.mp...);
    v.value("exp", r.exp...);
    v.value("attack", r.attack...);
    v.value("magic", r.magic...);
    v.value("life", r.life...);
    v.value("lives", r.lives...);
    v.value("keys", r.keys...);
  }
  // Memberwise comparison in declaration order: two records are equal only when all fourteen
  // fields match, exp included as a full 16-bit value.
  friend bool operator==(const TovanFacts&, const TovanFacts&) = default;
};

// Only bools here, so the JSON object writes true/false values rather than raw bytes for these
// flags.
struct SpellFacts {
  bool shield = false;
  bool jump = false;
  bool life = false;
  bool fairy = false;
  bool fire = false;
  bool reflect = false;
  bool spell = false;
  bool thunder = false;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("shield", r.shield...);
    v.value("jump", r.jump...);
    v.value("life", r.life...);
    v.value("fairy", r.fairy...);
    v.value("fire", r.fire...);
    v.value("reflect", r.reflect...);
    v.value("spell", r.spell...);
    v.value("thunder", r.thunder...);
  }
  friend bool operator==(const SpellFacts&, const SpellFacts&) = default;
};

struct ItemFacts {
  bool candle = false;
  bool glove = false;
  bool raft = false;
  bool boots = false;
  bool flute = false;
  bool cross = false;
  bool hammer = false;
  bool magic_key = false;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("candle", r.candle...);
    v.value("glove", r.glove...);
    v.value("raft", r.raft...);
    v.value("boots", r.boots...);
    v.value("flute", r.flute...);
    v.value("cross", r.cross...);
    v.value("hammer", r.hammer...);
    v.value("magic_key", r.magic_key...);
  }
  friend bool operator==(const ItemFacts&, const ItemFacts&) = default;
};

struct WorldFacts {
  uint8_t overworld = 0;
  uint8_t world = 0;
  uint8_t scene = 0;
  uint8_t area = 0;
  uint8_t encounter = 0;
  uint8_t crystals = 0;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("overworld", r.overworld...);
    v.value("world", r.world...);
    v.value("scene", r.scene...);
    v.value("area", r.area...);
    v.value("encounter", r.encounter...);
    v.value("crystals", r.crystals...);
  }
  friend bool operator==(const WorldFacts&, const WorldFacts&) = default;
};

struct ModeFacts {
  uint8_t mode = 0;
  uint8_t state = 0;
  uint8_t menu = 0;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("mode", r.mode...);
    v.value("state", r.state...);
    v.value("menu", r.menu...);
  }
  friend bool operator==(const ModeFacts&, const ModeFacts&) = default;
};

// exists stays a raw byte rather than a bool, so any nonzero value the RAM holds is kept and
// compared as it is.
struct EnemyFacts {
  uint8_t slot = 0;
  uint8_t id = 0;
  uint8_t exists = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t page = 0;
  uint8_t facing = 0;
  uint8_t speed = 0;
  uint8_t hp = 0;
  uint8_t stun = 0;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("slot", r.slot...);
    v.value("id", r.id...);
    v.value("exists", r.exists...);
    v.value("x", r.x...);
    v.value("y", r.y...);
    v.value("page", r.page...);
    v.value("facing", r.facing...);
    v.value("speed", r.speed...);
    v.value("hp", r.hp...);
    v.value("stun", r.stun...);
  }
  friend bool operator==(const EnemyFacts&, const EnemyFacts&) = default;
};

// Visited with the same key names as EnemyFacts for the shared fields. A visitor keyed on names
// therefore treats both arrays' x, y, page, facing and speed alike.
struct ProjectileFacts {
  uint8_t slot = 0;
  uint8_t id = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t page = 0;
  uint8_t facing = 0;
  uint8_t speed = 0;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("slot", r.slot...);
    v.value("id", r.id...);
    v.value("x", r.x...);
    v.value("y", r.y...);
    v.value("page", r.page...);
    v.value("facing", r.facing...);
    v.value("speed", r.speed...);
  }
  friend bool operator==(const ProjectileFacts&, const ProjectileFacts&) = default;
};

struct TimerFacts {
  uint8_t frame = 0;
  uint8_t invuln_stun = 0;
  uint8_t invuln_blink = 0;
  uint8_t kills_easy = 0;
  uint8_t kills_hard = 0;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("frame", r.frame...);
    v.value("invuln_stun", r.invuln_stun...);
    v.value("invuln_blink", r.invuln_blink...);
    v.value("kills_easy", r.kills_easy...);
    v.value("kills_hard", r.kills_hard...);
  }
  friend bool operator==(const TimerFacts&, const TimerFacts&) = default;
};

struct InputFacts {
  uint8_t p1_pressed = 0;
  uint8_t p2_pressed = 0;
  uint8_t p1_held = 0;
  uint8_t p2_held = 0;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("p1_pressed", r.p1_pressed...);
    v.value("p2_pressed", r.p2_pressed...);
    v.value("p1_held", r.p1_held...);
    v.value("p2_held", r.p2_held...);
  }
  friend bool operator==(const InputFacts&, const InputFacts&) = default;
};

// Sizes both the enemy and the projectile arrays, so each JSON list always has exactly six
// objects.
inline constexpr size_t SLOTS = 6;

struct GameFacts {
  TovanFacts tovan;
  SpellFacts spells;
  ItemFacts items;
  WorldFacts world;
  ModeFacts mode;
  // The {} value-initializes all six elements, so slots the reader leaves untouched stay all zero
  // and compare equal.
  std::array<EnemyFacts, SLOTS> enemies{};
  std::array<ProjectileFacts, SLOTS> projectiles{};
  uint8_t projectile_flag = 0;
  TimerFacts timers;
  uint8_t rng = 0;
  InputFacts input;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    // record hands the visitor a nested struct, which the visitor is expected to descend by
    // calling that type's own visit.
    v.record("tovan", r.tovan...);
    v.record("spells", r.spells...);
    v.record("items", r.items...);
    v.record("world", r.world...);
    v.record("mode", r.mode...);
    // records passes the whole std::array from each record, leaving it to the visitor to step
    // through the six elements and visit each one.
    v.records("enemies", r.enemies...);
    v.records("projectiles", r.projectiles...);
    // projectile_flag and rng are lone bytes at the top level, so they go through value and sit as
    // plain keys between the nested objects.
    v.value("projectile_flag", r.projectile_flag...);
    v.record("timers", r.timers...);
    v.value("rng", r.rng...);
    v.record("input", r.input...);
  }

  // Pretty-printed JSON: two spaces a level, one key per line, keys in field order.
  std::string to_json_pretty() const;
  // Equality descends into every part and compares both arrays element by element, so one
  // differing byte anywhere makes two GameFacts unequal.
  friend bool operator==(const GameFacts&, const GameFacts&) = default;
};

// The facts of a RAM image: the live machine's (Game::facts) or a snapshot's.
GameFacts facts(const ram::Ram& ram);

}  // namespace qn_core::facts
