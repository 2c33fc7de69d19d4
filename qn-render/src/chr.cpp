#include "qn_render/chr.hpp"

#include <cstring>

#include "qn_render/png_io.hpp"
#include "qn_util/result.hpp"

namespace qn_render::chr {

namespace {

// Byte x of entry b holds bit (7 - x) of b: one plane byte spread over a row of pixels.
constexpr std::array<std::array<uint8_t, 8>, 256> kSpread = [] {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int x = 0; x < 8; ++x) t[b][x] = static_cast<uint8_t>((b >> (7 - x)) & 1);
  return t;
}();

}  // namespace

TilePixels tile_subpixels(qn_util::ByteView chr, uint8_t tile) {
  const size_t at = size_t{tile} * 16;
  if (chr.size() < at + 16) qn_util::fatal("tile_subpixels: tile lies beyond the CHR bytes");
  TilePixels out;
  for (size_t y = 0; y < 8; ++y) {
    // Both planes spread to one byte per pixel; values stay below 4, so one 64-bit shift and OR
    // combine all eight pixels of the row without carries between them.
    uint64_t lo, hi;
    std::memcpy(&lo, kSpread[chr[at + y]].data(), 8);
    std::memcpy(&hi, kSpread[chr[at + 8 + y]].data(), 8);
    const uint64_t row = lo | hi << 1;
    std::memcpy(out.data() + 8 * y, &row, 8);
  }
  return out;
}

qn_util::Bytes upscale_tile_rgba(const TilePixels& pixels, const ColorSet& colors, uint32_t scale) {
  if (scale > png_io::MAX_DIMENSION / 8) qn_util::fatal("upscale_tile_rgba: cell larger than a sheet");
  if (scale == 0) return {};
  const size_t side = size_t{8} * scale;
  const size_t row_bytes = side * 4;
  qn_util::Bytes out(side * row_bytes);
  for (size_t y = 0; y < 8; ++y) {
    uint8_t* first = out.data() + y * scale * row_bytes;
    for (size_t x = 0; x < 8; ++x) {
      const uint8_t v = pixels[8 * y + x];
      if (v == 0) continue;
      if (v > 3) qn_util::fatal("upscale_tile_rgba: pixel value above 3");
      const Rgb& c = colors[v - 1];
      const uint8_t rgba[4] = {c[0], c[1], c[2], 255};
      for (size_t k = 0; k < scale; ++k) std::memcpy(first + (x * scale + k) * 4, rgba, 4);
    }
    // The other rows of the block repeat the first.
    for (size_t k = 1; k < scale; ++k) std::memcpy(first + k * row_bytes, first, row_bytes);
  }
  return out;
}

png_io::RgbaImage paint_page_sheet(qn_util::ByteView page, uint32_t scale, const PageSelection& selection) {
  if (page.size() < 4096) qn_util::fatal("paint_page_sheet: a CHR page is 4096 bytes");
  const uint32_t cell = 8 * scale, side = 16 * cell;
  png_io::RgbaImage img{side, side, qn_util::Bytes(size_t{side} * side * 4, 0)};
  for (uint32_t t = 0; t < 256; ++t) {
    if (!selection[t]) continue;
    const qn_util::Bytes art = upscale_tile_rgba(tile_subpixels(page, static_cast<uint8_t>(t)), *selection[t], scale);
    const size_t x0 = (t % 16) * cell, y0 = (t / 16) * cell;
    for (size_t y = 0; y < cell; ++y)
      std::memcpy(&img.pixels[((y0 + y) * side + x0) * 4], &art[y * cell * 4], size_t{cell} * 4);
  }
  return img;
}

}  // namespace qn_render::chr
