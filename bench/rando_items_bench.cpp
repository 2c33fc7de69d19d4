// The items step alone on the synthetic world, 200 seeds of the mixed shuffle with
// duplicates and chain breaking: the median and the worst seed. The step calls the solver
// once per major item for each inner attempt, so its cost follows `solve_from`'s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qn_rando/items.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace {

constexpr int kSeeds = 200;

qn_rando::flags::Flags shuffled_items() {
  using qn_rando::flags::Tri;
  qn_rando::flags::Flags f;
  f.items.shuffle_palace_items = Tri::On;
  f.items.shuffle_overworld_items = Tri::On;
  f.items.mix_overworld_and_palace_items = Tri::On;
  f.items.include_pbag_caves = Tri::On;
  f.items.allow_important_item_duplicates = true;
  f.items.prevent_spell_item_chains = true;
  f.items.shuffle_small_items = true;
  f.start.shuffle_starting_items = true;
  return f;
}

void BM_ItemsStep(benchmark::State& state) {
  static const qn_rando_testkit::SyntheticVanilla vanilla;
  const qn_rando::flags::Flags flags = qn_rando::normalise(shuffled_items());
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
                        .attempt = 0,
                        .shortfalls = {}};
      ctx.rom.register_writer("start");
      if (!qn_rando::start::apply(ctx)) state.SkipWithError("start step failed");
      ctx.rom.register_writer("items");
      const auto t0 = std::chrono::steady_clock::now();
      auto r = qn_rando::items::apply(ctx);
      const auto t1 = std::chrono::steady_clock::now();
      if (!r) state.SkipWithError(r.error().message().c_str());
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
  state.counters["worst_ms"] = seconds.back() * 1e3;
}
BENCHMARK(BM_ItemsStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
