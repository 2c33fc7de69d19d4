// Many large images: the decoded total is bounded before any image past it is decoded.
#include <gtest/gtest.h>

#include <string>

#include "pack_fixture.hpp"

namespace qn_render::pack {
namespace {

using pack_fixture::MemoryPack;

// 17 distinct 4096x4096 sheets, each 64 MiB decoded but a few hundred KiB on disk: the first
// 16 fill the 1 GiB exactly, the 17th goes over (sheets), or a layer after the 16th does.
TEST(PackBudget, DecodedImagesStopAtOneGibibyte) {
  const qn_util::Bytes big = pack_fixture::solid_png(4096, 4096, {0, 0, 0, 0});
  for (const bool layer : {false, true}) {
    SCOPED_TRACE(layer ? "layer" : "sheet");
    MemoryPack p;
    std::string sheets;
    for (int i = 0; i < 17; ++i) {
      p.files["s" + std::to_string(i) + ".png"] = big;
      if (i < 16 || !layer) sheets += std::string(i ? ", " : "") + R"({"file": "s)" + std::to_string(i) + R"(.png"})";
    }
    const std::string layers = layer ? R"(, "layers": [{"file": "s16.png"}])" : "";
    const auto r = p.load(R"({"version": 1, "name": "t", "scale": 1, "sheets": [)" + sheets + "]" + layers + "}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), layer ? R"(pack.json layers[0] ("s16.png"): layer images exceed 1024 MiB decoded)"
                                         : R"(pack.json sheets[16] ("s16.png"): sheet images exceed 1024 MiB decoded)");
    EXPECT_EQ((*p.reads)["s16.png"], 1);
  }
}

}  // namespace
}  // namespace qn_render::pack
