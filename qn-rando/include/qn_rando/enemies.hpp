#pragma once
// The "enemies" step: hit points of enemies and bosses, the sword-immunity and
// experience-stealing attributes, experience values, the drippers' spawn, the Stormwing's
// start, the enemy list shuffle, and the boss repairs those choices need.

#include <cstdint>
#include <string>
#include <vector>

#include "qn_rando/enemies/data.hpp"
#include "qn_rando/error.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::enemies {

inline constexpr uint16_t STOLEN_SMALL = 0xE2FD, STOLEN_BIG = 0xE303;  // fixed bank, LDA #
inline constexpr uint16_t DRIPPER_SPAWN = 0x9916;                      // bank 4, LDA #
inline constexpr uint16_t DRIPPER_HP_LOAD = 0x9912;                    // bank 4, LDY $10 / ASL $C2,X

// (low, high) bounds of a hit-point scale code for the value v.
std::pair<uint32_t, uint32_t> hp_bounds(uint8_t code, uint32_t v);
std::string_view hp_scale_name(uint8_t code);
// The experience offset range of an `xp_drops` code.
std::pair<int, int> exp_shift(uint8_t code);

RandoStatus apply(Ctx& ctx);
RandoStatus randomize_attributes(Ctx& ctx, data::Group g, uint8_t immunity, bool stealers, uint8_t exp_code);
RandoResult<std::vector<uint8_t>> permute_bit(Ctx& ctx, data::Group g, const std::vector<uint8_t>& ids, uint8_t bit);
RandoStatus rescale_stolen_exp(Ctx& ctx);
std::vector<uint8_t> dripper_candidates(uint8_t code);
RandoStatus dripper(Ctx& ctx, uint8_t code);
RandoStatus dripper_full_hp(Ctx& ctx, uint8_t hit_points);
std::string dripper_stub_source(uint16_t stub, uint8_t hit_points);
RandoStatus aggressive_stormwing(Ctx& ctx);
RandoStatus shift_boss_exp(Ctx& ctx, uint8_t exp_code);
RandoStatus finish_bosses(Ctx& ctx);

}  // namespace qn_rando::enemies
