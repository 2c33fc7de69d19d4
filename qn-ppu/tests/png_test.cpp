/*
 * Checks the indexed-to-RGB PNG encoder two ways: byte by byte against a layout whose IDAT holds
 * stored deflate blocks, and by decoding its output with libpng. Each pixel is a colour index
 * whose low 6 bits select a COLOR_TABLE entry. The cases cover the 256x240 picture, a 1x1 image
 * and the sizes the encoder refuses.
 */
#include <png.h>

#include <gtest/gtest.h>

#include <cstring>

#include "qn_ppu/png.hpp"
#include "qn_util/crc32.hpp"

namespace qn_ppu::png {
namespace {

using qn_util::Bytes;

// The file size when IDAT holds stored blocks is made of: signature 8, IHDR chunk 25, IDAT framing
// 12, zlib header 2, a 5-byte header per block of at most 65,535 bytes, the raw rows (a filter
// byte plus 3 per pixel), Adler-32 4 and the IEND chunk 12. For 256x240, raw is 184,560 bytes in 3
// blocks, giving 184,638.
size_t expected_size(size_t w, size_t h) {
  const size_t raw = h * (1 + 3 * w);
  const size_t blocks = (raw + 65534) / 65535;
  return 8 + 25 + 12 + 2 + blocks * 5 + raw + 4 + 12;
}

// Decodes with libpng into RGB rows.
Bytes decode_with_libpng(const Bytes& file, uint32_t& w, uint32_t& h) {
  // The simplified API needs a zeroed struct with its version set; any failure returns an empty
  // buffer and leaves w and h unchanged.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  // Asking for PNG_FORMAT_RGB makes libpng deliver 3 bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return rgb;
}

TEST(IndexedPng, ZeroFrameLayout) {
  const Bytes frame(61440, 0);
  auto png = encode_indexed_png(frame);
  ASSERT_TRUE(png.ok());
  const Bytes& out = *png;
  ASSERT_EQ(out.size(), expected_size(256, 240));
  // Signature, then IHDR.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  EXPECT_EQ(qn_util::read_u32_be(&out[8]), 13u);
  EXPECT_EQ(std::memcmp(&out[12], "IHDR", 4), 0);
  EXPECT_EQ(qn_util::read_u32_be(&out[16]), 256u);
  EXPECT_EQ(qn_util::read_u32_be(&out[20]), 240u);
  // Bit depth 8, colour type 2 (RGB, no palette), default compression and filter, no interlace.
  EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 29), (Bytes{8, 2, 0, 0, 0}));
  // IDAT: zlib header, then three stored blocks of 65,535, 65,535 and 53,490 bytes.
  const size_t idat = 33;
  EXPECT_EQ(std::memcmp(&out[idat + 4], "IDAT", 4), 0);
  // 0x78 and 0x01 are the zlib header's two bytes.
  EXPECT_EQ(out[idat + 8], 0x78);
  EXPECT_EQ(out[idat + 9], 0x01);
  size_t at = idat + 10;
  const uint16_t lens[] = {65535, 65535, 53490};
  for (int b = 0; b < 3; ++b) {
    // Only the last block has the final bit set; a block type of 0 means stored.
    EXPECT_EQ(out[at], b == 2 ? 1 : 0);
    EXPECT_EQ(qn_util::read_u16_le(&out[at + 1]), lens[b]);
    // NLEN must be the one's complement of LEN.
    EXPECT_EQ(qn_util::read_u16_le(&out[at + 3]), static_cast<uint16_t>(~lens[b]));
    at += 5;
    if (b == 0) {
      EXPECT_EQ(out[at], 0x00);  // filter byte of row 0
      EXPECT_EQ(out[at + 1], 0x7C);
      // A row spans 769 bytes, so at + 768 is the last colour byte of pixel 255.
      EXPECT_EQ(out[at + 768], 0x7C);
      EXPECT_EQ(out[at + 769], 0x00);  // filter byte of row 1
    }
    at += lens[b];
  }
  at += 4;  // Adler-32
  const uint32_t idat_len = qn_util::read_u32_be(&out[idat]);
  // The chunk CRC covers the type and data, which is idat_len + 4 bytes starting at the type
  // field.
  EXPECT_EQ(qn_util::read_u32_be(&out[at]), qn_util::crc32(qn_util::ByteView(&out[idat + 4], idat_len + 4)));
  at += 4;
  EXPECT_EQ(Bytes(out.begin() + static_cast<long>(at), out.end()),
            (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(IndexedPng, DecodesToColorTableWithLibpng) {
  Bytes frame(61440);
  // i * 13 + i / 256 cycles the index through all byte values, high bits included.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13 + i / 256);
  auto png = encode_indexed_png(frame);
  ASSERT_TRUE(png.ok());
  uint32_t w = 0, h = 0;
  const Bytes rgb = decode_with_libpng(*png, w, h);
  ASSERT_EQ(w, 256u);
  ASSERT_EQ(h, 240u);
  ASSERT_EQ(rgb.size(), 61440u * 3);
  for (size_t i = 0; i < frame.size(); ++i) {
    const auto& c = COLOR_TABLE[frame[i] & 0x3F];
    ASSERT_EQ(rgb[3 * i], c[0]) << i;
    ASSERT_EQ(rgb[3 * i + 1], c[1]) << i;
    ASSERT_EQ(rgb[3 * i + 2], c[2]) << i;
  }
}

TEST(IndexedPng, HighBitsIgnoredAndTinyFrame) {
  auto a = encode_indexed_png_wh(1, 1, Bytes{0x41});
  auto b = encode_indexed_png_wh(1, 1, Bytes{0x01});
  ASSERT_TRUE(a.ok() && b.ok());
  // 0x41 and 0x01 share their low 6 bits, so the two files must match.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->size(), expected_size(1, 1));
  // One stored block of 4 raw bytes: filter byte and one RGB pixel.
  EXPECT_EQ((*a)[43], 1);
  // The block header sits at 33 + 8 (chunk length and type) + 2 (zlib header) = 43, and its LEN
  // follows at 44.
  EXPECT_EQ(qn_util::read_u16_le(&(*a)[44]), 4u);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(decode_with_libpng(*a, w, h), (Bytes{0x00, 0x00, 0xFC}));
}

TEST(IndexedPng, RefusesImpossibleSizes) {
  struct Case {
    uint64_t w, h;
    size_t len;
    const char* message;
  };
  // 61,439 is one byte short of 256 x 240, and 1 << 32 is the first width or height that does not
  // fit in 32 bits.
  const Case cases[] = {
      {0, 240, 0, "PNG dimensions must be non-zero"},
      {256, 0, 0, "PNG dimensions must be non-zero"},
      {256, 240, 61439, "indexed length != width*height"},
      {1ull << 32, 1, 0, "width fits u32"},
      {1, 1ull << 32, 0, "height fits u32"},
  };
  for (const auto& c : cases) {
    auto r = encode_indexed_png_wh(c.w, c.h, Bytes(c.len));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace qn_ppu::png
