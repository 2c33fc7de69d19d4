// The decoded total is bounded from the images' headers before anything is decoded, and images
// are decoded only when their pixels are needed, without changing which fault comes first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack_fixture.hpp"
#include "png_craft.hpp"

namespace qn_render::pack {
namespace {

using pack_fixture::MemoryPack;
using qn_util::Bytes;

std::string manifest(const std::string& rest) { return R"({"version": 1, "name": "t", "scale": 1, )" + rest + "}"; }

// Free sheets s0.png ... s{n-1}.png.
std::string sheets(int n) {
  std::string s = R"("sheets": [)";
  for (int i = 0; i < n; ++i) s += std::string(i ? ", " : "") + R"({"file": "s)" + std::to_string(i) + R"(.png"})";
  return s + "]";
}

// A sound header over image data that ends inside the first pixel: decoding it fails, its
// header read does not.
Bytes broken_stream(uint32_t w, uint32_t h) {
  return png_craft::png_file(png_craft::ihdr(w, h, 8, 6), {}, Bytes{0, 1});
}

std::string png_fault(const std::string& path, const Bytes& png) {
  return path + ": " + png_io::decode_png_rgba(png).error().message();
}

// 17 distinct 4096x4096 sheets, each 64 MiB decoded but a few hundred KiB on disk: the first
// 16 fill the 1 GiB exactly, the 17th goes over (sheets), or a layer after the 16th does.
TEST(PackBudget, DecodedImagesStopAtOneGibibyte) {
  const Bytes big = *png_io::encode_png_rgba(4096, 4096, Bytes(size_t{4096} * 4096 * 4, 0), {});
  for (const bool layer : {false, true}) {
    SCOPED_TRACE(layer ? "layer" : "sheet");
    MemoryPack p;
    for (int i = 0; i < 17; ++i) p.files["s" + std::to_string(i) + ".png"] = big;
    const std::string layers = layer ? R"(, "layers": [{"file": "s16.png"}])" : "";
    const auto r = p.load(manifest(sheets(layer ? 16 : 17) + layers));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), layer ? R"(pack.json layers[0] ("s16.png"): layer images exceed 1024 MiB decoded)"
                                         : R"(pack.json sheets[16] ("s16.png"): sheet images exceed 1024 MiB decoded)");
    EXPECT_EQ((*p.reads)["s16.png"], 1);
  }
}

// Over the budget, the images read before the one that goes over are not decoded, so a broken
// stream among them is not found. A fault found without inflating comes first, and so does a
// broken image decoded at once: a page sheet, or a file larger than its pixels. Every other
// sheet here is a 4096x4096 header over a broken stream; sixteen fill the budget.
TEST(PackBudget, OverBudgetPackReportsTheBudgetBeforeBrokenStreams) {
  const Bytes filler = broken_stream(4096, 4096);
  const Bytes bad_header = [&] {
    Bytes b = filler;
    b[29] ^= 1;  // IHDR's CRC
    return b;
  }();
  const std::string budget = R"(pack.json sheets[16] ("s16.png"): sheet images exceed 1024 MiB decoded)";
  struct Case {
    const char* name;
    int at;  // the sheet that differs
    Bytes png;
    bool page;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"broken streams only", 0, filler, false, budget},
      {"broken header", 0, bad_header, false, png_fault("s0.png", bad_header)},
      {"broken page sheet", 0, broken_stream(128, 128), true, png_fault("s0.png", broken_stream(128, 128))},
      {"broken 1x1 image, its file larger than its pixels", 0, broken_stream(1, 1), false,
       png_fault("s0.png", broken_stream(1, 1))},
      // Not the budget, so the images read before are decoded first, and the first is broken.
      {"broken header on the sheet that goes over", 16, bad_header, false, png_fault("s0.png", filler)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPack p;
    std::string list;
    for (int i = 0; i < 17; ++i) {
      const std::string name = "s" + std::to_string(i) + ".png";
      p.files[name] = i == c.at ? c.png : filler;
      list += std::string(i ? ", " : "") + R"({"file": ")" + name + (i == c.at && c.page ? R"(", "page": 0})" : R"("})");
    }
    const auto r = p.load(manifest(R"("sheets": [)" + list + "]"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// Within the budget, a broken image whose decoding waited still comes before every later fault.
TEST(PackBudget, BrokenImageReadEarlierComesFirst) {
  const Bytes broken = broken_stream(16, 16);
  const std::string fault = png_fault("b.png", broken);
  struct Case {
    const char* name;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"alone", R"("sheets": [{"file": "b.png"}])"},
      {"then a sheet's fault", R"("sheets": [{"file": "b.png"}, {"file": "g.png", "layout": "grid"}])"},
      {"then an unreadable sheet", R"("sheets": [{"file": "b.png"}, {"file": "missing.png"}])"},
      {"then a tile's fault", R"("sheets": [{"file": "b.png"}], "tiles": [{"page": 32, "tile": 0, "sheet": 0, "x": 0, "y": 0}])"},
      {"then a layer's fault", R"("sheets": [{"file": "b.png"}], "layers": [{"file": "g.png", "scroll": 101}])"},
      {"a layer, then a layer's fault", R"("layers": [{"file": "b.png"}, {"file": "g.png", "x": 70000}])"},
      {"then an actor clip's fault",
       R"("layers": [{"file": "b.png"}], "actor_clips": [{"character": "c", "name": "n", "fps": 0, "frames": []}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPack p;
    p.files["b.png"] = broken;
    p.files["g.png"] = pack_fixture::solid_png(8, 8);
    const auto r = p.load(manifest(c.rest));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), fault);
    EXPECT_EQ((*p.reads)["b.png"], 1);
  }
}

}  // namespace
}  // namespace qn_render::pack
