#pragma once
// The console's own 8x8 tiles, decoded and enlarged for the template pack's page sheets.

#include <array>
#include <cstdint>
#include <optional>

#include "qn_render/png_io.hpp"
#include "qn_util/bytes.hpp"

namespace qn_render::chr {

// 64 two-bit values, index 8y + x, x = 0 the leftmost pixel.
using TilePixels = std::array<uint8_t, 64>;
using Rgb = std::array<uint8_t, 3>;
// The colours of pixel values 1, 2 and 3; value 0 is always transparent.
using ColorSet = std::array<Rgb, 3>;

// Tile `tile` of a CHR page (16 bytes per tile: 8 low-plane rows, then 8 high-plane rows).
// The bytes must hold the whole tile.
TilePixels tile_subpixels(qn_util::ByteView chr, uint8_t tile);

// An (8 * scale) x (8 * scale) RGBA cell, each source pixel a scale x scale block; scale 0
// gives no bytes. A cell larger than the largest sheet is a caller error.
qn_util::Bytes upscale_tile_rgba(const TilePixels& pixels, const ColorSet& colors, uint32_t scale);

// Which tiles of a page a sheet shows, and in which colours; an absent entry stays transparent.
using PageSelection = std::array<std::optional<ColorSet>, 256>;

// A 128 * scale square page sheet of the 4096-byte CHR page: each selected tile enlarged into
// its cell (column tile % 16, row tile / 16), everything else transparent. Scale 1..8.
png_io::RgbaImage paint_page_sheet(qn_util::ByteView page, uint32_t scale, const PageSelection& selection);

}  // namespace qn_render::chr
