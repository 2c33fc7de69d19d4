// Feeds decode_png_rgba (and the header read, which must agree with it) both the raw input and a well-formed PNG built around it, so that
// mutations reach the pixel paths of every colour type, depth and interlace and not only the
// signature check.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>

#include "../tests/png_craft.hpp"
#include "qn_ppu/png.hpp"
#include "qn_render/png_io.hpp"

namespace {

using qn_util::Bytes;
using qn_util::ByteView;

void check(ByteView png) {
  const auto r = qn_render::png_io::decode_png_rgba(png);
  // The header read refuses exactly what decoding refuses before the image data, with the same
  // error, and names the size decoding gives.
  const auto header = qn_render::png_io::decode_png_header(png);
  if (!header && (r || header.error().message() != r.error().message())) std::abort();
  if (!r) return;
  const auto& img = *r;
  if (header->width != img.width || header->height != img.height) std::abort();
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

// Scanline bytes for the image, filter bytes included: one row per line of each pass.
Bytes image_data(uint32_t w, uint32_t h, uint32_t bits_per_pixel, bool interlaced, Reader& in) {
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  static const Pass kWhole[] = {{0, 0, 1, 1}};
  static const Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const ByteView body = in.rest();
  Bytes raw;
  size_t at = 0;
  for (const Pass& p : interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole)) {
    const uint32_t pw = w > p.x0 ? (w - p.x0 + p.dx - 1) / p.dx : 0;
    const uint32_t ph = h > p.y0 ? (h - p.y0 + p.dy - 1) / p.dy : 0;
    if (pw == 0) continue;
    const size_t row = (size_t{pw} * bits_per_pixel + 7) / 8;
    for (uint32_t y = 0; y < ph; ++y) {
      for (size_t i = 0; i <= row; ++i) {
        const uint8_t b = body.empty() ? 0 : body[at++ % body.size()];
        raw.push_back(i == 0 ? b % 5 : b);
      }
    }
  }
  return raw;
}

Bytes built_png(ByteView data) {
  struct Layout {
    uint8_t color_type, depth, channels;
  };
  static const Layout kLayouts[] = {{0, 1, 1}, {0, 2, 1}, {0, 4, 1}, {0, 8, 1}, {0, 16, 1}, {2, 8, 3},
                                    {2, 16, 3}, {3, 1, 1}, {3, 2, 1}, {3, 4, 1}, {3, 8, 1}, {4, 8, 2},
                                    {4, 16, 2}, {6, 8, 4}, {6, 16, 4}};
  Reader in{data};
  const uint8_t mode = in.byte();
  const Layout layout = kLayouts[in.byte() % std::size(kLayouts)];
  const uint32_t w = 1 + in.byte() % 40, h = 1 + in.byte() % 40;
  Bytes ihdr;
  if (mode & 0x80) {  // any header at all, large sizes included
    qn_util::push_u32_be(ihdr, uint32_t{in.byte()} << 8 | in.byte());
    qn_util::push_u32_be(ihdr, uint32_t{in.byte()} << 8 | in.byte());
    ihdr.insert(ihdr.end(), {in.byte(), in.byte(), in.byte(), in.byte(), in.byte()});
  } else {
    ihdr = qn_render::png_craft::ihdr(w, h, layout.depth, layout.color_type, mode & 1);
  }
  Bytes png = qn_render::png_craft::signature();
  qn_ppu::png::png_chunk("IHDR", ihdr, png);
  if (layout.color_type == 3 || (mode & 0x10)) {
    Bytes plte(3 * (1 + in.byte()));
    for (auto& b : plte) b = in.byte();
    qn_ppu::png::png_chunk("PLTE", plte, png);
  }
  if (mode & 0x20) {
    // The right size for the colour type, unless the mode asks for any size.
    const size_t size = (mode & 0x08)                 ? in.byte() % 16
                        : layout.color_type == 0     ? 2
                        : layout.color_type == 2     ? 6
                                                      : 1 + in.byte() % 8;
    Bytes trns(size);
    for (auto& b : trns) b = in.byte();
    qn_ppu::png::png_chunk("tRNS", trns, png);
  }
  // Now and then the image data goes in as it is, not as a valid zlib stream of whole rows.
  const Bytes idat =
      (mode & 0x40) ? Bytes(in.rest().begin(), in.rest().end())
                    : qn_render::png_craft::zlib_stored(image_data(w, h, uint32_t{layout.depth} * layout.channels,
                                                                   mode & 1, in));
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
