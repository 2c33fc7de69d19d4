// Feeds decode_png_rgba both the raw input and a well-formed PNG built around it, so that
// mutations reach the pixel paths of every colour type, depth and interlace and not only the
// signature check.
#include <cstdint>
#include <cstdlib>

#include "../tests/png_craft.hpp"
#include "qn_ppu/png.hpp"
#include "qn_render/png_io.hpp"

namespace {

using qn_util::Bytes;
using qn_util::ByteView;

void check(ByteView png) {
  const auto r = qn_render::png_io::decode_png_rgba(png);
  if (!r) return;
  const auto& img = *r;
  if (img.width == 0 || img.height == 0 || img.width > qn_render::png_io::MAX_DIMENSION ||
      img.height > qn_render::png_io::MAX_DIMENSION || img.pixels.size() != size_t{img.width} * img.height * 4)
    std::abort();
}

struct Reader {
  ByteView data;
  size_t at = 0;
  uint8_t byte() { return at < data.size() ? data[at++] : 0; }
  ByteView rest() { return data.subspan(std::min(at, data.size())); }
};

Bytes built_png(ByteView data) {
  static const uint8_t kTypes[] = {0, 2, 3, 4, 6};
  static const uint8_t kDepths[] = {1, 2, 4, 8, 16};
  Reader in{data};
  const uint8_t mode = in.byte();
  Bytes ihdr;
  if (mode & 0x80) {  // any header at all, large sizes included
    qn_util::push_u32_be(ihdr, uint32_t{in.byte()} << 8 | in.byte());
    qn_util::push_u32_be(ihdr, uint32_t{in.byte()} << 8 | in.byte());
    ihdr.insert(ihdr.end(), {in.byte(), in.byte(), in.byte(), in.byte(), in.byte()});
  } else {
    qn_util::push_u32_be(ihdr, 1 + in.byte() % 40);
    qn_util::push_u32_be(ihdr, 1 + in.byte() % 40);
    ihdr.insert(ihdr.end(), {kDepths[in.byte() % 5], kTypes[mode % 5], 0, 0, static_cast<uint8_t>(mode >> 3 & 1)});
  }
  Bytes png = qn_render::png_craft::signature();
  qn_ppu::png::png_chunk("IHDR", ihdr, png);
  if (mode & 0x10) {
    Bytes plte(3 * (1 + in.byte()));
    for (auto& b : plte) b = in.byte();
    qn_ppu::png::png_chunk("PLTE", plte, png);
  }
  if (mode & 0x20) {
    Bytes trns(in.byte() % 16);
    for (auto& b : trns) b = in.byte();
    qn_ppu::png::png_chunk("tRNS", trns, png);
  }
  // Now and then the image data goes in as it is, not as a valid zlib stream.
  const Bytes idat = (mode & 0x40) ? Bytes(in.rest().begin(), in.rest().end())
                                   : qn_render::png_craft::zlib_stored(in.rest());
  qn_ppu::png::png_chunk("IDAT", idat, png);
  qn_ppu::png::png_chunk("IEND", {}, png);
  return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  check(input);
  check(built_png(input));
  return 0;
}
