#pragma once
// Local co-op: the second hero's state kept beside the game's own hero.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "qn_core/machine/ram.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_util/result.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::coop {

// RAM bytes of the hero's state, in the order of `CoopState::p2_ram`.
inline constexpr std::array<uint16_t, 46> SWAP_ADDRS = {
    routines::ram_map::HERO_VSTATE, routines::ram_map::HERO_PLACE_CLEARED, routines::ram_map::HERO_KEPT_A, routines::ram_map::HERO_POSE_INDEX, routines::ram_map::HERO_Y_HI,
    routines::ram_map::HERO_Y, routines::ram_map::HERO_X_PAGE, routines::ram_map::HERO_X, routines::ram_map::PROBE_STEP, routines::ram_map::HERO_X_SPEED,
    routines::ram_map::HERO_STATE, routines::ram_map::HERO_FACING, routines::ram_map::HERO_FLAGS, routines::ram_map::HERO_CODE, routines::ram_map::HERO_CONDITION,
    routines::ram_map::HERO_INPUT, routines::ram_map::HERO_SCREEN_X, routines::ram_map::OBJ_X_FRACTION, routines::ram_map::OBJ_Y_FRACTION,
    routines::ram_map::ACTION_TIMER, routines::ram_map::HERO_KEPT_B, routines::ram_map::AIRBORNE, routines::ram_map::SWORD_X, routines::ram_map::SWORD_Y,
    routines::ram_map::DEATH_REQUEST, routines::ram_map::HERO_KEPT_C, routines::ram_map::CROUCH_TIMER, routines::ram_map::ITEM_GET, routines::ram_map::HERO_KEPT_D,
    routines::ram_map::SCREEN_TIMER, routines::ram_map::BLOCK_TIMER, routines::ram_map::PLACE_TIMER, routines::ram_map::HERO_AUX_TIMER,
    routines::ram_map::HIT_TIMER, routines::ram_map::INVULNERABLE, routines::ram_map::HERO_Y_SPEED, routines::ram_map::HERO_KEPT_E, routines::ram_map::HERO_KEPT_F,
    routines::ram_map::ELEVATOR_CONTROL, routines::ram_map::HIGH_HAZARD, routines::ram_map::HERO_KEPT_G, routines::ram_map::ELEVATOR_RIDE,
    routines::ram_map::DOOR_PUSH, routines::ram_map::HAZARD_COUNT, routines::ram_map::HP, routines::ram_map::HOUSE,
};

// Index of a RAM address in SWAP_ADDRS. Only a programming error asks for another address,
// which would index past the second hero's bytes: the program stops.
constexpr size_t idx(uint16_t addr) {
  for (size_t i = 0; i < SWAP_ADDRS.size(); ++i)
    if (SWAP_ADDRS[i] == addr) return i;
  qn_util::fatal("address not in SWAP_ADDRS");
}

struct CoopState {
  bool coop_on = false;
  bool p2_active = false;
  bool in_p2_update = false;
  bool in_p2_draw = false;
  std::array<uint8_t, SWAP_ADDRS.size()> p2_ram{};
  std::array<uint8_t, 6> slot_hits{};
  uint16_t respawn_frames = 0;
  uint16_t respawn_delay = 60;
  uint8_t spawn_offset = 32;
  uint8_t palette_xor = 1;
  bool lift_sprite_limit = true;
  bool block_up = true;
  bool p2_interacts = true;
  uint8_t saved_hp = 0;
  std::optional<bool> saved_sprite_limit;
  uint32_t p2_deaths = 0;
  uint64_t p2_cycles_frame = 0;
  uint64_t p2_cycles_total = 0;
  uint64_t p2_updates = 0;
  uint64_t p2_draws = 0;
  uint64_t draws_in_update = 0;
  uint64_t p2_interactions = 0;

  // In the order of the save-state image's co-op section.
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("coop_on", r.coop_on...);
    v.value("spawn_offset", r.spawn_offset...);
    v.value("palette_xor", r.palette_xor...);
    v.value("lift_sprite_limit", r.lift_sprite_limit...);
    v.value("respawn_delay", r.respawn_delay...);
    v.value("block_up", r.block_up...);
    v.value("p2_interacts", r.p2_interacts...);
    v.value("p2_active", r.p2_active...);
    v.bytes("p2_ram", r.p2_ram...);
    v.value("in_p2_update", r.in_p2_update...);
    v.value("in_p2_draw", r.in_p2_draw...);
    v.bytes("slot_hits", r.slot_hits...);
    v.value("saved_hp", r.saved_hp...);
    v.value("respawn_frames", r.respawn_frames...);
    v.value("p2_deaths", r.p2_deaths...);
    v.value("p2_cycles_frame", r.p2_cycles_frame...);
    v.value("p2_cycles_total", r.p2_cycles_total...);
    v.value("p2_updates", r.p2_updates...);
    v.value("p2_draws", r.p2_draws...);
    v.value("draws_in_update", r.draws_in_update...);
    v.value("p2_interactions", r.p2_interactions...);
    v.tristate("saved_sprite_limit", "saved sprite limit", r.saved_sprite_limit...);
  }

  // The second hero's value of a SWAP_ADDRS cell.
  uint8_t p2(uint16_t addr) const { return p2_ram[idx(addr)]; }
  uint8_t& p2(uint16_t addr) { return p2_ram[idx(addr)]; }

  // Takes a present second hero out of play, keeping its HP when it was alive.
  void clear_second_hero() {
    if (p2_active && respawn_frames == 0) saved_hp = p2(routines::ram_map::HP);
    p2_active = false;
    in_p2_update = false;
    in_p2_draw = false;
    slot_hits = {};
    respawn_frames = 0;
  }

  friend bool operator==(const CoopState&, const CoopState&) = default;
};

// The second hero as the headless runner reports it.
struct CoopStatus {
  bool active = false;
  bool p2_alive = false;
  uint8_t p2_hp = 0;
  uint8_t hp_max = 0;
  uint16_t respawn_frames = 0;
  uint32_t p2_deaths = 0;
  uint8_t p2_page = 0;
  uint8_t p2_x = 0;
  uint8_t p2_y = 0;
  uint8_t p2_screen_x = 0;
  friend bool operator==(const CoopStatus&, const CoopStatus&) = default;
};

// Pretty-printed JSON, keys in field order.
std::string to_json(const CoopStatus& status);

// FNV-1a 64 of the state's netplay-relevant bytes: the switch and flags, the second hero's
// bytes, who touched which enemy, and the options. The counters and the remembered sprite
// limit are left out.
uint64_t hash(const CoopState& state);

// Writes the second hero's 8 sprites (4 bytes each, Y first) into its own OAM-buffer slots:
// sprites 0-5 to slots 56-61 ($02E0), sprites 6-7 to slots 18-19 ($0248). Each attribute byte
// is XORed with `palette_xor`, except on sprites hidden at Y $F8.
void relocate_p2_oam(ram::Ram& ram, std::span<const uint8_t, 32> sprites, uint8_t palette_xor);

// After every frame: the second hero leaves play once the game is out of the side view.
void end_of_frame(game::Game& game);

}  // namespace qn_core::coop
