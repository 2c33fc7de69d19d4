// The whole randomizer on the synthetic image, 200 seeds per option preset. The figure that
// matters is per seed: the median and the 99th percentile (targets: 0.5 s and 5 s). Then the
// slowest runs there are: records no seed satisfies, which make every attempt.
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

// Flag records no seed satisfies: the run makes all 64 attempts and fails. Those whose
// overworld could never pass its items-in-place check once drew 200 overworlds on each
// attempt and ran for minutes; such a game is now sent back before any overworld is drawn.
// Target: each ends within 5 s.
void BM_RecordNoSeedSatisfies(benchmark::State& state) {
  static const qn_rando_testkit::SyntheticVanilla vanilla;
  static constexpr const char* kRecords[] = {
      "14CAAAP8IAAAAAAAAAAqhOAAEBAAgQAICFEYAIJCgABhAAAABM",  // a palace layout no seed finds
      "1fCJmBAJoIH-EAAAIAgIDCAYQhCBAHABAbAACBiAYDMCgBINoBSQoCwBUQgD8AAAB",  // no placement finishes the game
  };
  const char* record = kRecords[static_cast<size_t>(state.range(0))];
  state.SetLabel(record);
  const auto flags = qn_rando::flags::Flags::from_flag_string(record);
  if (!flags) {
    state.SkipWithError(flags.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto out = qn_rando::randomize_unverified(vanilla.body(), "a", *flags, std::nullopt);
    if (out) state.SkipWithError("a seed satisfied the record");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RecordNoSeedSatisfies)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
