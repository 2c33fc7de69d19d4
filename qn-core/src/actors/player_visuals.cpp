// The heroes as the HD renderer, the camera and the actor report see them.

#include "qn_core/actors/player_visuals.hpp"

#include "qn_core/coop/coop.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::actors::player_visuals {

namespace {

using namespace routines::ram_map;

// Placing a crystal in its statue.
constexpr uint8_t CRYSTAL_POSE = 3;
// The great palace world allows the victory clip, and worlds from the first palace world upward
// allow crystal placing.
constexpr uint8_t GREAT_PALACE_WORLD = 5;
constexpr uint8_t FIRST_PALACE_WORLD = 3;

// Index of the first OAM entry of each hero's sprites.
constexpr uint8_t FIRST_HERO_OAM = 2;
constexpr uint8_t SECOND_HERO_OAM = 56;
// Six body sprites, then two for the shield and sword; holding up an item hides those two.
constexpr uint64_t FIRST_HERO_BODY = uint64_t{0x3F} << 2;
// Bits 8 and 9, right after the first hero's body bits 2..7.
constexpr uint64_t FIRST_HERO_EXTRA = uint64_t{0x3} << 8;
constexpr uint64_t SECOND_HERO_BODY = uint64_t{0x3F} << 56;
// The second hero's body uses bits 56..61, but its shield and sword sit at bits 18 and 19.
constexpr uint64_t SECOND_HERO_EXTRA = uint64_t{0x3} << 18;

// Direction 2 is left, 4 down and 8 up; any other value, zero included, faces right.
std::string_view overworld_clip(uint8_t direction, bool moving) {
  switch (direction) {
    case 2: return moving ? "overworld_walk_left" : "overworld_idle_left";
    case 4: return moving ? "overworld_walk_down" : "overworld_idle_down";
    case 8: return moving ? "overworld_walk_up" : "overworld_idle_up";
    default: return moving ? "overworld_walk_right" : "overworld_idle_right";
  }
}

// Only the first hero casts spells, wins and places crystals: the second never gets these.
std::string_view first_hero_clip(const ram::Ram& ram, std::string_view clip) {
  // A spell overrides only "idle" or "walk". It needs flash bits 0..5 nonzero, a nonzero flash
  // kind and bit 7 of the hit-spell flags.
  if ((clip == "idle" || clip == "walk") && (ram[SPELL_FLASH] & 0x3F) != 0 && ram[SPELL_FLASH_KIND] != 0 &&
      (ram[HIT_SPELL_FLAGS] & 0x80))
    return "cast_spell";
  const uint8_t world = ram[WORLD];
  // Victory shows only while the mode state is 3 or 4.
  if (world == GREAT_PALACE_WORLD && (ram[MODE_STATE] == 3 || ram[MODE_STATE] == 4)) return "victory";
  if (world >= FIRST_PALACE_WORLD && ram[CRYSTAL_PLACED] != 0 && ram[CRYSTAL_SET] != 0 && ram[HERO_STATE] == CRYSTAL_POSE)
    return "crystal_place";
  return clip;
}

PlayerVisual side_view_hero(const HeroReader& read, uint8_t id) {
  PlayerVisual v;
  v.character = id == 0 ? "tovan" : "tovan_red";
  v.clip = action(read);
  // Screen position offset by 16 across and 32 down from the hero's RAM coordinates; facing 2
  // mirrors the sprite.
  v.position = {static_cast<float>(read(HERO_SCREEN_X) + 16), static_cast<float>(read(HERO_Y) + 32)};
  v.flip = read(HERO_FACING) == 2;
  // While an item is held up, the mask leaves out the shield and sword bits.
  const bool extra = read(ITEM_GET) == 0;
  v.oam_mask = id == 0 ? FIRST_HERO_BODY | (extra ? FIRST_HERO_EXTRA : 0)
                       : SECOND_HERO_BODY | (extra ? SECOND_HERO_EXTRA : 0);
  v.id = id;
  v.first_oam = id == 0 ? FIRST_HERO_OAM : SECOND_HERO_OAM;
  return v;
}

}  // namespace

// First match wins, in the order death, fairy, hurt, item, attack states, airborne, crouch, walk,
// idle. So a hurt hero in mid-air reads "hurt", not "fall".
std::string_view action(const HeroReader& read) {
  if (read(DEATH_REQUEST)) return "death";
  if (read(HERO_VSTATE)) return "fairy_fly";
  if (read(HIT_TIMER)) return "hurt";
  if (read(ITEM_GET)) return "item_get";
  const uint8_t state = read(HERO_STATE);
  switch (state) {
    case 4: return "attack_windup";
    case 5: return read(AIRBORNE) ? "jump_attack" : "attack";
    case 7: return "crouch_attack";
    case 8: return "up_thrust_hold";
    case 9: return "down_thrust_hold";
    default: break;
  }
  if (read(AIRBORNE)) {
    const auto vy = static_cast<int8_t>(read(HERO_Y_SPEED));
    // Y speed is read as signed: 0xFE (-2) is rising, zero is the apex, and positive values fall.
    return vy < 0 ? "jump_rise" : vy == 0 ? "jump_apex" : "fall";
  }
  if (read(CROUCH_TIMER) || state == 6) return "crouch_idle";
  if (read(HERO_X_SPEED)) return "walk";
  return "idle";
}

}  // namespace qn_core::actors::player_visuals

namespace qn_core::game {

// Overworld fills only entry 0, and side view fills one or two entries. Any other mode leaves both
// entries empty.
actors::player_visuals::PlayerVisuals Game::player_visuals() const {
  using namespace actors::player_visuals;
  PlayerVisuals out;
  const uint8_t mode = ram[routines::ram_map::GAME_MODE];
  if (mode == routines::ram_map::MODE_OVERWORLD) {
    PlayerVisual v;
    v.character = "tovan";
    v.clip = overworld_clip(ram[OW_WAY], ram[OW_SCROLL_STEP] != 0);
    // The vertical position comes from the first byte of the OAM buffer, the Y of sprite 0, plus
    // 17.
    v.position = {static_cast<float>(ram[routines::ram_map::OW_HERO_SPRITE_X] + 4), static_cast<float>(ram[OAM_BUFFER] + 17)};
    v.oam_mask = 0x3;
    out[0] = v;
  } else if (mode == routines::ram_map::MODE_SIDE_VIEW) {
    out[0] = side_view_hero([this](uint16_t a) { return ram.bytes[a]; }, 0);
    // The spell, victory and crystal overrides are applied to the first hero only.
    out[0]->clip = first_hero_clip(ram, out[0]->clip);
    if (coop->coop_on && coop->p2_active) out[1] = side_view_hero([this](uint16_t a) { return coop->p2(a); }, 1);
  }
  return out;
}

}  // namespace qn_core::game
