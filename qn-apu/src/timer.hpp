#pragma once

#include <cstdint>

namespace qn_apu {

// `ticks` clocks of a divider that counts down and reloads from `period` when clocked at 0,
// at once. Returns how many times it reloaded.
inline uint64_t advance_timer(uint16_t& timer, uint16_t period, uint64_t ticks) {
  if (ticks <= timer) {
    timer = static_cast<uint16_t>(timer - ticks);
    return 0;
  }
  const uint64_t after_first = ticks - timer - 1;
  const uint64_t span = uint64_t{period} + 1;
  timer = static_cast<uint16_t>(period - after_first % span);
  return 1 + after_first / span;
}

}  // namespace qn_apu
