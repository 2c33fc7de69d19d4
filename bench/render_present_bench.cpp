#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "hd_scene.hpp"
#include "qn_render/camera.hpp"
#include "qn_render/png_io.hpp"
#include "qn_render/presenter.hpp"

namespace {

using qn_render::presenter::Presenter;

void write_png(const char* name, uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
  const char* dir = std::getenv("QN_BENCH_PNG");  // QN_BENCH_PNG=dir keeps the picture, to look at
  if (!dir) return;
  auto png = qn_render::png_io::encode_png_rgba(w, h, rgba, {});
  if (!png) return;
  std::ofstream f(std::string(dir) + "/" + name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// The benchmark scene's actors as the game would ask for them.
std::vector<qn_render::actors::ActorInput> scene_inputs(const qn_bench::HdScene& sc) {
  std::vector<qn_render::actors::ActorInput> inputs;
  for (const auto& a : sc.actors) {
    qn_render::actors::ActorInput in;
    in.character = sc.pack->actor_clips.clips[a.clip].character;
    in.clip = "walk";
    in.anchor = a.anchor;
    in.oam_mask = a.oam_mask;
    in.priority_oam = a.priority_oam;
    in.slot = static_cast<uint8_t>(inputs.size());
    inputs.push_back(in);
  }
  return inputs;
}

struct PresentRun {
  qn_bench::HdScene scene;
  Presenter presenter;
  std::vector<qn_render::actors::ActorInput> inputs;

  PresentRun(uint32_t scale, uint8_t tiles)
      : scene(qn_bench::hd_bench_scene(scale, tiles)), presenter(*Presenter::create(scale, tiles, true, true)) {
    inputs = scene_inputs(scene);
    (void)presenter.set_pack(std::move(*scene.pack));
    presenter.scene = qn_render::compositor::SceneKey{300, 0, 1, 2, 3};
    for (auto& row : presenter.margins().rows) row = scene.margins ? scene.margins->rows[0] : row;
  }
  std::span<const uint8_t> frame(uint64_t n) {
    presenter.set_actors(n, inputs, 60.0988);
    return *presenter.present(scene.nes, scene.record, scene.chr);
  }
};

void present(benchmark::State& state, uint32_t scale, uint8_t tiles) {
  PresentRun run(scale, tiles);
  uint64_t n = 0;
  std::span<const uint8_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(out = run.frame(n++));
  write_png(("present_s" + std::to_string(scale) + "_t" + std::to_string(tiles) + ".png").c_str(),
            run.presenter.output_width(), run.presenter.output_height(), out);
}

void BM_PresentScale4(benchmark::State& s) { present(s, 4, 0); }
void BM_PresentScale4Margins11(benchmark::State& s) { present(s, 4, 11); }
void BM_PresentScale8Margins20(benchmark::State& s) { present(s, 8, 20); }
BENCHMARK(BM_PresentScale4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScale4Margins11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScale8Margins20)->Unit(benchmark::kMillisecond);

// Run alone (--benchmark_filter=PresentPeakMemory) so the figure is this process's own.
void BM_PresentPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    PresentRun run(8, 20);
    for (uint64_t n = 0; n < 600; ++n) benchmark::DoNotOptimize(run.frame(n).data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PresentPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ResampleScale4To1440p(benchmark::State& state) {
  PresentRun run(4, 11);
  const auto frame = run.frame(0);
  std::vector<uint8_t> out(2560 * 1440 * 4);
  qn_render::camera::Resampler r;
  const qn_render::camera::SourceFrame src{frame, run.presenter.output_width(), run.presenter.output_height(), 4};
  std::vector<qn_render::camera::HudCell> cells(4);
  for (size_t k = 0; k < cells.size(); ++k) {
    cells[k].x = static_cast<int32_t>(90 + 8 * k);
    cells[k].y = 8;
    cells[k].mask.fill(0x3C);
  }
  for (auto _ : state) {
    r.resample(src, {out, 2560, 1440}, {200, 140, 2, 16}, cells);
    benchmark::DoNotOptimize(out.data());
  }
  std::vector<uint8_t> hd(1280 * 720 * 4);
  r.resample(src, {hd, 1280, 720}, {200, 140, 2, 16}, cells);
  write_png("resample_zoom2_720p.png", 1280, 720, hd);
}
BENCHMARK(BM_ResampleScale4To1440p)->Unit(benchmark::kMillisecond);

}  // namespace
