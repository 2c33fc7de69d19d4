#pragma once
// Gameplay features that need new 6502 code rather than changed data: Dash in place of the
// Fire spell, Dash speed always on, and a knockback distance of its own for every enemy
// kind. The routines are assembled at run time from the source below, placed in bank 0's
// free space and the reserved trampoline bytes, and hooked into the game's code at sites
// whose bytes are checked first.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qn_rando/asm.hpp"
#include "qn_rando/error.hpp"
#include "qn_rando/rng.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::asm_features {

inline constexpr size_t KNOCKBACK_KINDS = 36;  // enemy kinds per area-bank row
inline constexpr size_t KNOCKBACK_ROWS = 7;
inline constexpr size_t KNOCKBACK_ENTRIES = KNOCKBACK_KINDS * KNOCKBACK_ROWS;

struct Knockback {
  std::array<uint8_t, KNOCKBACK_ENTRIES> x{};   // horizontal speeds, 1 to 63
  std::array<uint16_t, KNOCKBACK_ENTRIES> y{};  // vertical velocities, -80 to -1,791
  friend bool operator==(const Knockback&, const Knockback&) = default;
};

// A place in the game's code (or reserved space) a feature overwrites, and what it must hold.
struct Site {
  std::string_view name;
  uint8_t bank;
  uint16_t addr;
  qn_util::Bytes expected;
};

// Game addresses the routines and hooks use.
inline constexpr uint16_t NORMAL_CAPS = 0x93B3;      // bank 0: right, left
inline constexpr uint16_t WALK_ANIM_TABLE = 0x93B7;  // bank 0: 5 entries
inline constexpr uint16_t SPEED_HOOK_1 = 0x93FF;
inline constexpr uint16_t SPEED_HOOK_2 = 0x940E;
inline constexpr uint16_t ANIM_HOOK = 0x9458;
inline constexpr uint16_t SWORD_FIRE_MASK = 0x984B;  // operand of AND #$10
inline constexpr uint16_t HURT_POP = 0xE361;
inline constexpr uint16_t RECOIL_LOAD = 0xE3B3;
inline constexpr uint16_t BOSS_POP = 0xE590;
inline constexpr uint16_t TRAMPOLINE = 0xBFEC;
inline constexpr uint16_t MAP_BANK_0 = 0xFFC5;
inline constexpr uint16_t MAP_BANK_A = 0xFFCC;
inline constexpr uint8_t DASH_RIGHT = 0x30;
inline constexpr uint8_t DASH_LEFT = 0xD0;

// The six bank-0 speed sites, the sword site, the three bank-7 knockback sites and the
// seven trampoline spaces, in checking order.
std::span<const Site> speed_sites();
const Site& sword_site();
std::span<const Site> knockback_sites();

// The step (twelfth row of the step table).
RandoStatus apply(Ctx& ctx);

// Assembles `source` and writes every chunk into `bank`; the symbols stay readable.
RandoResult<asm6502::Assembled> put(Ctx& ctx, uint8_t bank, std::string_view source);

std::string dash_source(uint16_t origin, bool fire_to_dash);
std::string recoil_source(uint16_t origin);
Knockback roll_knockback(rng::Rng& rng);
// "{label}:" then ".byte" rows of at most 16 "$XX" values.
std::string byte_rows(std::string_view label, qn_util::ByteView bytes);

}  // namespace qn_rando::asm_features
