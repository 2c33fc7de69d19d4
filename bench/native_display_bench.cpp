// The display's effects path: post effects on a composed frame, and the camera zoom into a
// large window, on the frame sizes the presenter produces.
#include <benchmark/benchmark.h>

#include <memory>

#include "hd_scene.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_native/display/display_fx.hpp"

namespace {

using qn_core::enh::display::DisplayEnh;
using qn_native::display_enh::DisplayFx;

DisplayEnh post_effects() {
  DisplayEnh e;
  e.effects_enabled = true;
  e.blur = 0.5f;
  e.bloom = 0.5f;
  e.saturation = 0.3f;
  return e;
}

// DisplayFx::finish over a composed frame of (256 + 16 x tiles) x 240 console pixels at
// `scale`, into `target` when given (zoom), as Display::present runs it every frame.
void finish(benchmark::State& state, uint32_t scale, uint8_t tiles, const DisplayEnh& enh,
            std::optional<qn_native::display_enh::Size> target, bool baseline_vectors = false) {
  const uint32_t w = (256 + 16u * tiles) * scale, h = 240 * scale;
  const auto frame = qn_bench::bench_image(w, h, 34, false);
  auto game = std::make_unique<qn_core::game::Game>();
  game->ram[qn_core::routines::ram_map::GAME_MODE] = 11;  // side view: zoom allowed, status bar kept
  DisplayFx fx;
  fx.post.baseline_vectors = baseline_vectors;
  const uint32_t margin = 8u * tiles;
  for (auto _ : state) {
    ++game->frame;
    fx.camera.step(*game, margin, enh.camera_zoom);
    benchmark::DoNotOptimize(fx.finish(frame.pixels, w, h, scale, margin, *game, enh, target).data());
  }
  state.counters["pixels"] = static_cast<double>(target ? size_t{target->width} * target->height : size_t{w} * h);
}

void BM_DisplayEffectsScale4(benchmark::State& s) { finish(s, 4, 0, post_effects(), std::nullopt); }
// The same on the vector instructions every x86-64 processor has (no AVX2).
void BM_DisplayEffectsScale4BaselineVectors(benchmark::State& s) {
  finish(s, 4, 0, post_effects(), std::nullopt, true);
}
void BM_DisplayEffectsScale8Widest(benchmark::State& s) { finish(s, 8, 20, post_effects(), std::nullopt); }
void BM_DisplayZoom2Into2560x1440(benchmark::State& s) {
  DisplayEnh e;
  e.camera_zoom = 2;
  finish(s, 4, 11, e, qn_native::display_enh::Size{2560, 1440});
}
void BM_DisplayEffectsAndZoomScale8Widest(benchmark::State& s) {
  DisplayEnh e = post_effects();
  e.camera_zoom = 2;
  finish(s, 8, 20, e, qn_native::display_enh::Size{3840, 2160});
}
BENCHMARK(BM_DisplayEffectsScale4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayEffectsScale4BaselineVectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayZoom2Into2560x1440)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayEffectsScale8Widest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayEffectsAndZoomScale8Widest)->Unit(benchmark::kMillisecond);

}  // namespace
