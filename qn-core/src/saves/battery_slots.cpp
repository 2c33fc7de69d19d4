/*
 * Copies one save slot's two fixed-size records out of a battery-backed PRG-RAM image, where image
 * byte 0 stands for CPU address $6000. Each record kind is an array of SLOTS entries starting at
 * its own address.
 */
#include "qn_core/saves/battery_slots.hpp"

#include <algorithm>

namespace qn_core::saves::battery_slots {

namespace {
constexpr uint16_t PRG_RAM_BASE = 0x6000;
constexpr uint16_t RECORD50_AT = 0x7402;
constexpr uint16_t RECORD224_AT = 0x749A;
}  // namespace

bool load_slot(qn_util::ByteView image, uint8_t slot, std::array<uint8_t, RECORD50_BYTES>& record50,
               std::array<uint8_t, RECORD224_BYTES>& record224) {
  if (slot >= SLOTS) return false;
  // Slot 0 starts at 0x7402 - 0x6000 = 0x1402. Each later slot follows RECORD50_BYTES further on.
  const size_t p = RECORD50_AT - PRG_RAM_BASE + RECORD50_BYTES * slot;
  if (p + RECORD50_BYTES > image.size()) return false;
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(p), RECORD50_BYTES, record50.begin());
  const size_t q = RECORD224_AT - PRG_RAM_BASE + RECORD224_BYTES * slot;
  // A failure here returns false with record50 already filled from the first copy.
  if (q + RECORD224_BYTES > image.size()) return false;
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(q), RECORD224_BYTES, record224.begin());
  return true;
}

}  // namespace qn_core::saves::battery_slots
