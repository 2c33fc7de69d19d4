// The whole randomizer on the synthetic image, 200 seeds per option preset. The figure that
// matters is per seed: the median and the 99th percentile (targets: 0.5 s and 5 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace {

constexpr int kSeeds = 200;

void BM_RandomizeUnverified(benchmark::State& state) {
  static const qn_rando_testkit::SyntheticVanilla vanilla;
  const qn_rando_testkit::Preset preset = qn_rando_testkit::bench_presets()[static_cast<size_t>(state.range(0))];
  state.SetLabel(std::string(preset.name));
  std::vector<double> seconds;
  for (auto _ : state) {
    seconds.clear();
    for (int s = 0; s < kSeeds; ++s) {
      const auto t0 = std::chrono::steady_clock::now();
      auto out = qn_rando::randomize_unverified(vanilla.body(), std::to_string(s), preset.flags, std::nullopt);
      const auto t1 = std::chrono::steady_clock::now();
      if (!out) state.SkipWithError(out.error().message().c_str());
      benchmark::DoNotOptimize(out);
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_s"] = seconds[seconds.size() / 2];
  state.counters["p99_s"] = seconds[seconds.size() * 99 / 100];
}
BENCHMARK(BM_RandomizeUnverified)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
