// Loads HD packs served from memory: the input up to its first NUL byte is pack.json, and the
// bytes after it describe the other files, so that mutations reach every check of the loader
// and of the clip loader with images that decode, and not only the JSON reader.
//
// After the NUL, for each of the files "a.png", "b.png", "c.png", "p.pal" in turn: one control
// byte c, then (c & 0x80) raw mode: a length byte n and n bytes taken as the file; otherwise an
// RGBA PNG of width SIDES[c & 7] and height SIDES[(c >> 3) & 7] whose pixels cycle through
// the next 16 bytes. A missing file reads as an error.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "qn_render/pack.hpp"
#include "qn_render/png_io.hpp"

namespace {

using qn_util::Bytes;
using qn_util::ByteView;

constexpr uint32_t SIDES[8] = {1, 8, 16, 24, 32, 128, 256, 3};

struct Cursor {
  ByteView data;
  size_t at = 0;
  bool done() const { return at >= data.size(); }
  uint8_t byte() { return at < data.size() ? data[at++] : 0; }
  ByteView take(size_t n) {
    const size_t k = std::min(n, data.size() - std::min(at, data.size()));
    const ByteView v = data.subspan(at, k);
    at += k;
    return v;
  }
};

Bytes crafted_png(uint8_t control, ByteView colours) {
  const uint32_t w = SIDES[control & 7], h = SIDES[(control >> 3) & 7];
  Bytes rgba(size_t{w} * h * 4, 0);
  if (!colours.empty())
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = colours[(i * 7 + i / 64) % colours.size()];
  auto png = qn_render::png_io::encode_png_rgba(w, h, rgba, {});
  return png ? std::move(*png) : Bytes{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  const size_t nul = std::min<size_t>(std::find(input.begin(), input.end(), 0) - input.begin(), size);
  std::map<std::string, Bytes> files;
  files["pack.json"] = Bytes(input.begin(), input.begin() + static_cast<long>(nul));
  Cursor c{input.subspan(std::min(nul + 1, size))};
  for (const char* name : {"a.png", "b.png", "c.png", "p.pal"}) {
    if (c.done()) break;
    const uint8_t control = c.byte();
    if (control & 0x80) {
      const ByteView raw = c.take(c.byte());
      files[name] = Bytes(raw.begin(), raw.end());
    } else {
      files[name] = crafted_png(control, c.take(16));
    }
  }
  const qn_render::PackReader reader = [&files](const std::string& path) -> qn_util::Result<Bytes, qn_util::Error> {
    const auto it = files.find(path);
    if (it == files.end()) return qn_util::err(qn_util::Error{"no such file"});
    return it->second;
  };

  auto pack = qn_render::pack::HdPack::load(reader);
  if (!pack) {
    if (pack.error().message().empty()) std::abort();
    return 0;
  }
  // What the compositor relies on: slots complete, cells inside their images, one alpha level.
  if (pack->slots.size() != qn_render::pack::SLOT_COUNT) std::abort();
  for (const auto& slot : pack->slots) {
    auto check = [&](const qn_render::pack::CellRef& cell) {
      const auto px = pack->cell_pixels(cell);
      if (uint64_t{px.x} < px.bleed[0] || uint64_t{px.x} + px.size + px.bleed[2] > px.image->width ||
          uint64_t{px.y} < px.bleed[1] || uint64_t{px.y} + px.size + px.bleed[3] > px.image->height)
        std::abort();
    };
    if (slot.default_cell) check(*slot.default_cell);
    for (const auto& v : slot.variants) check(v.second);
  }
  for (const auto& img : pack->images)
    for (size_t i = 3; i < img.pixels.size(); i += 4)
      if (img.pixels[i] != 0 && img.pixels[i] != 255) std::abort();
  for (size_t k = 0; k < pack->actor_clips.clips.size(); ++k)
    for (size_t f = 0; f < pack->actor_clips.clips[k].frames.size(); ++f) (void)pack->actor_clips.ensure(k, f, f);
  return 0;
}
