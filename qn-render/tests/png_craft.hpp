#pragma once
// Hand-built PNG files for the decoder's tests and fuzz target: exact headers, chunks and
// scanlines, with the image data in stored (uncompressed) deflate blocks.

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "qn_ppu/png.hpp"
#include "qn_util/adler32.hpp"
#include "qn_util/bytes.hpp"

namespace qn_render::png_craft {

inline qn_util::Bytes zlib_stored(qn_util::ByteView raw) {
  qn_util::Bytes z{0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    z.push_back(at + n == raw.size() ? 1 : 0);
    qn_util::push_u16_le(z, static_cast<uint16_t>(n));
    qn_util::push_u16_le(z, static_cast<uint16_t>(~n));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < raw.size());
  qn_util::push_u32_be(z, qn_util::adler32(raw));
  return z;
}

inline qn_util::Bytes signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline qn_util::Bytes ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t color_type,
                           uint8_t interlace = 0) {
  qn_util::Bytes b;
  qn_util::push_u32_be(b, width);
  qn_util::push_u32_be(b, height);
  b.insert(b.end(), {depth, color_type, 0, 0, interlace});
  return b;
}

struct Chunk {
  const char (&type)[5];
  qn_util::Bytes data;
};

// Signature, IHDR, the given chunks, one IDAT holding `scanlines` (filter bytes included), IEND.
inline qn_util::Bytes png_file(const qn_util::Bytes& header, std::initializer_list<Chunk> before_idat,
                               qn_util::ByteView scanlines) {
  qn_util::Bytes out = signature();
  qn_ppu::png::png_chunk("IHDR", header, out);
  for (const Chunk& c : before_idat) qn_ppu::png::png_chunk(c.type, c.data, out);
  qn_ppu::png::png_chunk("IDAT", zlib_stored(scanlines), out);
  qn_ppu::png::png_chunk("IEND", {}, out);
  return out;
}

}  // namespace qn_render::png_craft
