/*
 * Times the compositor turning the HD benchmark scene into one output frame at scales 4 and 8,
 * with and without margin tiles, and at scales 1, 4 and 8 with the pack removed. compose_scene
 * builds the scene and a compositor with matching margins once, and sizes the output buffer from
 * output_bytes. Only the actor copy and compose run per iteration. The output size becomes
 * counters, and QN_BENCH_PNG saves the last frame.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "hd_scene.hpp"
#include "qn_render/png_io.hpp"

namespace {

void compose_scene(benchmark::State& state, uint32_t scale, uint8_t tiles, bool with_pack) {
  qn_bench::HdScene sc = qn_bench::hd_bench_scene(scale, tiles);
  // The plain runs drop the actors together with the pack, so nothing in them draws from the pack.
  if (!with_pack) sc.pack.reset(), sc.actors.clear();
  auto c = *qn_render::compositor::Compositor::with_margins(scale, tiles);
  std::vector<uint8_t> out(c.output_bytes());
  for (auto _ : state) {
    c.actors() = sc.actors;  // capacity kept: no allocation
    auto r = c.compose(sc.input(), out);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["width"] = c.output_width();
  state.counters["height"] = c.output_height();
  // QN_BENCH_PNG=dir writes the last composed frame, to look at.
  if (const char* dir = std::getenv("QN_BENCH_PNG")) {
    auto png = qn_render::png_io::encode_png_rgba(c.output_width(), c.output_height(), out, {});
    if (png) {
      // For example, scale 4 with 11 tiles writes compose_s4_t11.png; the plain runs add _plain
      // before the extension.
      std::ofstream f(std::string(dir) + "/compose_s" + std::to_string(scale) + "_t" + std::to_string(tiles) +
                          (with_pack ? "" : "_plain") + ".png",
                      std::ios::binary);
      f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
}

void BM_ComposeScale4(benchmark::State& s) { compose_scene(s, 4, 0, true); }
void BM_ComposeScale4Margins11(benchmark::State& s) { compose_scene(s, 4, 11, true); }
void BM_ComposeScale8Margins20(benchmark::State& s) { compose_scene(s, 8, 20, true); }
void BM_ComposeNoPack(benchmark::State& s) { compose_scene(s, static_cast<uint32_t>(s.range(0)), 0, false); }

BENCHMARK(BM_ComposeScale4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeScale4Margins11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeScale8Margins20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeNoPack)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
