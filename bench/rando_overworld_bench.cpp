// The overworld step alone on the synthetic image, 100 seeds per preset: the median and
// the worst seed. Its part of the pipeline's targets (0.5 s median, 5 s at the 99th
// percentile for the whole randomization).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qn_rando/overworld/connect.hpp"
#include "qn_rando/overworld/gen.hpp"
#include "qn_rando/overworld/overworld.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "rando_step_timing.hpp"

namespace {

// Seed count handed to `time_step` for each overworld preset.
constexpr int kSeeds = 100;

// Maps the benchmark argument to a flag preset; the cases are written out of order, and 2 (like
// any value other than 0, 1 or 3) falls to the encounters-only default.
qn_rando::flags::Flags preset(int64_t which) {
  using qn_rando::flags::Biome;
  using qn_rando::flags::Tri;
  qn_rando::flags::Flags f;
  switch (which) {
    case 0:  // every continent's locations shuffled
      f.overworld.west_biome = f.overworld.dm_biome = f.overworld.east_biome = f.overworld.maze_biome =
          Biome::VanillaShuffled;
      break;
    case 3:  // every continent generated in a random style, connections re-picked
      f.overworld.west_biome = f.overworld.dm_biome = f.overworld.east_biome = f.overworld.maze_biome =
          Biome::RandomNoVanillaOrShuffle;
      f.overworld.continent_connections = 2;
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

// Times only `overworld::apply`, run on flags passed through `normalise` first, under the step
// name "overworld".
void BM_OverworldStep(benchmark::State& state) {
  rando_bench::time_step(state, qn_rando::normalise(preset(state.range(0))), kSeeds, "overworld",
                         [](qn_rando::Ctx& ctx) { return qn_rando::overworld::apply(ctx); });
}
// DenseRange registers arguments 0, 1, 2 and 3, one run per preset, each held to a single
// iteration.
BENCHMARK(BM_OverworldStep)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// One `gen::generate` call, tries included, per continent, style and size over 30 seeds:
// the median and the 99th percentile.
void BM_GenerateContinent(benchmark::State& state) {
  namespace ow = qn_rando::overworld;
  // The four vanilla continents are built once from the synthetic image and shared by every
  // registered case; each seed copies them.
  static const std::array<ow::continent::Continent, 4> vanilla = [] {
    const qn_rando_testkit::SyntheticVanilla image;
    const auto rom = qn_rando::rom::Rom::from_body(image.body());
    std::array<ow::continent::Continent, 4> out;
    for (size_t i = 0; i < 4; ++i) out[i] = *ow::continent::Continent::vanilla(*rom, ow::map::ALL[i]);
    return out;
  }();
  // range(0) picks the continent, range(1) the style and range(2) the size; style and size are set
  // on all four continents alike.
  const auto cont = static_cast<size_t>(state.range(0));
  ow::Plan plan;
  plan.style_west = plan.style_dm = plan.style_east = plan.style_maze = static_cast<uint8_t>(state.range(1));
  plan.west_size = plan.east_size = plan.dm_size = plan.maze_size = static_cast<uint8_t>(state.range(2));
  plan.hide_palace = plan.hide_orvane = plan.pellam_woods = plan.east_rocks = 1;
  state.SetLabel(std::string(ow::map::info(ow::map::ALL[cont]).name) + " " + std::string(ow::style_name(plan.style_west)) +
                 " size " + std::to_string(state.range(2)));
  std::vector<double> seconds;
  int failed = 0;
  // `seconds` is cleared at the start of each iteration, so the percentiles come from the last
  // iteration only, while `failed` adds up across all iterations.
  for (auto _ : state) {
    seconds.clear();
    for (uint64_t seed = 0; seed < 30; ++seed) {
      // The copy gives every seed the same starting continents before `connect::apply` runs on
      // them.
      std::array<ow::continent::Continent, 4> cs = vanilla;
      ow::connect::apply(cs, ow::connect::vanilla_set(), plan);
      qn_rando::rng::Rng rng = qn_rando::rng::Rng::from_seed(seed);
      // Only the `generate` call sits between the two clock reads, so the copy and the connection
      // pass are not timed.
      const auto t0 = std::chrono::steady_clock::now();
      const auto r = ow::gen::generate(cs[cont], plan, rng);
      const auto t1 = std::chrono::steady_clock::now();
      failed += r ? 0 : 1;
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  // With 30 samples, the median is index 15 and the 99th percentile is index 30*99/100 = 29, which
  // is the slowest seed.
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
  state.counters["p99_ms"] = seconds[seconds.size() * 99 / 100] * 1e3;
  state.counters["failed"] = failed;
}
// Registers 51 cases: continents 0 and 2 with six styles each at sizes 0 to 2, continent 1 with
// three styles at sizes 0 to 3, and continent 3 with style 2 only.
void generate_cases(benchmark::internal::Benchmark* b) {
  for (int64_t style : {2, 3, 4, 5, 6, 8})
    for (int64_t size = 0; size < 3; ++size) b->Args({0, style, size});
  for (int64_t style : {2, 3, 4, 5, 6, 7})
    for (int64_t size = 0; size < 3; ++size) b->Args({2, style, size});
  for (int64_t style : {2, 3, 4})
    for (int64_t size = 0; size < 4; ++size) b->Args({1, style, size});
  for (int64_t size = 0; size < 3; ++size) b->Args({3, 2, size});
}
BENCHMARK(BM_GenerateContinent)->Apply(generate_cases)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
