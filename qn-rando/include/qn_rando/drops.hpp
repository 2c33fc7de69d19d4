#pragma once
// The "drops" step: what small and large enemies drop, how many kills earn a drop, and
// shared drop counters in place of one per enemy slot.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qn_rando/error.hpp"
#include "qn_rando/flags.hpp"
#include "qn_rando/rng.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::drops {

inline constexpr uint16_t SMALL_TABLE = 0xE870;  // fixed bank, eight item codes each
inline constexpr uint16_t LARGE_TABLE = 0xE878;
inline constexpr uint16_t FREQUENCY_CMP = 0xE89F;  // CMP #kills
inline constexpr uint16_t COUNTER_READ = 0xE8AD;   // LDA $051B,X
inline constexpr uint16_t SMALL_COUNTER = 0x06FF, LARGE_COUNTER = 0x06FE;

// Item codes in pool order: blue jar, red jar, the four bags, 1-up, key.
inline constexpr std::array<uint8_t, 8> POOL_CODES = {0x90, 0x91, 0x8A, 0x8B, 0x8C, 0x8D, 0x92, 0x88};

using Pool = std::array<bool, 8>;

Pool pool_of(const flags::DropPool& p);
// Adds a fair coin for every position the options left clear until one item is in.
void fill_pool(rng::Rng& rng, Pool& pool);
qn_util::Bytes pool_items(const Pool& pool);
// Eight drop codes, or nothing for an empty pool.
std::optional<std::array<uint8_t, 8>> drop_table(rng::Rng& rng, const Pool& pool);
std::string_view item_name(uint8_t code);
// The shared counters: the counter read at COUNTER_READ calls a stub in fixed-bank space.
RandoStatus standardize(Ctx& ctx);
std::string counter_source(uint16_t stub);

RandoStatus apply(Ctx& ctx);

}  // namespace qn_rando::drops
