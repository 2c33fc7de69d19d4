// The co-op state's netplay hash, its status report, the second hero's sprite slots, the
// co-op switch and the second pad.

#include "qn_core/coop/coop.hpp"

#include "qn_core/coop/second_hero.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_util/fnv1a.hpp"
#include "qn_util/json.hpp"

namespace qn_core::coop {

std::string to_json(const CoopStatus& s) {
  qn_util::json::Writer w(true);
  w.begin_object();
  w.key("active");
  w.bool_value(s.active);
  w.key("p2_alive");
  w.bool_value(s.p2_alive);
  w.key("p2_hp");
  w.uint_value(s.p2_hp);
  w.key("hp_max");
  w.uint_value(s.hp_max);
  w.key("respawn_frames");
  w.uint_value(s.respawn_frames);
  w.key("p2_deaths");
  w.uint_value(s.p2_deaths);
  w.key("p2_page");
  w.uint_value(s.p2_page);
  w.key("p2_x");
  w.uint_value(s.p2_x);
  w.key("p2_y");
  w.uint_value(s.p2_y);
  w.key("p2_screen_x");
  w.uint_value(s.p2_screen_x);
  w.end_object();
  return w.take();
}

// Folds every listed field into one FNV-1a value byte by byte, with wider counters fed
// little-endian at fixed widths so the result does not depend on host byte order. The cycle,
// update and draw counters and saved_sprite_limit are not fed in, so they never change the hash.
uint64_t hash(const CoopState& s) {
  uint64_t h = qn_util::kFnv1aOffset;
  const auto byte = [&h](uint8_t b) {
    h ^= b;
    h *= qn_util::kFnv1aPrime;
  };
  // Feeds the low `bytes` bytes of v, lowest first: v = 0x1234 with 2 bytes feeds 0x34, then 0x12.
  const auto le = [&byte](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  };
  byte(s.coop_on);
  byte(s.p2_active);
  byte(s.in_p2_update);
  byte(s.in_p2_draw);
  for (uint8_t b : s.p2_ram) byte(b);
  for (uint8_t b : s.slot_hits) byte(b);
  byte(s.saved_hp);
  le(s.respawn_frames, 2);
  le(s.p2_deaths, 4);
  byte(s.spawn_offset);
  byte(s.palette_xor);
  byte(s.lift_sprite_limit);
  le(s.respawn_delay, 2);
  byte(s.block_up);
  byte(s.p2_interacts);
  return h;
}

// Entry i of the eight 4-byte entries goes to slot 56+i for i below 6, else 18+(i-6); entry 7
// lands at OAM_BUFFER + 76. An entry whose Y byte is 0xF8 keeps its attribute byte unchanged.
void relocate_p2_oam(ram::Ram& ram, std::span<const uint8_t, 32> sprites, uint8_t palette_xor) {
  for (size_t i = 0; i < 8; ++i) {
    // Slots 56-61, then 18-19: sprite slots the game leaves free in side view.
    const size_t slot = i < 6 ? 56 + i : 18 + (i - 6);
    const size_t to = routines::ram_map::OAM_BUFFER + 4 * slot;
    const uint8_t* s = sprites.data() + 4 * i;
    ram[to] = s[0];
    ram[to + 1] = s[1];
    ram[to + 2] = static_cast<uint8_t>(s[2] ^ (s[0] == 0xF8 ? 0 : palette_xor));
    ram[to + 3] = s[3];
  }
}

// Leaving side view drops the second hero while co-op itself stays on.
void end_of_frame(game::Game& game) {
  CoopState& coop = *game.coop;
  if (coop.coop_on && coop.p2_active && game.ram[routines::ram_map::GAME_MODE] != routines::ram_map::MODE_SIDE_VIEW)
    coop.clear_second_hero();
}

}  // namespace qn_core::coop

namespace qn_core::game {

void Game::step2(uint8_t p1, uint8_t p2) {
  // Co-op gives the second hero no way to press A and Up together.
  pad2 = (coop->coop_on && p2 == 0x11) ? 0x01 : p2;
  step(p1);
}

uint64_t Game::coop_hash() const { return coop::hash(*coop); }


void Game::set_coop(bool on) {
  auto& limit = ppu_bind.ppu.no_sprite_limit;
  // register_traps returns early once its traps are in, so repeated calls are harmless. The sprite
  // limit is saved only on an off-to-on change, so a second set_coop(true) cannot overwrite the
  // saved value with true.
  if (on) {
    coop::register_traps(*this);
    if (!coop->coop_on && coop->lift_sprite_limit) {
      coop->saved_sprite_limit = limit;
      limit = true;
    }
  } else if (coop->coop_on) {
    if (coop->saved_sprite_limit) limit = *coop->saved_sprite_limit;
    coop->saved_sprite_limit.reset();
    coop->clear_second_hero();
  }
  // Set last, so the checks above see the previous value.
  coop->coop_on = on;
}

std::optional<coop::CoopStatus> Game::coop_status() const {
  // The report exists only while co-op is on; with no second hero placed its HP falls back to
  // saved_hp.
  if (!coop->coop_on) return std::nullopt;
  coop::CoopStatus s;
  s.active = coop->p2_active;
  s.p2_alive = coop->p2_active && coop->respawn_frames == 0;
  s.p2_hp = coop->p2_active ? coop->p2(routines::ram_map::HP) : coop->saved_hp;
  // Computed in int and truncated to a byte: 4 containers give 4*32-1 = 127.
  s.hp_max = static_cast<uint8_t>(ram[routines::ram_map::HEART_CONTAINERS] * 32 - 1);
  s.respawn_frames = coop->respawn_frames;
  s.p2_deaths = coop->p2_deaths;
  s.p2_page = coop->p2(routines::ram_map::HERO_X_PAGE);
  s.p2_x = coop->p2(routines::ram_map::HERO_X);
  s.p2_y = coop->p2(routines::ram_map::HERO_Y);
  s.p2_screen_x = coop->p2(routines::ram_map::HERO_SCREEN_X);
  return s;
}

}  // namespace qn_core::game
