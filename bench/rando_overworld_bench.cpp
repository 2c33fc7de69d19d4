// The overworld step alone on the synthetic image, 100 seeds per preset: the median and
// the worst seed. Its part of the pipeline's targets (0.5 s median, 5 s at the 99th
// percentile for the whole randomization).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qn_rando/overworld/overworld.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace {

constexpr int kSeeds = 100;

qn_rando::flags::Flags preset(int64_t which) {
  using qn_rando::flags::Biome;
  using qn_rando::flags::Tri;
  qn_rando::flags::Flags f;
  switch (which) {
    case 0:  // every continent's locations shuffled
      f.overworld.west_biome = f.overworld.dm_biome = f.overworld.east_biome = f.overworld.maze_biome =
          Biome::VanillaShuffled;
      break;
    case 1:  // palace swap with the Gilded Palace, hidden places shown
      f.overworld.palaces_swap_continents = Tri::On;
      f.overworld.shuffle_gilded_palace = Tri::On;
      f.overworld.hide_palace = f.overworld.hide_orvane = Tri::Off;
      break;
    default:  // encounters only
      f.overworld.encounter_rate = 3;
      f.overworld.shuffle_encounters = Tri::On;
      break;
  }
  return f;
}

void BM_OverworldStep(benchmark::State& state) {
  static const qn_rando_testkit::SyntheticVanilla vanilla;
  const qn_rando::flags::Flags flags = qn_rando::normalise(preset(state.range(0)));
  auto rom = qn_rando::rom::Rom::from_body(vanilla.body());
  std::vector<double> seconds;
  for (auto _ : state) {
    seconds.clear();
    for (int s = 0; s < kSeeds; ++s) {
      qn_rando::Ctx ctx{.rom = rom->clone(),
                        .vanilla = rom->clone(),
                        .seed = std::to_string(s),
                        .state = {},
                        .spoiler = {},
                        .log_lines = {},
                        .sprite_ips = std::nullopt,
                        .rng = qn_rando::rng::Rng::from_seed(static_cast<uint64_t>(s)),
                        .flags = flags,
                        .attempt = 0};
      ctx.rom.register_writer("start");
      if (!qn_rando::start::apply(ctx)) state.SkipWithError("start step failed");
      ctx.rom.register_writer("overworld");
      const auto t0 = std::chrono::steady_clock::now();
      auto r = qn_rando::overworld::apply(ctx);
      const auto t1 = std::chrono::steady_clock::now();
      if (!r) state.SkipWithError(r.error().message().c_str());
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
  state.counters["worst_ms"] = seconds.back() * 1e3;
}
BENCHMARK(BM_OverworldStep)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
