#pragma once
// The game's own save slots in battery RAM (the 8 KiB of PRG-RAM at CPU $6000-$7FFF): three
// slots, each kept as a 50-byte record at $7402 + 50s and a 224-byte record at $749A + 224s.

#include <array>
#include <cstddef>
#include <cstdint>

#include "qn_util/bytes.hpp"

namespace qn_core::saves::battery_slots {

inline constexpr size_t SLOTS = 3;
inline constexpr size_t RECORD50_BYTES = 50;
inline constexpr size_t RECORD224_BYTES = 224;

// Copies slot `slot`'s records out of a battery RAM image and answers whether both were
// there. A slot above 2 writes nothing; an image too short for the 224-byte record still
// fills the 50-byte one when that fits.
bool load_slot(qn_util::ByteView image, uint8_t slot, std::array<uint8_t, RECORD50_BYTES>& record50,
               std::array<uint8_t, RECORD224_BYTES>& record224);

}  // namespace qn_core::saves::battery_slots
