#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <random>
#include <string>

#include "qn_render/pack.hpp"
#include "qn_render/png_io.hpp"
#include "qn_render/recorder.hpp"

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

// A hostile pack: 17 distinct, highly compressible 4096x4096 sheets. The first 16 fill the
// decoded budget, so the load fails at the 17th, from the headers: none is decoded.
void BM_LoadOverBudgetPack(benchmark::State& state) {
  const Bytes solid = [] {
    const Bytes rgba(size_t{4096} * 4096 * 4, 0);
    return *qn_render::png_io::encode_png_rgba(4096, 4096, rgba, {});
  }();
  std::string sheets;
  for (int i = 0; i < 17; ++i) sheets += (i ? ", " : "") + std::string(R"({"file": "s)") + std::to_string(i) + R"(.png"})";
  const std::string manifest = R"({"version": 1, "name": "big", "scale": 1, "sheets": [)" + sheets + "]}";
  const qn_render::PackReader reader = [&](const std::string& path) -> qn_util::Result<Bytes, qn_util::Error> {
    if (path == "pack.json") return Bytes(manifest.begin(), manifest.end());
    return solid;
  };
  for (auto _ : state) {
    auto loaded = qn_render::pack::HdPack::load(reader);
    if (loaded) state.SkipWithError("the over-budget pack loaded");
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadOverBudgetPack)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A busy frame: every line rendered with 33 background fetches of a 32x30 nametable using all
// four palettes, and eight sprite rows a line.
qn_ppu::record::FrameRecord busy_frame() {
  qn_ppu::record::FrameRecord f;
  std::mt19937 rng(5);
  std::array<uint8_t, 32 * 30> names{};
  for (auto& n : names) n = static_cast<uint8_t>(rng() % 96);
  for (size_t y = 0; y < qn_ppu::record::LINES; ++y) {
    auto& l = f.lines[y];
    l.rendered = 1;
    l.mask = 0x1E;
    l.start_fine_x = 3;
    for (size_t i = 0; i < 32; ++i) l.palette[i] = static_cast<uint8_t>((i * 5 + y / 60) & 0x3F);
    for (size_t i = 0; i < 33; ++i) {
      const uint8_t tile = names[(y / 8) * 32 + i % 32];
      l.tiles[i] = qn_ppu::record::TileRef{1, static_cast<uint8_t>(i < 16 ? 4 : 5), tile,
                                           static_cast<uint8_t>((i / 2 + y / 16) & 3), 0, 0, 0, 0};
    }
    l.sprite_start = static_cast<uint16_t>(f.sprites.size());
    l.sprite_count = 8;
    for (uint8_t s = 0; s < 8; ++s) {
      qn_ppu::record::SpriteRef r;
      r.oam_index = static_cast<uint8_t>(s + 8 * ((y / 16) & 7));
      r.page = 6;
      r.tile = static_cast<uint8_t>(r.oam_index * 2 + (y & 8 ? 1 : 0));
      r.palette = s & 3;
      f.sprites.push_back(r);
    }
  }
  return f;
}

void BM_RecorderObserve(benchmark::State& state) {
  const auto frame = busy_frame();
  qn_render::recorder::Recorder r;
  r.observe(frame);  // a recording is mostly frames whose tiles were seen before
  for (auto _ : state) r.observe(frame);
  state.counters["entries"] = static_cast<double>(r.size());
}
BENCHMARK(BM_RecorderObserve)->Unit(benchmark::kMicrosecond);

}  // namespace
