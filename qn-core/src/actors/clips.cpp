/*
 * Picks an animation clip name, with an optional fallback clip, for one enemy slot from that
 * slot's RAM bytes. `clip` applies the generic rules through a `RamReader`: dying, then stun, then
 * a per-class attack or fixed clip, then vertical and horizontal speed. `clip_for` first handles
 * the perching, landing, thrusting, surfacing and throwing cases for specific group and type
 * pairs, using the current and previous RAM images. It then defers to `clip`, sometimes through a
 * reader that hides the attack byte. `cycle_restart` reports, for a few group and type pairs,
 * whether the clip should start over this frame, from an edge in the attack byte or timer.
 */
#include "qn_core/actors/clips.hpp"

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::actor_visual {

namespace {

using namespace routines::ram_map;
using ram::cell_index;
using enum ActorClass;

// Cartridge RAM: per enemy type; bit 7 keeps a townsperson from walking.
constexpr uint16_t TYPE_FLAGS = 0x6DF9;
// Slot-state value for a dying enemy. It is tested first, so death wins over stun, attack and
// movement.
constexpr uint8_t SLOT_DYING = 2;

// Linear membership test; an empty list gives false.
bool one_of(std::string_view group, std::initializer_list<std::string_view> groups) {
  for (std::string_view g : groups)
    if (g == group) return true;
  return false;
}
bool one_of(uint8_t type, std::initializer_list<uint8_t> types) {
  for (uint8_t t : types)
    if (t == type) return true;
  return false;
}

}  // namespace

// Classes that `break` fall through to the movement rules. Only the NPC idle case returns a
// fallback clip ("walk").
ClipChoice clip(ActorClass actor_class, uint8_t type, uint8_t slot, const RamReader& read, const game::Game& game) {
  // Reads the slot's cell at `base + slot`; the cast wraps the sum to 16 bits.
  const auto at = [&](uint16_t base) { return read(static_cast<uint16_t>(base + slot)); };
  if (at(ENEMY_SLOT_STATE) == SLOT_DYING) return {"death", {}};
  if (at(ENEMY_STUN) != 0) return {"hurt", {}};
  const uint8_t atk = at(ENEMY_ATTACK);
  switch (actor_class) {
    case Npc: {
      const uint8_t code = at(ENEMY_CODE);
      // The type flag index is masked to 13 bits, so type 3 reads prg_ram[0x6DFC & 0x1FFF] =
      // prg_ram[0x0DFC]. A walking NPC needs code 0 or 32..63, a clear bit 7, talk bits 0..6 all
      // zero and a nonzero X speed.
      const bool walks = (code == 0 || (code >= 32 && code <= 63)) && !(game.prg_ram[(TYPE_FLAGS + type) & 0x1FFF] & 0x80) &&
                         (at(ENEMY_TALK) & 0x7F) == 0 && at(ENEMY_X_SPEED) != 0;
      if (walks) return {"walk", {}};
      return {"idle", "walk"};
    }
    case Thrower:
      if (atk) return {"throw", {}};
      break;
    case Swordsman:
    case Boss:
      if (atk) return {"attack", {}};
      break;
    case Caster:
      if (atk) return {"cast", {}};
      break;
    // Flyers show "fly" whatever their attack byte or speed.
    case Flyer:
      return {"fly", {}};
    case Object:
    case Hidden:
      return {"idle", {}};
    case Walker:
    case Jumper:
      break;
  }
  // Y speed is tested before X speed, so an enemy moving both ways reads as "jump".
  if (at(ENEMY_Y_SPEED)) return {"jump", {}};
  if (at(ENEMY_X_SPEED)) return {"walk", {}};
  return {"idle", {}};
}

ClipChoice clip_for(std::string_view group, uint8_t type, ActorClass actor_class, RamImage ram, RamImage prev,
                    const game::Game& game, uint8_t slot) {
  const auto now = [&](uint16_t base) { return ram[cell_index(base + slot)]; };
  const auto before = [&](uint16_t base) { return prev[cell_index(base + slot)]; };
  // Unlike `now`, this reader takes absolute addresses, as `clip` expects.
  const RamReader live = [&](uint16_t addr) { return ram[cell_index(addr)]; };
  if (now(ENEMY_SLOT_STATE) == SLOT_DYING) return {"death", {}};
  if (now(ENEMY_STUN) != 0) return {"hurt", {}};
  const uint8_t atk = now(ENEMY_ATTACK);

  // Flyers that perch, and those of them that also land.
  const bool perches = (one_of(group, {"b1", "b2", "b5"}) && type == 7) || (group == "b3" && one_of(type, {3, 10}));
  const bool lands = (group == "b3" && type == 7) || (one_of(group, {"b1", "b2", "b5"}) && type == 10);
  if (lands && now(ENEMY_CODE) != 0) return {"land", "fly"};
  // An attacking perched or landing flyer shows "fly" rather than "perch".
  if (perches || lands) return atk ? ClipChoice{"fly", {}} : ClipChoice{"perch", "fly"};

  // Swordsmen whose attack byte tells the height of the thrust; it lingers one frame in `prev`.
  const bool by_height = (one_of(group, {"b4", "b5"}) && one_of(type, {24, 25, 26})) || (group == "b4b" && one_of(type, {10, 24, 25, 26}));
  if (by_height) {
    // When the attack byte has just cleared, the previous frame's value still picks the thrust
    // height. A zero or unrecognised value, such as 5, falls through to `clip`. There the hidden
    // attack byte keeps a Swordsman from choosing "attack".
    const uint8_t v = atk ? atk : before(ENEMY_ATTACK);
    if (v == 1 || v == 2) return {"attack_high", "attack"};
    if (v == 3 || v == 4) return {"attack_low", "attack"};
    const RamReader unarmed = [&](uint16_t addr) { return addr == ENEMY_ATTACK + slot ? uint8_t{0} : ram[cell_index(addr)]; };
    return clip(actor_class, type, slot, unarmed, game);
  }
  // Surfacing needs the timer nonzero in both frames, so the first frame of the timer does not
  // count.
  if (group == "b2" && type == 24 && now(ENEMY_TIMER) && before(ENEMY_TIMER))
    return atk ? ClipChoice{"surface_throw", "throw"} : ClipChoice{"surface", "idle"};
  if (group == "b4b" && type == 30 && now(ENEMY_TIMER)) return {"throw", {}};
  return clip(actor_class, type, slot, live, game);
}

// Groups b1 types 23/24 and b2 type 29 restart on the frame the attack byte becomes 1. Type 30 in
// b4/b4b restarts when the timer rises from below 2: 0→1 or 1→5 restarts, 2→3 does not. Every
// other pair returns false.
bool cycle_restart(std::string_view group, uint8_t type, RamImage ram, RamImage prev, uint8_t slot) {
  const auto now = [&](uint16_t base) { return ram[cell_index(base + slot)]; };
  const auto before = [&](uint16_t base) { return prev[cell_index(base + slot)]; };
  if ((group == "b1" && one_of(type, {23, 24})) || (group == "b2" && type == 29))
    return now(ENEMY_ATTACK) == 1 && before(ENEMY_ATTACK) != 1;
  if (one_of(group, {"b4", "b4b"}) && type == 30)
    return before(ENEMY_TIMER) < now(ENEMY_TIMER) && before(ENEMY_TIMER) < 2;
  return false;
}

}  // namespace qn_core::actor_visual
