#pragma once
// PNG files to and from 8-bit RGBA images: pack art in, template sheets and frame dumps out.
// Packs come from other people's disks, so decoding is bounded in size and memory.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_render::png_io {

// Both directions refuse anything wider or taller.
inline constexpr uint32_t MAX_DIMENSION = 4096;
// What the decoder itself may hold at once (room for a 16-bit RGBA working copy of the largest
// image, plus 1 MiB for chunks and inflate state). The RGBA result is not counted here.
inline constexpr size_t DECODE_ALLOC_LIMIT = size_t{MAX_DIMENSION} * MAX_DIMENSION * 8 + 1048576;

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  qn_util::Bytes pixels;  // width * height * 4: R, G, B, A; rows top to bottom, no padding

  // Pixel (x, y) as one value whose bytes in memory order are R, G, B, A (alpha in the top byte).
  uint32_t pixel(uint32_t x, uint32_t y) const;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

struct PngError {
  enum class Kind : uint8_t { Unreadable, EncodeFailed, TooLarge, BufferSize, Unsupported };

  Kind kind = Kind::Unreadable;
  std::string text;        // Unreadable, EncodeFailed, Unsupported
  uint32_t width = 0;      // TooLarge
  uint32_t height = 0;     // TooLarge
  uint64_t expected = 0;   // BufferSize
  uint64_t actual = 0;     // BufferSize

  static PngError unreadable(std::string text);
  static PngError encode_failed(std::string text);
  static PngError too_large(uint32_t width, uint32_t height);
  static PngError buffer_size(uint64_t expected, uint64_t actual);
  static PngError unsupported(std::string text);

  std::string message() const;
};

// A tEXt chunk: Latin-1 keyword (1..79 characters) and text.
using TextChunk = std::pair<std::string, std::string>;

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size a PNG decodes to, after every check decoding makes before the image data (signature,
// header, size limits, the chunks before the first IDAT), with the same errors. A file that
// passes can still fail to decode, but only in its image data; nothing is inflated here.
qn_util::Result<PngHeader, PngError> decode_png_header(qn_util::ByteView png);

// Any PNG (every colour type, bit depth and interlace) as 8-bit RGBA: palettes and tRNS
// become alpha, low-bit greyscale is scaled to 0..255, 16-bit samples keep their high byte.
qn_util::Result<RgbaImage, PngError> decode_png_rgba(qn_util::ByteView png);

// The same, handing each row of the result to `finish_row` once it is final and while it is
// still in cache, so that a pass over every pixel costs no second trip through memory.
using RowFn = void (*)(std::span<uint8_t> row, void* context);
qn_util::Result<RgbaImage, PngError> decode_png_rgba(qn_util::ByteView png, RowFn finish_row, void* context);

// An 8-bit RGBA, non-interlaced PNG: IHDR, one tEXt per entry of `texts` in order, IDAT, IEND.
qn_util::Result<qn_util::Bytes, PngError> encode_png_rgba(uint32_t width, uint32_t height, qn_util::ByteView rgba,
                                                          const std::vector<TextChunk>& texts);

}  // namespace qn_render::png_io
