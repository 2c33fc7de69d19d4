#include "qn_render/chr.hpp"

#include <gtest/gtest.h>

namespace qn_render::chr {
namespace {

using qn_util::Bytes;

// A 4096-byte page whose tile `tile` has the given planes and every other byte 0x5A.
Bytes page_with(uint8_t tile, const std::array<uint8_t, 8>& lo, const std::array<uint8_t, 8>& hi) {
  Bytes page(4096, 0x5A);
  for (size_t y = 0; y < 8; ++y) {
    page[16 * tile + y] = lo[y];
    page[16 * tile + 8 + y] = hi[y];
  }
  return page;
}

TEST(ChrTile, DecodesBothPlanesLeftToRight) {
  const std::array<uint8_t, 8> ff{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, zero{};
  TilePixels ones, twos;
  ones.fill(1);
  twos.fill(2);
  EXPECT_EQ(tile_subpixels(page_with(0, ff, zero), 0), ones);
  EXPECT_EQ(tile_subpixels(page_with(0, zero, ff), 0), twos);

  const TilePixels row0 = tile_subpixels(page_with(7, {0x80}, {0x01}), 7);
  TilePixels want{};
  want[0] = 1;
  want[7] = 2;
  EXPECT_EQ(row0, want);

  // The last tile of a page that ends exactly where the tile does; every row different.
  const std::array<uint8_t, 8> lo{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const std::array<uint8_t, 8> hi{0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
  const TilePixels last = tile_subpixels(page_with(255, lo, hi), 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(last[8 * y + x], ((lo[y] >> (7 - x)) & 1) | ((hi[y] >> (7 - x)) & 1) << 1) << x << "," << y;
}

TEST(ChrTile, TileBeyondTheBytesIsACallerError) {
  EXPECT_DEATH((void)tile_subpixels(Bytes(31), 1), "beyond");
}

TEST(ChrUpscale, EachPixelBecomesAScaleSquare) {
  const ColorSet colors{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  TilePixels corner{};
  corner[0] = 3;
  const Bytes cell = upscale_tile_rgba(corner, colors, 3);
  ASSERT_EQ(cell.size(), 24u * 24 * 4);
  for (size_t y = 0; y < 24; ++y)
    for (size_t x = 0; x < 24; ++x) {
      const uint8_t* p = &cell[(y * 24 + x) * 4];
      const bool colored = x < 3 && y < 3;
      EXPECT_EQ(Bytes(p, p + 4), colored ? Bytes({7, 8, 9, 255}) : Bytes({0, 0, 0, 0})) << x << "," << y;
    }

  // Scale 1 maps every value straight to its colour, value 0 to transparent black.
  TilePixels all{};
  for (size_t i = 0; i < 64; ++i) all[i] = static_cast<uint8_t>((i * 7 + i / 8) & 3);
  const Bytes one = upscale_tile_rgba(all, colors, 1);
  ASSERT_EQ(one.size(), 256u);
  for (size_t i = 0; i < 64; ++i) {
    const Bytes want = all[i] ? Bytes{colors[all[i] - 1][0], colors[all[i] - 1][1], colors[all[i] - 1][2], 255}
                              : Bytes{0, 0, 0, 0};
    EXPECT_EQ(Bytes(&one[4 * i], &one[4 * i + 4]), want) << i;
  }

  EXPECT_TRUE(upscale_tile_rgba(all, colors, 0).empty());
  // Value 0 never takes a colour, however bright the set.
  const ColorSet white{{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}};
  EXPECT_EQ(upscale_tile_rgba(TilePixels{}, white, 2), Bytes(16 * 16 * 4, 0));
}

}  // namespace
}  // namespace qn_render::chr
