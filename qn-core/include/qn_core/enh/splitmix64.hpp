#pragma once
// SplitMix64, the light randomizer's one source of numbers: its table values are the
// generator's output function over the seed and a per-table constant, and the item shuffle
// draws from the plain generator.

#include <cstdint>

namespace qn_core::enh::rando {

inline constexpr uint64_t GAMMA = 0x9E3779B97F4A7C15;

// The generator's output function.
constexpr uint64_t mix(uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9;
  z ^= z >> 27;
  z *= 0x94D049BB133111EB;
  z ^= z >> 31;
  return z;
}

// The base value of a table: the seed mixed with the table's constant.
constexpr uint64_t table_base(uint64_t seed, uint64_t table) { return mix((seed ^ table) + GAMMA); }
// The random value of entry i of a table.
constexpr uint64_t entry_value(uint64_t base, uint64_t i) { return mix((base ^ i) + GAMMA); }

struct SplitMix64 {
  uint64_t state = 0;
  constexpr uint64_t next() {
    state += GAMMA;
    return mix(state);
  }
};

}  // namespace qn_core::enh::rando
