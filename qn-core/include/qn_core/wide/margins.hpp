#pragma once
// The background beside the picture: for every line of a finished frame, the tiles that lie
// left and right of the 256 pixels, taken from the game's own map data (the side view's area
// map, the overworld's run-length rows) and the ROM's tile tables, and the replacement tiles of
// the overworld's edge columns.

#include <array>
#include <cstdint>

#include "qn_core/machine/ram.hpp"
#include "qn_ppu/record.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::wide::margins {

// Overworld terrain code -> palette and the tiles of its 2x2 block, in the order top-left,
// bottom-left, top-right, bottom-right.
struct Terrain {
  uint8_t palette = 0;
  std::array<uint8_t, 4> tiles{};
};
extern const std::array<Terrain, 16> TERRAIN;

// Fills `out.rows` (and `out.tiles` = min(tiles, 20)) from the game's RAM, cartridge RAM and PRG
// image for the frame `record` describes. Reads none of the margins' flags, and leaves the
// sprite list alone. The maps come from RAM a loaded state may hold anything in: every read
// outside the cartridge RAM or the PRG image gives terrain 12 or tile 0.
void build_margins(const std::array<uint8_t, ram::RAM_SIZE>& ram, qn_util::ByteView prg_ram, qn_util::ByteView prg,
                   const qn_ppu::record::FrameRecord& record, uint8_t tiles, qn_ppu::wide::Margins& out);

}  // namespace qn_core::wide::margins
