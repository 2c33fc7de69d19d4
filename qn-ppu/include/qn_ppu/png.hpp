#pragma once
// Frames of palette indices as uncompressed true-colour PNG images.

#include <array>
#include <cstdint>
#include <string>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_ppu::png {

// The console's 64 colours as RGB; a pixel byte p shows entry p & $3F.
extern const std::array<std::array<uint8_t, 3>, 64> COLOR_TABLE;

struct PngError {
  enum class Kind : uint8_t { ZeroDimension, LengthMismatch, WidthTooLarge, HeightTooLarge };
  Kind kind;
  std::string message() const;
};

// A 256x240 frame (61,440 bytes).
qn_util::Result<qn_util::Bytes, PngError> encode_indexed_png(qn_util::ByteView frame);
qn_util::Result<qn_util::Bytes, PngError> encode_indexed_png_wh(uint64_t width, uint64_t height,
                                                                qn_util::ByteView pixels);
// Appends one chunk: length, type, data, CRC-32 over type and data.
void png_chunk(const char (&type)[5], qn_util::ByteView data, qn_util::Bytes& out);

}  // namespace qn_ppu::png
