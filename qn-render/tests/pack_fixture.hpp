#pragma once
// Packs served from memory for the loader's tests: files by path, a count of reads per path,
// and small images made with the encoder.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "qn_render/pack.hpp"
#include "qn_render/png_io.hpp"

namespace qn_render::pack_fixture {

using qn_util::Bytes;

struct MemoryPack {
  std::map<std::string, Bytes> files;
  std::shared_ptr<std::map<std::string, int>> reads = std::make_shared<std::map<std::string, int>>();

  void put(const std::string& path, std::string_view text) { files[path] = Bytes(text.begin(), text.end()); }

  PackReader reader() const {
    return [files = files, reads = reads](const std::string& path) -> qn_util::Result<Bytes, qn_util::Error> {
      ++(*reads)[path];
      const auto it = files.find(path);
      if (it == files.end()) return qn_util::err(qn_util::Error{"no such file"});
      return it->second;
    };
  }

  qn_util::Result<pack::HdPack, pack::PackError> load(std::string_view manifest) {
    put("pack.json", manifest);
    return pack::HdPack::load(reader());
  }
};

// A w x h PNG whose pixel (x, y) is pixel(x, y) as R, G, B, A.
inline Bytes png(uint32_t w, uint32_t h, const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& pixel) {
  Bytes rgba;
  rgba.reserve(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const auto p = pixel(x, y);
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  auto out = png_io::encode_png_rgba(w, h, rgba, {});
  if (!out) qn_util::fatal("test image did not encode");
  return std::move(*out);
}

inline Bytes solid_png(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba = {10, 20, 30, 255}) {
  return png(w, h, [&](uint32_t, uint32_t) { return rgba; });
}

// A page sheet at scale 1 whose only visible pixel lies in cell 5.
inline Bytes one_cell_page_sheet() {
  return png(128, 128, [](uint32_t x, uint32_t y) -> std::array<uint8_t, 4> {
    return {255, 0, 0, static_cast<uint8_t>(x == 42 && y == 3 ? 255 : 0)};
  });
}

// pack.json's "palette" member: 64 entries, the first one as given, the others black.
inline std::string palette_with_first(const std::string& entry) {
  std::string s = "\"palette\": [" + entry;
  for (int i = 1; i < 64; ++i) s += ", \"#000000\"";
  return s + "]";
}

}  // namespace qn_render::pack_fixture
