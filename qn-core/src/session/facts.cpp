/*
 * Builds a GameFacts snapshot from single work-RAM bytes at the ram_map addresses, and can write
 * that snapshot as pretty JSON. JsonVisitor hands each record to the record's own static visit,
 * which calls back value, record or records once per field. Nested records and arrays come back
 * through write, so each record becomes one JSON object. A field list only has to name its fields;
 * the writer follows from the types.
 */
#include "qn_core/session/facts.hpp"

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_util/json.hpp"

namespace qn_core::facts {

namespace {

using namespace routines::ram_map;

// Writes a record through its field list.
struct JsonVisitor {
  qn_util::json::Writer& w;

  // The non-template overload is preferred for a bool argument, so flags print as true/false and
  // not through uint_value.
  void value(const char* key, bool b) {
    w.key(key);
    w.bool_value(b);
  }
  template <class T>
  void value(const char* key, T v) {
    w.key(key);
    w.uint_value(v);
  }
  template <class R>
  void record(const char* key, const R& r) {
    w.key(key);
    write(r);
  }
  template <class R, size_t N>
  void records(const char* key, const std::array<R, N>& list) {
    w.key(key);
    w.begin_array();
    for (const R& r : list) write(r);
    w.end_array();
  }
  template <class R>
  void write(const R& r) {
    w.begin_object();
    // visit is given the visitor and calls back into it per field, so nested records recurse
    // through write.
    R::visit(*this, r);
    w.end_object();
  }
};

}  // namespace

GameFacts facts(const ram::Ram& ram) {
  // at reads a byte by its CPU address. flag takes the k-th byte after first, and any nonzero byte
  // counts as set.
  const auto at = [&](uint16_t addr) { return ram.bytes[addr]; };
  const auto flag = [&](uint16_t first, unsigned k) { return ram.bytes[first + k] != 0; };
  GameFacts f;
  // Experience joins two bytes with HI on top: HI 0x01 and LO 0x2C give 300.
  f.tovan = {at(HERO_X),
             at(HERO_Y),
             at(HERO_X_PAGE),
             at(HERO_X_SPEED),
             at(HERO_Y_SPEED),
             at(HERO_FACING),
             at(HP),
             at(MP),
             static_cast<uint16_t>(at(EXPERIENCE_HI) << 8 | at(EXPERIENCE_LO)),
             at(ATTACK_LEVEL),
             at(MAGIC_LEVEL),
             at(LIFE_LEVEL),
             at(LIVES),
             at(KEYS)};
  // SPELLS and ITEMS are each read as eight consecutive bytes, one flag per byte.
  f.spells = {flag(SPELLS, 0), flag(SPELLS, 1), flag(SPELLS, 2), flag(SPELLS, 3),
              flag(SPELLS, 4), flag(SPELLS, 5), flag(SPELLS, 6), flag(SPELLS, 7)};
  f.items = {flag(ITEMS, 0), flag(ITEMS, 1), flag(ITEMS, 2), flag(ITEMS, 3),
             flag(ITEMS, 4), flag(ITEMS, 5), flag(ITEMS, 6), flag(ITEMS, 7)};
  f.world = {at(REGION), at(WORLD), at(SCENE), at(LOCATION), at(ENCOUNTER_TYPE), at(CRYSTALS)};
  f.mode = {at(GAME_MODE), at(MODE_STATE), at(FACTS_MENU)};
  // The enemy and projectile fields are parallel tables: entry k of each field sits at that
  // field's base + k, so enemy 2's X is at ENEMY_X + 2.
  for (uint8_t k = 0; k < SLOTS; ++k) {
    const auto e = [&](uint16_t base) { return at(static_cast<uint16_t>(base + k)); };
    f.enemies[k] = {k,           e(ENEMY_TYPE),    e(ENEMY_SLOT_STATE), e(ENEMY_X), e(ENEMY_Y),
                    e(ENEMY_X_PAGE), e(ENEMY_FACING), e(ENEMY_X_SPEED),  e(ENEMY_HP), e(ENEMY_STUN)};
    f.projectiles[k] = {k, e(PROJ_STATE), e(PROJ_X), e(PROJ_Y), e(PROJ_X_PAGE), e(PROJ_FACING), e(PROJ_SPEED)};
  }
  f.projectile_flag = at(PROJ_SHAPE);
  f.timers = {at(FRAME_COUNTER), at(TIMER_DIVIDER), at(INVULNERABLE), at(KILLS_EASY), at(KILLS_HARD)};
  f.rng = at(ENEMY_CHANCE);
  f.input = {at(PAD1_PRESSED), at(PAD2_PRESSED), at(PAD1_HELD), at(PAD2_HELD)};
  return f;
}

std::string GameFacts::to_json_pretty() const {
  qn_util::json::Writer w(true);
  JsonVisitor{w}.write(*this);
  // Numbers and flags only: nothing here can be refused.
  if (!w.ok()) qn_util::fatal("GameFacts serializes");
  return w.take();
}

}  // namespace qn_core::facts

namespace qn_core::game {

// The same snapshot, taken from this game's live RAM.
facts::GameFacts Game::facts() const { return facts::facts(ram); }

}  // namespace qn_core::game
