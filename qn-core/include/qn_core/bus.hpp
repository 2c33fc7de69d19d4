#pragma once
// Everything the CPU can reach, decoded for ROM code and native routines alike, so that a
// register touched by either has the same side effects.

#include <cstdint>

#include "qn_core/game.hpp"

namespace qn_core::bus {

inline uint8_t bus_read(game::Game& game, uint16_t addr) { return game.read(addr); }
inline void bus_write(game::Game& game, uint16_t addr, uint8_t value) { game.write(addr, value); }

// OAM DMA of page `page`, as a write of it to $4014 performs it (cycles included).
void oam_dma(game::Game& game, uint8_t page);

}  // namespace qn_core::bus
