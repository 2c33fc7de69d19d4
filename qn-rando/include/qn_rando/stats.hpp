#pragma once
// The "stats" step: the experience each level needs (redrawn, capped, compressed into the
// levels a capped stat can reach), and the sword damage, damage taken and spell cost tables.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/flags.hpp"
#include "qn_rando/rng.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::stats {

inline constexpr uint16_t EXP_HIGH = 0x9659;  // bank 0; rows attack, magic, life of 8
inline constexpr uint16_t EXP_LOW = 0x9671;
inline constexpr uint16_t EXP_DIGITS = 0x9E32;  // tens, hundreds, thousands blocks of 24
inline constexpr uint16_t LEVEL_CAP_CHECK = 0x9F7A;
inline constexpr uint16_t SWORD_DAMAGE = 0xE66D;  // fixed bank, by attack level
inline constexpr uint16_t DAMAGE_TAKEN = 0xE2AF;  // fixed bank, 7 rows by life level, doubled
inline constexpr uint16_t SPELL_COSTS = 0x8D7B;   // bank 0, 8 rows by magic level, doubled
inline constexpr uint16_t EXP_MAX = 9990;

using Row = std::array<uint16_t, 8>;  // levels 2-8, then the 1-up
using Rows = std::array<Row, 3>;      // attack, magic, life

RandoStatus apply(Ctx& ctx);

RandoResult<bool> randomize_experience(Ctx& ctx, rng::Rng& rng, const flags::StatsFlags& f);
RandoResult<Rows> read_experience(const Ctx& ctx);
RandoResult<Rows> read_experience(const rom::Rom& rom);
RandoStatus write_experience(Ctx& ctx, const Rows& rows);
// The first cap - 1 thresholds stretched over the curve of all seven; the rest 9990.
Row scale_row(const Row& row, uint8_t cap);
// The game's level comparison against a cap per stat instead of 8.
RandoStatus patch_level_caps(Ctx& ctx, uint8_t attack, uint8_t magic, uint8_t life);
// The assembled text of that patch, the stub at `stub`.
std::string level_cap_source(uint16_t stub, uint8_t attack, uint8_t magic, uint8_t life);

RandoResult<bool> randomize_attack(Ctx& ctx, rng::Rng& rng, uint8_t code);
RandoResult<bool> randomize_life(Ctx& ctx, rng::Rng& rng, uint8_t code);
RandoResult<bool> randomize_magic(Ctx& ctx, rng::Rng& rng, uint8_t code);
// Rows of 8 doubled bytes redrawn level by level between a·h/b and c·h/e of the halved
// value, never rising with the level.
void randomize_doubled_grid(rng::Rng& rng, uint8_t* bytes, size_t length, size_t rows, uint32_t a, uint32_t b,
                            uint32_t c, uint32_t e);
// The magic containers each spell needs after its cost row changed from `old` to `now`.
std::array<uint8_t, 8> spell_containers(const std::array<uint8_t, 8>& costs, const std::array<uint8_t, 8>& perm,
                                        qn_util::ByteView old, qn_util::ByteView now);
RandoStatus spoil_grid(Ctx& ctx, std::string_view title, uint32_t offset, const std::vector<std::string>& labels);
std::string join(qn_util::ByteView bytes);

}  // namespace qn_rando::stats
