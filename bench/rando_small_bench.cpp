// The small randomizer steps (towns, spells, stats, enemies, drops, qol, cosmetic) alone on
// the synthetic image with every one of their options on, 200 seeds: the median and the
// 99th percentile per seed, to compare with the whole pipeline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qn_rando/cosmetic.hpp"
#include "qn_rando/drops.hpp"
#include "qn_rando/enemies.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/qol.hpp"
#include "qn_rando/spells.hpp"
#include "qn_rando/stats.hpp"
#include "qn_rando/towns.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace {

constexpr int kSeeds = 200;

// The positional initialisers follow the member order of each flag struct, so reordering those
// members silently changes what these values set.
qn_rando::flags::Flags everything_small() {
  using namespace qn_rando::flags;
  Flags f;
  f.towns = {true, true};
  f.spells = {true, Tri::On, Tri::On, Tri::On, Tri::On, 3, true, false, true, 0};
  f.stats = {true, true, true, 5, 3, 8, true, 3, 2, 4};
  f.enemies.shuffle_overworld_enemies = f.enemies.shuffle_palace_enemies = f.enemies.mix_large_and_small = Tri::On;
  f.enemies.enemy_hp = EnemyLife::Wide;
  f.enemies.boss_hp = EnemyLife::Medium;
  f.enemies.sword_immunity = 1;
  f.enemies.shuffle_xp_stealers = f.enemies.shuffle_xp_stolen_amount = true;
  f.enemies.xp_drops = 6;
  f.enemies.dripper_enemy = 3;
  // Only the first of the eight booleans in the fourth drops member is set.
  f.drops = {true, true, true, {true, false, false, false, false, false, false, false}, {}};
  f.qol = {true, true, true, true, true, true, true, true, 2, 1};
  f.cosmetic.tunic = {NesColor::Kind::Random, 0};
  f.cosmetic.beam_sprite = BeamSprite::Random;
  f.cosmetic.shuffle_sprite_palettes = f.cosmetic.disable_music = true;
  return f;
}

// Unlike the palace bench, each seed runs a whole randomize_steps call. The timed span therefore
// covers everything that call does around these seven steps, not the steps alone.
void BM_SmallSteps(benchmark::State& state) {
  static const qn_rando_testkit::SyntheticVanilla vanilla;
  // The steps are passed in this order, each named and paired with its apply function.
  const std::vector<qn_rando::Step> steps = {
      {"towns", qn_rando::towns::apply}, {"spells", qn_rando::spells::apply}, {"stats", qn_rando::stats::apply},
      {"enemies", qn_rando::enemies::apply}, {"drops", qn_rando::drops::apply}, {"qol", qn_rando::qol::apply},
      {"cosmetic", qn_rando::cosmetic::apply}};
  const qn_rando::flags::Flags flags = everything_small();
  std::vector<double> seconds;
  for (auto _ : state) {
    seconds.clear();
    for (int s = 0; s < kSeeds; ++s) {
      const auto t0 = std::chrono::steady_clock::now();
      auto out = qn_rando::randomize_steps(vanilla.body(), std::to_string(s), flags, std::nullopt, steps);
      const auto t1 = std::chrono::steady_clock::now();
      // A failing seed marks the benchmark as errored, but its time still enters the sample.
      if (!out) state.SkipWithError(out.error().message().c_str());
      benchmark::DoNotOptimize(out);
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  // With 200 sorted samples the median is index 100, and p99 is index 200 * 99 / 100 = 198, the
  // second slowest.
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_s"] = seconds[seconds.size() / 2];
  state.counters["p99_s"] = seconds[seconds.size() * 99 / 100];
}
// One pass of 200 seeds; the per-seed figures come from the counters, not from the benchmark's own
// time.
BENCHMARK(BM_SmallSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
