// The side view's hit boxes and probe points, read the way the game's collision code builds
// them: the same RAM cells, the same fixed-bank tables under the current mapping.

#include "qn_core/actors/collision_debug.hpp"

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::game {

namespace {

using namespace routines::ram_map;
using collision_debug::CollisionBox;
using collision_debug::Geometry;

// Fixed-bank tables of the collision code.
constexpr uint16_t ENEMY_BOXES = 0xE8FA;   // per box index: dx, w0, dy, h0
constexpr uint16_t BODY_BOX_Y = 0xE971;    // by pose: the box around the body (kind 0)
constexpr uint16_t BODY_BOX_H = 0xE973;
constexpr uint16_t SWORD_BOX_X = 0xE99C;   // right of the hero, left of him
constexpr uint16_t SWORD_BOX_Y = 0xE99E;   // by stance
constexpr uint16_t SWORD_BOX_H = 0xE9A0;
constexpr uint16_t SWORD_WIDTH = 0xE9B5;
constexpr uint16_t SHIELD_BOX_X = 0xE9D4;  // by facing: the box at the hero's front (kind 1)
constexpr uint16_t SHIELD_BOX_Y = 0xE9D6;  // by pose
constexpr uint16_t PROBE_X = 0xEAA0;
constexpr uint16_t PROBE_Y = 0xEAC0;
constexpr uint16_t PROBE_FOOT_X = 0xEABD;  // the seventh point's own entries
constexpr uint16_t PROBE_FOOT_Y = 0xEADD;
// Cartridge RAM: per enemy type, its box index in the low six bits.
constexpr uint16_t TYPE_BOX = 0x6E1D;

constexpr uint8_t KIND_BODY = 0;
constexpr uint8_t KIND_SHIELD = 1;
constexpr uint8_t KIND_SWORD = 2;
constexpr uint8_t KIND_ENEMY = 3;
constexpr uint8_t NO_SWORD_Y = 0xF8;  // and above

struct Hero {
  uint8_t px, py, pose, facing, action, sword_x, sword_y, probe_base, probe_step;
};

template <class Read>
Hero hero_from(Read read) {
  return {read(HERO_SCREEN_X), read(HERO_Y),  read(HERO_POSE_INDEX), read(HERO_FACING), read(HERO_STATE),
          read(SWORD_X),       read(SWORD_Y), read(HERO_VSTATE),      read(PROBE_STEP)};
}

}  // namespace

std::optional<CollisionBox> Game::enemy_box_at(std::span<const uint8_t, ram::RAM_SIZE> image, uint8_t slot,
                                               int32_t x) const {
  if (slot >= 6 || image[ENEMY_SLOT_STATE + slot] == 0 || prg_rom.empty() || x < 0 || x > 255) return std::nullopt;
  const auto rom = [&](unsigned addr) { return prg_rom[cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, static_cast<uint16_t>(addr), prg_rom.size())]; };
  const uint8_t type = image[ENEMY_TYPE + slot];
  const unsigned k = prg_ram[(TYPE_BOX + type) & 0x1FFF] & 0x3F;
  const uint8_t dx = rom(ENEMY_BOXES + 4 * k), w0 = rom(ENEMY_BOXES + 4 * k + 1);
  const uint8_t dy = rom(ENEMY_BOXES + 4 * k + 2), h0 = rom(ENEMY_BOXES + 4 * k + 3);
  const int32_t left = (x + dx) & 0xFF;
  const int32_t y_sum = image[ENEMY_Y + slot] + dy;
  const int32_t carry = y_sum > 255;
  // The game clips the box at the right screen edge, the carry of the y sum included.
  const int32_t w = left + carry + w0 > 255 ? 256 - left : w0 + 1;
  return CollisionBox{left, y_sum & 0xFF, w, h0 + 1, 0, KIND_ENEMY, slot};
}

collision_debug::Geometry Game::collision_geometry() const {
  Geometry out;
  collision_geometry_into(out);
  return out;
}

void Game::collision_geometry_into(collision_debug::Geometry& out) const {
  out.boxes.clear();
  out.points.clear();
  if (ram.bytes[GAME_MODE] != MODE_SIDE_VIEW || prg_rom.empty()) return;
  const auto rom = [&](unsigned addr) { return prg_rom[cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, static_cast<uint16_t>(addr), prg_rom.size())]; };
  const int32_t fix = enh->fixes.shield_hitbox_symmetry ? 1 : 0;

  const auto add_hero = [&](const Hero& h, uint8_t player) {
    // At the hero's front; the fix moves the facing-right box to mirror the left one.
    const int32_t shield_x = h.px + rom(SHIELD_BOX_X + static_cast<uint8_t>(h.facing - 1)) + 8 - (h.facing == 1 ? 2 * fix : 0);
    out.boxes.push_back({shield_x & 0xFF, (h.py + rom(SHIELD_BOX_Y + h.pose)) & 0xFF, 6, 13, player, KIND_SHIELD, 0});
    // Around the body, clipped at the right screen edge with the carry of its y sum.
    const int32_t body_x = (h.px + 9) & 0xFF;
    const int32_t body_y = h.py + rom(BODY_BOX_Y + h.pose);
    const int32_t carry = body_y > 255;
    const int32_t body_w = carry + body_x + 13 > 255 ? ((-10 - h.px) & 0xFF) + 1 : 14;
    out.boxes.push_back({body_x, body_y & 0xFF, body_w, rom(BODY_BOX_H + h.pose) + 1, player, KIND_BODY, 0});
    if (h.sword_y < NO_SWORD_Y) {
      const unsigned stance = (h.action & 0xFE) == 8 ? 1 : 0;
      const int32_t x = (h.sword_x + rom(SWORD_BOX_X + (h.sword_x < h.px ? 1 : 0))) & 0xFF;
      out.boxes.push_back({x, (h.sword_y + rom(SWORD_BOX_Y + stance)) & 0xFF, rom(SWORD_WIDTH) + 1,
                           rom(SWORD_BOX_H + stance) + 1, player, KIND_SWORD, 0});
    }
    // The terrain probe; the last index counts the base twice, as the game does.
    const uint8_t o = h.probe_base, half_step = h.probe_step / 2;
    const uint8_t indexes[] = {static_cast<uint8_t>(o + 4), static_cast<uint8_t>(o + 5), static_cast<uint8_t>(o + 6),
                               static_cast<uint8_t>(o + 7), static_cast<uint8_t>(o + half_step),
                               static_cast<uint8_t>(2 * o + half_step + 2)};
    for (const uint8_t i : indexes)
      out.points.push_back({rom(PROBE_X + i) + h.px, ((rom(PROBE_Y + i) + h.py) & 0xFF) + 32});
    out.points.push_back({rom(PROBE_FOOT_X) + h.px, ((rom(PROBE_FOOT_Y) + h.py) & 0xFF) + 32});
  };

  add_hero(hero_from([&](uint16_t a) { return ram.bytes[a]; }), 0);
  if (coop->coop_on && coop->p2_active) add_hero(hero_from([&](uint16_t a) { return coop->p2(a); }), 1);

  const int32_t hero_level_x = ram.bytes[HERO_X_PAGE] * 256 + ram.bytes[HERO_X];
  for (uint8_t s = 0; s < 6; ++s) {
    const int32_t x = ram.bytes[ENEMY_X_PAGE + s] * 256 + ram.bytes[ENEMY_X + s] + ram.bytes[HERO_SCREEN_X] - hero_level_x;
    if (const auto box = enemy_box_at(ram.bytes, s, x)) out.boxes.push_back(*box);
  }
}

}  // namespace qn_core::game
