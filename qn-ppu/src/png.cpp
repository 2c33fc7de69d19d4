/*
 * Turns a frame of palette indices into a complete PNG byte stream: the signature, an IHDR for
 * 8-bit RGB, one IDAT holding a zlib stream of uncompressed deflate blocks, and an empty IEND.
 * Each pixel byte is masked to six bits and looked up in COLOR_TABLE, and each row starts with
 * filter byte 0. png_chunk frames the small chunks. IDAT is framed in place, since its length
 * follows from the block count. Its Adler-32 is taken in a second pass over the written bytes.
 */
#include "qn_ppu/png.hpp"

#include <algorithm>

#include "qn_util/adler32.hpp"
#include "qn_util/crc32.hpp"

namespace qn_ppu::png {

using qn_util::Bytes;
using qn_util::ByteView;

const std::array<std::array<uint8_t, 3>, 64> COLOR_TABLE = {{
    {0x7C, 0x7C, 0x7C}, {0x00, 0x00, 0xFC}, {0x00, 0x00, 0xBC}, {0x44, 0x28, 0xBC}, {0x94, 0x00, 0x84},
    {0xA8, 0x00, 0x20}, {0xA8, 0x10, 0x00}, {0x88, 0x14, 0x00}, {0x50, 0x30, 0x00}, {0x00, 0x78, 0x00},
    {0x00, 0x68, 0x00}, {0x00, 0x58, 0x00}, {0x00, 0x40, 0x58}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00}, {0xBC, 0xBC, 0xBC}, {0x00, 0x78, 0xF8}, {0x00, 0x58, 0xF8}, {0x68, 0x44, 0xFC},
    {0xD8, 0x00, 0xCC}, {0xE4, 0x00, 0x58}, {0xF8, 0x38, 0x00}, {0xE4, 0x5C, 0x10}, {0xAC, 0x7C, 0x00},
    {0x00, 0xB8, 0x00}, {0x00, 0xA8, 0x00}, {0x00, 0xA8, 0x44}, {0x00, 0x88, 0x88}, {0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0xF8, 0xF8, 0xF8}, {0x3C, 0xBC, 0xFC}, {0x68, 0x88, 0xFC},
    {0x98, 0x78, 0xF8}, {0xF8, 0x78, 0xF8}, {0xF8, 0x58, 0x98}, {0xF8, 0x78, 0x58}, {0xFC, 0xA0, 0x44},
    {0xF8, 0xB8, 0x00}, {0xB8, 0xF8, 0x18}, {0x58, 0xD8, 0x54}, {0x4C, 0xD8, 0x58}, {0x00, 0xE8, 0xD8},
    {0x78, 0x78, 0x78}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0xFC, 0xFC, 0xFC}, {0xA4, 0xE4, 0xFC},
    {0xB8, 0xB8, 0xF8}, {0xD8, 0xB8, 0xF8}, {0xF8, 0xB8, 0xF8}, {0xF8, 0xA4, 0xC0}, {0xF0, 0xD0, 0xB0},
    {0xFC, 0xE0, 0xA8}, {0xF8, 0xD8, 0x78}, {0xD8, 0xF8, 0x78}, {0xB8, 0xF8, 0xB8}, {0xB8, 0xF8, 0xD8},
    {0x00, 0xFC, 0xFC}, {0xF8, 0xD8, 0xF8}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00},
}};

std::string PngError::message() const {
  switch (kind) {
    case Kind::ZeroDimension: return "PNG dimensions must be non-zero";
    case Kind::LengthMismatch: return "indexed length != width*height";
    case Kind::WidthTooLarge: return "width fits u32";
    case Kind::HeightTooLarge: return "height fits u32";
  }
  return {};
}

// The CRC starts at type_at, so it covers the type and the data but not the length field.
void png_chunk(const char (&type)[5], ByteView data, Bytes& out) {
  qn_util::push_u32_be(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  qn_util::push_u32_be(out, qn_util::crc32(ByteView(out).subspan(type_at)));
}

qn_util::Result<Bytes, PngError> encode_indexed_png(ByteView frame) { return encode_indexed_png_wh(256, 240, frame); }

qn_util::Result<Bytes, PngError> encode_indexed_png_wh(uint64_t width, uint64_t height, ByteView pixels) {
  using Kind = PngError::Kind;
  if (width == 0 || height == 0) return qn_util::err(PngError{Kind::ZeroDimension});
  if (width > UINT32_MAX) return qn_util::err(PngError{Kind::WidthTooLarge});
  if (height > UINT32_MAX) return qn_util::err(PngError{Kind::HeightTooLarge});
  // Dividing avoids overflowing width*height: 61,440 bytes at width 256 give exactly 240 rows with
  // no remainder.
  if (pixels.size() / width != height || pixels.size() % width != 0)
    return qn_util::err(PngError{Kind::LengthMismatch});

  constexpr size_t kMaxBlock = 65535;
  // One filter byte plus three bytes per pixel: width 256 gives 769 per row, so 240 rows make
  // 184,560 raw bytes.
  const size_t row_len = 1 + 3 * width;
  const size_t raw_len = height * row_len;
  // A stored deflate block holds at most 65,535 bytes, so 184,560 raw bytes need 3 blocks.
  const size_t blocks = std::max<size_t>(1, (raw_len + kMaxBlock - 1) / kMaxBlock);

  Bytes out;
  // Signature 8, IHDR chunk 25, IDAT framing 12, zlib header 2, 5 per block header, raw data,
  // Adler 4, IEND chunk 12.
  out.reserve(8 + 25 + 12 + 2 + blocks * 5 + raw_len + 4 + 12);
  static const uint8_t kSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));

  Bytes ihdr;
  qn_util::push_u32_be(ihdr, static_cast<uint32_t>(width));
  qn_util::push_u32_be(ihdr, static_cast<uint32_t>(height));
  // Bit depth 8, colour type 2 (truecolour), default compression and filter methods, no interlace.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  png_chunk("IHDR", ihdr, out);

  // The IDAT chunk is written in place: its length is known, and its CRC is taken at the end.
  const size_t idat_len = 2 + blocks * 5 + raw_len + 4;
  qn_util::push_u32_be(out, static_cast<uint32_t>(idat_len));
  const size_t type_at = out.size();
  // 0x78 selects deflate with a 32 KiB window; 0x7801 is a multiple of 31, as the zlib header
  // check requires.
  out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});

  qn_util::Adler32 adler;
  size_t raw_pos = 0;      // position within the raw image
  size_t block_left = 0;   // bytes still to write in the current stored block
  auto put = [&](uint8_t b) {
    // A new stored-block header starts when the previous block is full: BFINAL only on the block
    // that reaches raw_len, then LEN and its complement little-endian. For 184,560 bytes the
    // blocks are 65,535, 65,535 and 53,490.
    if (block_left == 0) {
      const size_t len = std::min(kMaxBlock, raw_len - raw_pos);
      const bool last = raw_pos + len == raw_len;
      out.push_back(last ? 1 : 0);
      qn_util::push_u16_le(out, static_cast<uint16_t>(len));
      qn_util::push_u16_le(out, static_cast<uint16_t>(~len));
      block_left = len;
    }
    out.push_back(b);
    --block_left;
    ++raw_pos;
  };
  const size_t raw_start = out.size();
  for (size_t y = 0; y < height; ++y) {
    put(0);
    for (size_t x = 0; x < width; ++x) {
      const auto& rgb = COLOR_TABLE[pixels[y * width + x] & 0x3F];
      put(rgb[0]);
      put(rgb[1]);
      put(rgb[2]);
    }
  }
  // The Adler-32 covers the raw image only, not the stored-block headers.
  for (size_t at = raw_start, left = raw_len; left > 0;) {
    const size_t len = std::min(kMaxBlock, left);
    // Skips the 5-byte block header; the lengths repeat put's split, so each span lands on raw
    // bytes only.
    at += 5;
    adler.update(ByteView(out).subspan(at, len));
    at += len;
    left -= len;
  }
  qn_util::push_u32_be(out, adler.finish());
  // The CRC runs from the IDAT type through the zlib header, blocks and Adler-32.
  qn_util::push_u32_be(out, qn_util::crc32(ByteView(out).subspan(type_at)));

  png_chunk("IEND", {}, out);
  return out;
}

}  // namespace qn_ppu::png
