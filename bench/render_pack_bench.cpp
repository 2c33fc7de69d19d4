#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "qn_render/pack.hpp"
#include "qn_render/png_io.hpp"

namespace {

using qn_util::Bytes;

Bytes random_png(uint32_t w, uint32_t h, uint32_t seed, bool sparse) {
  Bytes rgba(size_t{w} * h * 4);
  // Blocks of 4x4 art pixels, like upscaled tiles; sparse sheets leave most cells transparent.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      std::mt19937 block(seed * 7919 + (y / 4) * 4099 + x / 4);
      uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      p[0] = static_cast<uint8_t>(block());
      p[1] = static_cast<uint8_t>(block());
      p[2] = static_cast<uint8_t>(block());
      p[3] = sparse && (block() % 4 == 0) ? 0 : 255;
    }
  return *qn_render::png_io::encode_png_rgba(w, h, rgba, {});
}

// An HD pack the size of a full replacement at scale 4: 32 page sheets (one per CHR page),
// 256 hand-placed tiles with colour variants on a free sheet, two 1024x960 layers (one
// animated over four frames) and four actor clips.
struct BenchPack {
  std::map<std::string, Bytes> files;

  BenchPack() {
    std::string sheets, tiles, clips;
    for (int p = 0; p < 32; ++p) {
      files["pages/p" + std::to_string(p) + ".png"] = random_png(512, 512, p + 1, true);
      sheets += (p ? ", " : "") + std::string(R"({"file": "pages/p)") + std::to_string(p) + R"(.png", "page": )" +
                std::to_string(p) + "}";
    }
    files["free.png"] = random_png(512, 512, 99, false);
    sheets += R"(, {"file": "free.png", "colors": [15, 22, 48]})";
    for (int t = 0; t < 256; ++t) {
      tiles += (t ? ", " : "") + std::string(R"({"page": 0, "tile": )") + std::to_string(t) +
               R"(, "sheet": 32, "x": )" + std::to_string((t % 16) * 32) + R"(, "y": )" + std::to_string((t / 16) * 32) +
               "}";
    }
    for (int f = 0; f < 4; ++f) files["sky" + std::to_string(f) + ".png"] = random_png(1024, 960, 200 + f, false);
    for (int f = 0; f < 8; ++f) files["hero" + std::to_string(f) + ".png"] = random_png(64, 96, 300 + f, true);
    for (const char* c : {"walk", "idle", "jump", "hurt"})
      clips += std::string(clips.empty() ? "" : ", ") + R"({"character": "hero", "name": ")" + c +
               R"(", "fps": 12, "frames": [{"file": "hero0.png", "pivot": [32, 96]}, {"file": "hero1.png", "pivot": [32, 96]}]})";
    files["pack.json"] = Bytes();
    const std::string manifest =
        R"({"format": "qnrs-hdpack", "version": 1, "name": "bench", "scale": 4, "sheets": [)" + sheets +
        R"(], "tiles": [)" + tiles + R"(], "layers": [{"file": "sky0.png", "scroll": 50},
        {"frames": ["sky0.png", "sky1.png", "sky2.png", "sky3.png"], "fps": 8, "depth": "front"}],
        "actor_clips": [)" + clips + "]}";
    files["pack.json"].assign(manifest.begin(), manifest.end());
  }
};

void BM_LoadBenchPack(benchmark::State& state) {
  const BenchPack pack;
  const qn_render::PackReader reader = [&pack](const std::string& path) -> qn_util::Result<Bytes, qn_util::Error> {
    const auto it = pack.files.find(path);
    if (it == pack.files.end()) return qn_util::err(qn_util::Error{"no such file"});
    return it->second;
  };
  for (auto _ : state) {
    auto loaded = qn_render::pack::HdPack::load(reader);
    if (!loaded) state.SkipWithError(loaded.error().message().c_str());
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadBenchPack)->Unit(benchmark::kMillisecond);

}  // namespace
