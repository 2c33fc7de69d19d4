/*
 * Changes chosen enemy behaviours by patching PRG bytes and hooking bank-4 routines with the
 * handlers here. A handler first checks that bank 4 is mapped at $8000 and the world, then its
 * option; failing either, it calls the original routine unchanged. Otherwise it snapshots enemy or
 * projectile RAM, calls the original and corrects what the call changed. register_hooks installs
 * the patches and hooks for the options it is given. end_of_frame keeps enh_state->boss_delay,
 * which delayed_boss_call arms when a boss first acts and which counts down each frame a boss
 * stays on screen.
 */
#include "qn_core/enh/enemies.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/wide/gameplay.hpp"

namespace qn_core::enh::enemies {

using game::Game;
namespace rm = routines::ram_map;

namespace {

// Every routine the group hooks lies in PRG bank 4.
constexpr uint8_t ENEMY_BANK = 4;
// Bank-4 entry points of the hooked routines; each handler calls the original at the same address.
constexpr uint16_t IK_AGGRO = 0x9D40;
constexpr uint16_t KRAVESK = 0x965A;
constexpr uint16_t WIZARD = 0xAE4F;
constexpr uint16_t WENDREL = 0xAE7B;
constexpr uint16_t OMVEX = 0xB11F;
constexpr uint16_t QUESSEL = 0xB7C5;
constexpr uint16_t CRESTMAW_BRUGGAT = 0xBAC3;
constexpr uint16_t COLTHORN = 0xBB5F;

// RAM cells beyond the shared map's. Enemy tables are indexed by slot s, projectile tables by k.
constexpr uint8_t NO_SWORD = 0xF8;
// The ENEMY_TYPE value quessel() looks for in the other slots.
constexpr uint8_t QUESSEL_TYPE = 0x1D;
// slot() reduces CURRENT_OBJECT modulo this, so every table index stays within 0-5.
constexpr unsigned SLOTS = 6;

// bit 15: a delay was started for the boss on screen; bits 0-14: frames still to wait.
constexpr uint16_t DELAY_ARMED = 0x8000;
constexpr uint16_t DELAY_FRAMES = 0x7FFF;
// Armed with 120 frames: 0x8078, counted down by end_of_frame to 0x8000, where the armed bit alone
// marks the delay as over.
constexpr uint16_t DELAY_START = DELAY_ARMED | 120;

unsigned slot(const Game& g) { return g.ram[rm::CURRENT_OBJECT] % SLOTS; }
uint8_t cell(const Game& g, uint16_t table, unsigned i) { return g.ram.cell(table + i); }
uint8_t& cell(Game& g, uint16_t table, unsigned i) { return g.ram.cell(table + i); }
// Page and low byte make a 16-bit coordinate, e.g. page 2, low 0x30 gives 0x230.
int32_t position(uint8_t page, uint8_t low) { return page << 8 | low; }
int32_t hero_x(const Game& g) { return position(g.ram[rm::HERO_X_PAGE], g.ram[rm::HERO_X]); }
int32_t enemy_x(const Game& g, unsigned s) { return position(cell(g, rm::ENEMY_X_PAGE, s), cell(g, rm::ENEMY_X, s)); }
int32_t camera_x(const Game& g) { return position(g.ram[rm::CAMERA_X_PAGE], g.ram[rm::CAMERA_X]); }
// Inverse of position(): 0x1F4 stores page 1 and low byte 0xF4.
void set_enemy_x(Game& g, unsigned s, int32_t x) {
  cell(g, rm::ENEMY_X_PAGE, s) = static_cast<uint8_t>(x >> 8);
  cell(g, rm::ENEMY_X, s) = static_cast<uint8_t>(x);
}

using ProjectileStates = std::array<uint8_t, SLOTS>;
// A slot that is 0 here and non-zero after a call was filled during that call.
ProjectileStates projectile_states(const Game& g) {
  ProjectileStates p{};
  for (unsigned k = 0; k < SLOTS; ++k) p[k] = cell(g, rm::PROJ_STATE, k);
  return p;
}

// The bank and world every handler checks before acting; the option comes after.
bool acts(const Game& g, uint8_t world_a, uint8_t world_b) {
  if (!mapped_at_8000(g, ENEMY_BANK)) return false;
  const uint8_t world = g.ram[rm::WORLD];
  return world == world_a || world == world_b;
}

// Newton's method for the floor square root, starting at ceil(n/2) and stopping once the estimate
// stops falling; n = 10 goes 5, 3, then 3 again, giving 3.
uint64_t isqrt(uint64_t n) {
  if (n < 2) return n;
  uint64_t x = n - n / 2;
  uint64_t y = (n / x + x) / 2;
  while (y < x) {
    x = y;
    y = (n / x + x) / 2;
  }
  return x;
}

// Steps 2-6 of the delay rule around the boss routine at `addr`.
void delayed_boss_call(Game& g, uint16_t addr, bool cancel_attack_state) {
  const unsigned s = slot(g);
  const ProjectileStates before = projectile_states(g);
  const uint8_t attack = cell(g, rm::ENEMY_ATTACK, s);
  const uint8_t timer = cell(g, rm::ENEMY_TIMER, s);
  call_original(g, addr);

  // 0 means no delay is running for this fight; it is armed only once the boss is present, and in
  // that same call the launch is already cancelled.
  uint16_t& delay = g.enh_state->boss_delay;
  if (delay == 0) {
    if (g.ram[rm::BOSS_PRESENT] == 0) return;
    delay = DELAY_START;
  } else if ((delay & DELAY_FRAMES) == 0) {
    return;  // the delay is over: the boss acts freely
  }
  // Whatever the boss launched in this call is gone at once.
  for (unsigned k = 0; k < SLOTS; ++k)
    if (before[k] == 0) cell(g, rm::PROJ_STATE, k) = 0;
  // The attack state is rolled back, with its timer, only when this call started it.
  if (cancel_attack_state && attack == 0 && cell(g, rm::ENEMY_ATTACK, s) != 0) {
    cell(g, rm::ENEMY_ATTACK, s) = 0;
    cell(g, rm::ENEMY_TIMER, s) = timer;
  }
}

}  // namespace

// Mixes the chance byte, frame counter, slot, caller tag and frame count through xor-shift and
// multiply rounds; the same RAM and frame always give the same value. Wizard passes tag 0x10,
// Quessel 0x20.
uint32_t teleport_hash(const Game& g, unsigned s, uint32_t tag) {
  uint32_t x = cell(g, rm::ENEMY_CHANCE, s) | uint32_t{g.ram[rm::FRAME_COUNTER]} << 8 | s << 16 | tag << 16;
  x ^= static_cast<uint32_t>(g.enh_state->frame) * 0x9E3779B1u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  x *= 0x297A2D39u;
  x ^= x >> 15;
  return x;
}

// Keeps the shot's speed and turns it toward the target. E.g. vx 3, vy 4 gives speed 5; with dx
// 30, dy 0, d is 30, along(30) = (30 + 300) / 60 = 5, so the result is (5, 0).
std::pair<int8_t, int8_t> aim_velocity(int8_t vx, int8_t vy, uint16_t from_x, uint16_t from_y, uint16_t to_x,
                                       uint16_t to_y) {
  // The squares are computed in int; at most 2 × 128², which fits.
  const uint64_t speed = isqrt(static_cast<uint64_t>(vx * vx + vy * vy));
  const int64_t dx = int64_t{to_x} - from_x;
  const int64_t dy = int64_t{to_y} - from_y;
  // 64 bits: dx² + dy² reaches 2 × 65535².
  const uint64_t d = isqrt(static_cast<uint64_t>(dx * dx + dy * dy));
  // A still shot or a target on the shot itself keeps the velocity it had.
  if (speed == 0 || d == 0) return {vx, vy};
  // The speed split along the direction, rounded half up, clamped to a signed byte.
  const auto along = [&](int64_t delta) {
    // Equals speed × |delta| / d rounded half up, adding d before dividing by 2d.
    const int64_t magnitude = static_cast<int64_t>((d + 2 * speed * static_cast<uint64_t>(std::llabs(delta))) / (2 * d));
    const int64_t v = delta > 0 ? magnitude : delta < 0 ? -magnitude : 0;
    return static_cast<int8_t>(std::clamp<int64_t>(v, -127, 127));
  };
  return {along(dx), along(dy)};
}

// Replaces the game's attack test: the answer goes back in the carry flag.
void ig_aggro(Game& g) {
  if (!mapped_at_8000(g, ENEMY_BANK)) {
    call_original(g, IK_AGGRO);
    return;
  }
  const unsigned s = slot(g);
  const int32_t ex = enemy_x(g, s);
  const int32_t hx = hero_x(g);
  const int32_t dy = int32_t{cell(g, rm::ENEMY_Y, s)} - g.ram[rm::HERO_Y];
  const uint8_t type = cell(g, rm::ENEMY_TYPE, s);
  // A zero here lets the attack happen under both rules for any type.
  const uint8_t random = g.ram[rm::DISPLAY_FLAGS] & 0x0C;

  bool carry;  // set: no attack
  // Option rule: a vertical window of 0-51 instead of 0-41. Inside it, an attack also needs the
  // enemy to be within the widened screen and facing the hero, unless its type is below 0x18 or
  // random is zero. With wide_on false, visible is always false.
  if (g.enh->enemies.ironguard_aggro) {
    if (dy < 0 || dy > 51) {
      carry = true;
    } else {
      const int32_t m = g.wide->margin_px;
      const int32_t on_screen = ex - camera_x(g);
      const bool visible = g.wide->wide_on && on_screen >= -m && on_screen < 256 + m;
      // True when facing 1 goes with the hero at or right of the enemy, or any other facing with
      // the hero to its left.
      const bool faces_hero = (cell(g, rm::ENEMY_FACING, s) == 1) == (hx >= ex);
      carry = !((visible && faces_hero) || type < 0x18 || random == 0);
    }
  } else if (random != 0 && type > 0x17) {
    carry = true;  // the game's own rule
  } else {
    carry = !(dy >= 0 && dy < 42);
  }
  // Only the carry bit of P changes.
  g.cpu.p = static_cast<uint8_t>((g.cpu.p & ~cpu::FLAG_C) | (carry ? cpu::FLAG_C : 0));
}

// If the original call cleared a sword that was out, the sword's Y is put back.
void kravesk(Game& g) {
  if (!acts(g, 3, 4) || !g.enh->enemies.kravesk_upthrust_fix) {
    call_original(g, KRAVESK);
    return;
  }
  const uint8_t sword = g.ram[rm::SWORD_Y];
  call_original(g, KRAVESK);
  if (sword != NO_SWORD && g.ram[rm::SWORD_Y] == NO_SWORD) g.ram[rm::SWORD_Y] = sword;
}

void wizard(Game& g) {
  if (!acts(g, 4, 4) || !g.enh->enemies.wizard_teleport_wide) {
    call_original(g, WIZARD);
    return;
  }
  const unsigned s = slot(g);
  const uint8_t countdown = cell(g, rm::ENEMY_CODE, s);
  call_original(g, WIZARD);
  // A countdown of 1-64 before the call and 0 after means the teleport fired in this call.
  if (countdown < 1 || countdown > 64 || cell(g, rm::ENEMY_CODE, s) != 0) return;
  // The teleport timer ran out in this call: anywhere in the room.
  const uint32_t h = teleport_hash(g, s, 0x10);
  // Page in 0 to min(WIZARD_MAX_PAGE, 3), low byte in 16-223; e.g. a max page of 5 still allows
  // only pages 0-3.
  cell(g, rm::ENEMY_X_PAGE, s) = static_cast<uint8_t>(h % (std::min<uint32_t>(g.ram[rm::WIZARD_MAX_PAGE], 3) + 1));
  cell(g, rm::ENEMY_X, s) = static_cast<uint8_t>((h >> 8) % 208 + 16);
}

void quessel(Game& g) {
  if (!acts(g, 3, 3) || !g.enh->enemies.quessel_balance) {
    call_original(g, QUESSEL);
    return;
  }
  const unsigned s = slot(g);
  call_original(g, QUESSEL);
  // Codes from 0xA0 up, or any other live Quessel, leave the game's placement alone.
  if (cell(g, rm::ENEMY_CODE, s) >= 0xA0) return;
  for (unsigned j = 0; j < SLOTS; ++j)
    if (j != s && cell(g, rm::ENEMY_SLOT_STATE, j) != 0 && cell(g, rm::ENEMY_TYPE, j) == QUESSEL_TYPE) return;

  // A lone Quessel goes near the hero, on the screen and not on top of him.
  const int32_t cam = camera_x(g);
  // The on-screen window, 8 to 232 pixels right of the camera, capped at 0xFFFF.
  const int32_t lo = std::min(cam + 8, 0xFFFF);
  const int32_t hi = std::min(cam + 232, 0xFFFF);
  const uint32_t h = teleport_hash(g, s, 0x20);
  // Distance from the hero: 40 to 103 pixels.
  const int32_t d = static_cast<int32_t>(h & 0x3F) + 40;
  const int32_t hx = hero_x(g);
  const int32_t right = std::clamp(std::min(hx + d, 0xFFFF), lo, hi);
  const int32_t left = std::clamp(std::max(hx - d, 0), lo, hi);
  const bool prefer_left = (h & 0x100) == 0;
  const int32_t preferred = prefer_left ? left : right;
  const int32_t other = prefer_left ? right : left;
  // Clamping can pull the preferred side onto the hero: with the hero 2 px inside the window's
  // left edge, the left spot is 2 px away, so the right one is used.
  set_enemy_x(g, s, std::abs(preferred - hx) > 19 ? preferred : other);
}

void boss_with_delay(Game& g, uint16_t addr, bool cancel_attack_state) {
  if (!g.enh->enemies.boss_first_attack_delay) {
    call_original(g, addr);
    return;
  }
  delayed_boss_call(g, addr, cancel_attack_state);
}

void colthorn(Game& g) {
  if (!acts(g, 3, 3)) {
    call_original(g, COLTHORN);
    return;
  }
  boss_with_delay(g, COLTHORN, true);
}

void crestmaw_bruggat(Game& g) {
  if (!acts(g, 3, 3)) {
    call_original(g, CRESTMAW_BRUGGAT);
    return;
  }
  // A non-zero REGION means Bruggat: attack state is rolled back too; Crestmaw keeps its own.
  if (g.ram[rm::REGION] != 0) {
    boss_with_delay(g, CRESTMAW_BRUGGAT, true);  // Bruggat
    return;
  }
  // Crestmaw: its head routine runs as if the hero had no sword out.
  const unsigned s = slot(g);
  const uint8_t sword = g.ram[rm::SWORD_Y];
  // Only when the option is on, the head is attacking, DEFEAT_COUNTERS is non-zero and a sword is
  // out; the sword comes back unless the routine set another value.
  if (g.enh->enemies.crestmaw_fix && cell(g, rm::ENEMY_ATTACK, s) != 0 && g.ram[rm::DEFEAT_COUNTERS] != 0 && sword != NO_SWORD) {
    g.ram[rm::SWORD_Y] = NO_SWORD;
    boss_with_delay(g, CRESTMAW_BRUGGAT, false);
    if (g.ram[rm::SWORD_Y] == NO_SWORD) g.ram[rm::SWORD_Y] = sword;
    return;
  }
  boss_with_delay(g, CRESTMAW_BRUGGAT, false);
}

void wendrel(Game& g) {
  // Checks the option itself and calls delayed_boss_call directly.
  if (!acts(g, 4, 4) || !g.enh->enemies.boss_first_attack_delay) {
    call_original(g, WENDREL);
    return;
  }
  delayed_boss_call(g, WENDREL, false);
}

void omvex(Game& g) {
  if (!acts(g, 4, 4) || !g.enh->enemies.omvex_aim) {
    call_original(g, OMVEX);
    return;
  }
  const ProjectileStates before = projectile_states(g);
  call_original(g, OMVEX);
  // Parameters are 16-bit: the points wrap as the game's coordinates do.
  const auto to_x = static_cast<uint16_t>(hero_x(g) + 8);
  const auto to_y = static_cast<uint16_t>(g.ram[rm::HERO_Y] + 16);
  for (unsigned k = 0; k < SLOTS; ++k) {
    // Only projectiles launched by this call are re-aimed.
    if (before[k] != 0 || cell(g, rm::PROJ_STATE, k) == 0) continue;
    const auto from_x = static_cast<uint16_t>(position(cell(g, rm::PROJ_X_PAGE, k), cell(g, rm::PROJ_X, k)) + 4);
    const auto from_y = static_cast<uint16_t>(cell(g, rm::PROJ_Y, k) + 4);
    const auto [vx, vy] = aim_velocity(static_cast<int8_t>(cell(g, rm::PROJ_SPEED, k)),
                                       static_cast<int8_t>(cell(g, rm::PROJ_Y_SPEED, k)), from_x, from_y, to_x, to_y);
    cell(g, rm::PROJ_SPEED, k) = static_cast<uint8_t>(vx);
    cell(g, rm::PROJ_Y_SPEED, k) = static_cast<uint8_t>(vy);
    // A vx of 0 leaves the facing as the game set it.
    if (vx != 0) cell(g, rm::PROJ_FACING, k) = vx > 0 ? 1 : 2;
  }
}

// Every patch is guarded by prg_matches on the expected bytes, so a ROM that differs there is left
// unpatched for that option; hooks with no guard are installed whatever the ROM holds.
void register_hooks(Game& g, const EnemyOpts& o) {
  if (o.ironguard_aggro) {
    // The 26-byte attack test at $9D38 becomes a call of ig_aggro and a branch on its carry.
    constexpr uint8_t LOAD_TYPE[] = {0xB5, 0xA1};
    constexpr uint8_t JMP_NO_ATTACK[] = {0x4C, 0xEE, 0x9D};
    if (prg_matches(g, 0x11D38, LOAD_TYPE) && prg_matches(g, 0x11D4F, JMP_NO_ATTACK)) {
      // Bytes after the head are 0xEA, the 6502 NOP.
      std::array<uint8_t, 26> code{};
      code.fill(0xEA);
      constexpr uint8_t HEAD[] = {0x20, 0x40, 0x9D, 0x90, 0x15, 0x4C, 0xEE, 0x9D};  // JSR; BCC $9D52; JMP $9DEE
      std::copy(std::begin(HEAD), std::end(HEAD), code.begin());
      patch_prg(g, 0x11D38, code);
      hook(g, "enh_enemies_ik_aggro", ENEMY_BANK, IK_AGGRO, ig_aggro, 40);
    }
  }
  if (o.orbhead_hp_reduced) {
    // Entry 10 of bank 4's hit-point table and entry 22 of bank 5's.
    for (const size_t at : {size_t{0x1142B}, size_t{0x15437}}) {
      // Offsets past the ROM, and values 0 or 0xFF, are skipped.
      if (at >= g.prg_rom.size()) continue;
      const uint8_t v = g.prg_rom[at];
      if (v == 0 || v == 0xFF) continue;
      // Halved and rounded down but never 0: 7 becomes 3, 1 stays 1.
      const uint8_t halved = std::max<uint8_t>(v >> 1, 1);
      patch_prg(g, at, {&halved, 1});
    }
  }
  if (o.kravesk_upthrust_fix) hook(g, "enh_enemies_kravesk", ENEMY_BANK, KRAVESK, kravesk, 0);
  if (o.wizard_teleport_wide) hook(g, "enh_enemies_wizard", ENEMY_BANK, WIZARD, wizard, 0);
  if (o.quessel_balance) {
    // Both spawn-offset tables read by the ADC abs,X at $B7ED and $B7F6 even out.
    constexpr uint8_t ADC_B7BE[] = {0x7D, 0xBE, 0xB7};
    constexpr uint8_t ADC_B7C0[] = {0x7D, 0xC0, 0xB7};
    constexpr uint8_t ZERO[] = {0x00};
    if (prg_matches(g, 0x137ED, ADC_B7BE) && prg_matches(g, 0x137F6, ADC_B7C0)) {
      patch_prg(g, 0x137C0, ZERO);
      patch_prg(g, 0x137C2, ZERO);
    }
    hook(g, "enh_enemies_quessel", ENEMY_BANK, QUESSEL, quessel, 0);
  }
  // The Crestmaw/Bruggat hook is installed once for either option; crestmaw_bruggat checks each
  // option itself.
  if (o.boss_first_attack_delay) {
    hook(g, "enh_enemies_colthorn", ENEMY_BANK, COLTHORN, colthorn, 0);
    hook(g, "enh_enemies_crestmaw_bruggat", ENEMY_BANK, CRESTMAW_BRUGGAT, crestmaw_bruggat, 0);
  } else if (o.crestmaw_fix) {
    hook(g, "enh_enemies_crestmaw_bruggat", ENEMY_BANK, CRESTMAW_BRUGGAT, crestmaw_bruggat, 0);
  }
  if (o.wendrel_longer_vuln) {
    constexpr uint8_t CMP_D0[] = {0xC9, 0xD0};
    constexpr uint8_t CMP_E0[] = {0xC9, 0xE0};
    constexpr uint8_t C0[] = {0xC0};
    constexpr uint8_t D0[] = {0xD0};
    // Lowers the two compare values, $D0 to $C0 and $E0 to $D0, only if both are still as
    // expected.
    if (prg_matches(g, 0x12EA6, CMP_D0) && prg_matches(g, 0x12EAA, CMP_E0)) {
      patch_prg(g, 0x12EA7, C0);
      patch_prg(g, 0x12EAB, D0);
    }
  }
  if (o.boss_first_attack_delay) hook(g, "enh_enemies_wendrel", ENEMY_BANK, WENDREL, wendrel, 0);
  if (o.omvex_aim) hook(g, "enh_enemies_omvex", ENEMY_BANK, OMVEX, omvex, 0);
  // p5_colthorn has nothing to install.
}

// Runs once per frame when the delay option is on; outside worlds 3 and 4 it clears the delay.
void end_of_frame(Game& g, const EnemyOpts& o) {
  if (!o.boss_first_attack_delay) return;
  uint16_t& delay = g.enh_state->boss_delay;
  const uint8_t world = g.ram[rm::WORLD];
  if (world != 3 && world != 4) {
    delay = 0;
    return;
  }
  // Boss types: 0x20 or 0x21 in world 3, 0x22 in world 4.
  const auto is_boss = [world](uint8_t type) { return world == 3 ? (type == 0x20 || type == 0x21) : type == 0x22; };
  bool boss_on_screen = false;
  for (unsigned s = 0; s < SLOTS; ++s)
    if (cell(g, rm::ENEMY_SLOT_STATE, s) != 0 && is_boss(cell(g, rm::ENEMY_TYPE, s))) boss_on_screen = true;
  if (!boss_on_screen)
    delay = 0;  // armed again for the next fight
  else if (delay & DELAY_FRAMES)
    --delay;
}

}  // namespace qn_core::enh::enemies
