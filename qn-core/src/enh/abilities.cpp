#include "qn_core/enh/abilities.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::abilities {

using game::Game;
namespace rm = routines::ram_map;

namespace {

constexpr uint8_t HERO_BANK = 0;
constexpr uint8_t FIXED_BANK = 7;
constexpr uint16_t FLUTE = 0x8558;
constexpr uint16_t RUN = 0x93BC;
constexpr uint16_t JUMP = 0x94C5;
constexpr uint16_t STAB = 0x959C;
constexpr uint16_t REFLECT = 0xE3B9;

// RAM cells beyond the shared map's.
// Cartridge RAM: the overworld location table (four 63-byte columns) and the projectile
// attributes by state byte.
constexpr uint16_t LOCATION_ROWS = 0x6A00;
constexpr uint16_t LOCATION_COLUMNS = 0x6A3F;
constexpr uint16_t LOCATION_KINDS = 0x6ABD;
constexpr uint16_t PROJECTILE_ATTRS = 0x6D17;
constexpr unsigned LOCATIONS = 62;  // 0-61 can be towns

// Bank-0 data: the jump's starting speeds and fractions, and the running speed limits.
constexpr size_t JUMP_SPEEDS = 0x1470;
constexpr size_t JUMP_FRACTIONS = 0x1474;
constexpr size_t RUN_LIMITS = 0x13B3;
constexpr uint8_t RUN_LIMIT_RIGHT = 0x18, RUN_LIMIT_LEFT = 0xE8;  // +24, -24
constexpr uint8_t DASH_LIMIT_RIGHT = 0x27, DASH_LIMIT_LEFT = 0xD9;  // +39, -39

// EnhState of this group.
constexpr uint32_t DOUBLE_JUMP_USED = 1;
constexpr size_t WARP_TOWNS_WEST = 8, WARP_TOWNS_EAST = 9, WARP_CURSOR = 10, WARP_PREV_MODE = 11;
constexpr size_t RESCUE_X_LOW = 12, RESCUE_X_PAGE = 13, RESCUE_Y = 14, RESCUE_STATE = 15;
constexpr uint8_t SPOT_STORED = 1, RESCUE_USED = 2;
constexpr uint16_t STAB_INTERVAL = 10;
constexpr uint16_t REGEN_FRAMES = 128;

constexpr uint8_t A = rm::BUTTON_A, B = rm::BUTTON_B, SELECT = rm::BUTTON_SELECT;

uint8_t& cart_ram(Game& g, uint16_t addr) { return g.prg_ram[(addr - 0x6000u) % game::PRG_RAM_SIZE]; }
uint8_t cart_ram(const Game& g, uint16_t addr) { return g.prg_ram[(addr - 0x6000u) % game::PRG_RAM_SIZE]; }
uint8_t prg(const Game& g, size_t offset) { return offset < g.prg_rom.size() ? g.prg_rom[offset] : 0; }

// Bank 0 at $8000 and the hook's own option on in the game's copy of the options.
bool acts(const Game& g, bool option) { return option && mapped_at_8000(g, HERO_BANK); }

bool is_town(const Game& g, unsigned location) {
  const unsigned kind = (cart_ram(g, static_cast<uint16_t>(LOCATION_KINDS + location)) >> 2) & 7;
  return kind == 1 || kind == 2;
}

// The visited-town mask of the region, or none outside the two regions with towns to warp to.
uint8_t* town_mask(Game& g, uint8_t region) {
  if (region == 0) return &g.enh_state->bytes[WARP_TOWNS_WEST];
  if (region == 2) return &g.enh_state->bytes[WARP_TOWNS_EAST];
  return nullptr;
}

uint8_t reduced(uint8_t b, unsigned pct) {
  if (b == 0) return 0;
  const unsigned v = (100 - std::min(pct, 100u)) * b;
  return v < 50 ? 1 : static_cast<uint8_t>((v + 50) / 100);
}

}  // namespace

void double_jump_hook(Game& g) {
  if (!acts(g, g.enh->abilities.double_jump)) {
    call_original(g, JUMP);
    return;
  }
  uint32_t& flags = g.enh_state->flags;
  if (g.ram[rm::AIRBORNE] != 0 && (g.ram[rm::PAD1_PRESSED] & A) && g.ram[rm::HIT_TIMER] == 0 && g.ram[rm::ELEVATOR_RIDE] == 0 &&
      g.ram[rm::HERO_VSTATE] == 0 && !(flags & DOUBLE_JUMP_USED)) {
    // The game's own jump start, its column chosen from the speed as the ground jump does.
    const unsigned k = (static_cast<uint8_t>(g.ram[rm::HERO_X_SPEED] - 19) < 218 ? 1 : 0) + (g.ram[rm::JUMP_COLUMN] == 0 ? 2 : 0);
    g.ram[rm::ACTION_TIMER] = 0;
    g.ram[rm::CROUCH_TIMER] = 0;
    g.ram[rm::HERO_Y_SPEED] = prg(g, JUMP_SPEEDS + k);
    g.ram[rm::OBJ_Y_FRACTION] = prg(g, JUMP_FRACTIONS + k);
    g.ram[rm::AIRBORNE] = 2;
    flags |= DOUBLE_JUMP_USED;
  }
  call_original(g, JUMP);
  if (g.ram[rm::AIRBORNE] == 0) flags &= ~DOUBLE_JUMP_USED;
}

void frenzy_hook(Game& g) {
  if (!acts(g, g.enh->abilities.stab_frenzy)) {
    call_original(g, STAB);
    return;
  }
  const uint8_t action = g.ram[rm::ACTION_TIMER];
  if (!(g.ram[rm::PAD1_PRESSED] & B) && (g.ram[rm::PAD1_HELD] & B) && g.ram[rm::HIT_TIMER] == 0 &&
      g.enh_state->stab_cooldown == 0 && (action == 0 || action >= 3)) {
    // A press of B made up for the routine, taken back after it.
    if (action >= 3) g.ram[rm::ACTION_TIMER] = 4;
    g.ram[rm::PAD1_PRESSED] |= B;
    g.enh_state->stab_cooldown = STAB_INTERVAL;
    call_original(g, STAB);
    g.ram[rm::PAD1_PRESSED] &= static_cast<uint8_t>(~B);
    return;
  }
  call_original(g, STAB);
}

void dash_hook(Game& g) {
  if (!acts(g, g.enh->abilities.dash_speed)) {
    call_original(g, RUN);
    return;
  }
  const auto before = static_cast<int8_t>(g.ram[rm::HERO_X_SPEED]);
  const bool dashing = (g.ram[rm::PAD1_HELD] & B) && g.ram[rm::ACTION_TIMER] == 0 && g.ram[rm::HIT_TIMER] == 0;
  auto& image = g.prg_rom;
  if (dashing && prg(g, RUN_LIMITS) == RUN_LIMIT_RIGHT && prg(g, RUN_LIMITS + 1) == RUN_LIMIT_LEFT) {
    // The limits are raised in the image for this one call and put back whatever happened in
    // it, a fault included: nothing records them for clear to undo.
    image[RUN_LIMITS] = DASH_LIMIT_RIGHT;
    image[RUN_LIMITS + 1] = DASH_LIMIT_LEFT;
    call_original(g, RUN);
    image[RUN_LIMITS] = RUN_LIMIT_RIGHT;
    image[RUN_LIMITS + 1] = RUN_LIMIT_LEFT;
    return;
  }
  call_original(g, RUN);
  // A speed a dash raised falls back by 1 per call until it is within the game's limit.
  const auto after = static_cast<int8_t>(g.ram[rm::HERO_X_SPEED]);
  const int limit = std::max(std::abs(int{before}), 25) - 1;
  if (std::abs(int{after}) > limit) g.ram[rm::HERO_X_SPEED] = static_cast<uint8_t>(after < 0 ? -limit : limit);
}

bool try_warp(Game& g) {
  const uint8_t* mask = town_mask(g, g.ram[rm::REGION]);
  if (!mask || *mask == 0) return false;
  uint8_t& cursor = g.enh_state->bytes[WARP_CURSOR];
  unsigned n = 0;
  for (unsigned i = 0; i < 8; ++i) {
    n = (cursor + i) % 8;
    if (*mask & (1u << n)) break;
  }
  // The n-th town of the location table.
  unsigned seen = 0, location = LOCATIONS;
  for (unsigned l = 0; l < LOCATIONS; ++l) {
    if (!is_town(g, l)) continue;
    if (seen++ == n) {
      location = l;
      break;
    }
  }
  if (location == LOCATIONS) return false;
  cursor = static_cast<uint8_t>(n + 1);
  g.ram[rm::OW_ROW] = cart_ram(g, static_cast<uint16_t>(LOCATION_ROWS + location)) & 0x7F;
  g.ram[rm::OW_COLUMN] = cart_ram(g, static_cast<uint16_t>(LOCATION_COLUMNS + location)) & 0x3F;
  g.ram[rm::LOCATION] = static_cast<uint8_t>(location);
  g.ram[rm::BOOT_WARP_CLEARED] = 0;
  ++g.ram[rm::READY_FLAG];
  ++g.ram[rm::GAME_MODE];
  g.ram[rm::WARP_MARK] = 6;
  g.ram[rm::WARP_CLEARED] = 0;
  return true;
}

void flute_hook(Game& g) {
  if (acts(g, g.enh->abilities.flute_warp) && g.ram[rm::GAME_MODE] == rm::MODE_OVERWORLD &&
      (g.ram[rm::PAD1_HELD] & SELECT) && (g.ram[rm::PAD1_PRESSED] & B) && g.ram[rm::OW_SCROLL_STEP] == 0 && try_warp(g))
    return;  // warped: the flute routine does not run this time
  call_original(g, FLUTE);
}

void reflect_hook(Game& g) {
  if (!g.enh->abilities.reflect_more || g.ram[rm::FRONT_TEST_ALL] == 0) {
    call_original(g, REFLECT);
    return;
  }
  // Every kind of shot bounces off and hurts enemies while the routine runs.
  const auto attr = static_cast<uint16_t>(PROJECTILE_ATTRS + g.ram.cell(rm::PROJ_STATE + g.cpu.x));
  const uint8_t kept = cart_ram(g, attr);
  const auto widened = static_cast<uint8_t>(kept | 0xC0);
  cart_ram(g, attr) = widened;
  call_original(g, REFLECT);
  if (cart_ram(g, attr) == widened) cart_ram(g, attr) = kept;
}

void patch_damage(Game& g, uint8_t pct) {
  const size_t e = g.prg_rom.size();
  if (e < 0x4000) return;
  constexpr uint8_t RTS[] = {0x60};
  constexpr uint8_t LDY_A1[] = {0xB4, 0xA1};
  if (!prg_matches(g, e - 0x1D52, RTS) || !prg_matches(g, e - 0x1D11, LDY_A1)) return;
  std::array<uint8_t, 56> table{};
  std::copy_n(g.prg_rom.begin() + static_cast<std::ptrdiff_t>(e - 0x1D51), table.size(), table.begin());
  for (uint8_t& b : table) b = reduced(b, pct);
  patch_prg(g, e - 0x1D51, table);
}

void register_hooks(Game& g, const AbilityOpts& o) {
  if (o.double_jump) hook(g, "enh_abilities_double_jump", HERO_BANK, JUMP, double_jump_hook);
  if (o.stab_frenzy) hook(g, "enh_abilities_stab_frenzy", HERO_BANK, STAB, frenzy_hook);
  if (o.dash_speed) hook(g, "enh_abilities_dash", HERO_BANK, RUN, dash_hook);
  if (o.flute_warp) hook(g, "enh_abilities_flute_warp", HERO_BANK, FLUTE, flute_hook);
  if (o.reflect_more) hook(g, "enh_abilities_reflect_more", FIXED_BANK, REFLECT, reflect_hook);
  const size_t e = g.prg_rom.size();
  if (o.sword_reach_px != 0 && e >= 0x4000) {
    // The sword box's horizontal offsets by side, and the load of its width.
    constexpr uint8_t OFFSETS[] = {0xF8, 0x02};
    constexpr uint8_t LOAD_WIDTH[] = {0xA9, 0x0E};
    if (prg_matches(g, e - 0x1664, OFFSETS) && prg_matches(g, e - 0x164C, LOAD_WIDTH)) {
      const uint8_t m = std::min<uint8_t>(o.sword_reach_px, 3);
      const auto offset = static_cast<uint8_t>(2 - m);
      const auto width = static_cast<uint8_t>(0x0E + m);
      patch_prg(g, e - 0x1663, {&offset, 1});
      patch_prg(g, e - 0x164B, {&width, 1});
    }
  }
  if (o.damage_reduction_pct != 0) patch_damage(g, o.damage_reduction_pct);
}

void end_of_frame(Game& g, const AbilityOpts& o) {
  EnhState& s = *g.enh_state;
  auto& ram = g.ram;
  if (o.stab_frenzy && s.stab_cooldown > 0) --s.stab_cooldown;
  if (o.mp_regen) {
    const uint8_t mode = ram[rm::GAME_MODE];
    if ((mode == rm::MODE_SIDE_VIEW || mode == rm::MODE_OVERWORLD) && ram[rm::FACTS_MENU] == 0 &&
        ram[rm::DIALOG_STATE] == 0 && ++s.mp_regen_frames >= REGEN_FRAMES) {
      s.mp_regen_frames = 0;
      const auto cap = static_cast<uint8_t>(ram[rm::MAGIC_CONTAINERS] * 32 - 1);
      if (ram[rm::MP] < cap) ram[rm::MP] = static_cast<uint8_t>(std::min(ram[rm::MP] + 2, int{cap}));
    }
  }
  if (o.rescue_fairy) {
    uint8_t& state = s.bytes[RESCUE_STATE];
    if (ram[rm::GAME_MODE] != rm::MODE_SIDE_VIEW) {
      state = 0;  // one rescue per side-view stay
    } else if (ram[rm::HERO_CONDITION] == 1) {
      if (ram[rm::AIRBORNE] == 0 && (ram[rm::HERO_FLAGS] & 0x04) && ram[rm::ELEVATOR_RIDE] == 0 && ram[rm::HERO_VSTATE] == 0) {
        s.bytes[RESCUE_X_LOW] = ram[rm::HERO_X];
        s.bytes[RESCUE_X_PAGE] = ram[rm::HERO_X_PAGE];
        s.bytes[RESCUE_Y] = ram[rm::HERO_Y];
        state |= SPOT_STORED;
      }
    } else if (ram[rm::HERO_CONDITION] == 2 && (state & (SPOT_STORED | RESCUE_USED)) == SPOT_STORED) {
      ram[rm::HERO_X] = s.bytes[RESCUE_X_LOW];
      ram[rm::HERO_X_PAGE] = s.bytes[RESCUE_X_PAGE];
      ram[rm::HERO_Y] = s.bytes[RESCUE_Y];
      ram[rm::HERO_CONDITION] = 1;
      ram[rm::HERO_Y_SPEED] = 0;
      ram[rm::OBJ_Y_FRACTION] = 0;
      ram[rm::AIRBORNE] = 0;
      ram[rm::HERO_X_SPEED] = 0;
      ram[rm::HIT_TIMER] = 0;
      ram[rm::ACTION_TIMER] = 0;
      state |= RESCUE_USED;
    }
  }
  if (o.flute_warp) {
    const uint8_t prev = s.bytes[WARP_PREV_MODE];
    const uint8_t mode = ram[rm::GAME_MODE];
    s.bytes[WARP_PREV_MODE] = mode;
    const uint8_t location = ram[rm::LOCATION];
    uint8_t* mask = town_mask(g, ram[rm::REGION]);
    // The overworld was just left: into a town is a town visited.
    if (prev == rm::MODE_OVERWORLD && mode != rm::MODE_OVERWORLD && mask && location < LOCATIONS && is_town(g, location)) {
      unsigned n = 0;
      for (unsigned l = 0; l < location; ++l) n += is_town(g, l) ? 1 : 0;
      if (n <= 7) *mask |= static_cast<uint8_t>(1u << n);
    }
  }
}

}  // namespace qn_core::enh::abilities
