#pragma once
// Everything the CPU can reach, decoded for ROM code and native routines alike, so that a
// register touched by either has the same side effects.
//
// `Game::read` and `Game::write` answer internal RAM and PRG ROM themselves and hand the rest
// to `read_io` and `write_io`; native routines go through `bus_read` and `bus_write`, which
// are those two calls.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn_core::game {
struct Game;
}

namespace qn_core::bus {

// One access of a PPU register ($2000-$3FFF, the OAM DMA port $4014) or a write to the mapper
// ($8000 and above), at the CPU cycle count at which it happened: what decides where the beam is
// when the picture unit or the CHR banks change.
struct IoAccess {
  uint64_t cycle = 0;
  uint16_t addr = 0;
  uint8_t value = 0;
  bool write = false;
  friend bool operator==(const IoAccess&, const IoAccess&) = default;
};

// APU register writes a frame's log keeps (Game::apu_log): the frame's own code cannot make
// half as many in its cycles; ROM runs whose cycles are given back or spent on the shadow
// could make millions, and every one would be played. Writes past it are counted, not logged.
inline constexpr size_t APU_LOG_LIMIT = 16384;
// What reloading pattern memory after a mapper write costs the frame's budget
// (Game::spend_rom_budget): copying 8 KiB of CHR takes the host about as long as this many
// cycles of interpreted code (the hostile frames' benchmark), and crafted code can make a
// reload every few writes.
inline constexpr uint64_t CHR_RELOAD_COST = 64;

// What an OAM DMA from a register page ($2000-$5FFF) costs the frame's budget beside its 513
// cycles: each of its 256 reads goes through the register decoder (a picture-unit read catches
// the beam up first), which takes the host about as long as four more cycles of interpreted
// code a byte.
inline constexpr uint64_t DMA_REGISTER_PAGE_COST = 4 * 256;

// A read at $2000-$7FFF: PPU registers, APU and pad ports, cartridge RAM.
uint8_t read_io(game::Game& game, uint16_t addr);
// A write at $2000 and above: PPU registers, OAM DMA, the pad strobe, APU registers,
// cartridge RAM and the mapper.
void write_io(game::Game& game, uint16_t addr, uint8_t value);

// Any CPU address, with every side effect the console's bus has. Defined with `Game`.
inline uint8_t bus_read(game::Game& game, uint16_t addr);
inline void bus_write(game::Game& game, uint16_t addr, uint8_t value);

// OAM DMA of page `page`, as a write of it to $4014 performs it (cycles included).
void oam_dma(game::Game& game, uint8_t page);

}  // namespace qn_core::bus

// The definitions of bus_read and bus_write, for a unit that includes only this header.
#include "qn_core/machine/game.hpp"
