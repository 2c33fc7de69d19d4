// The palaces step alone on the synthetic image, 100 seeds per palace preset: the median and
// the 99th percentile per seed, and the share of seeds whose attempt asks for a retry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qn_rando/palaces/pass.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/world.hpp"
#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace {

// Each benchmark iteration runs the step once for each seed 0 to 99, so the counters always rest
// on exactly 100 samples, and retry_share divides by this constant.
constexpr int kSeeds = 100;

using qn_rando::flags::PalaceStyle;

struct PalacePreset {
  const char* name;
  qn_rando::flags::Flags flags;
};

// The list is indexed by the benchmark argument: first the testkit's bench presets except
// "defaults", then four records that give normal and great palaces the same style. DenseRange(0,
// 6) times only the first seven entries, so the order here decides which ones run.
std::vector<PalacePreset> palace_presets() {
  std::vector<PalacePreset> out;
  for (const qn_rando_testkit::Preset& p : qn_rando_testkit::bench_presets())
    if (p.name != "defaults") out.push_back({p.name.data(), p.flags});
  // Every synthetic record has 4 item rooms per palace and boss_rooms_exit 3, so these four runs
  // differ only in palace style.
  const auto every = [](PalaceStyle s) {
    qn_rando::flags::Flags f;
    f.palaces.normal_style = f.palaces.gp_style = s;
    f.palaces.item_rooms_per_palace = 4;
    f.palaces.boss_rooms_exit = 3;
    return f;
  };
  out.push_back({"every palace Reconstructed", every(PalaceStyle::Reconstructed)});
  out.push_back({"every palace Chaos", every(PalaceStyle::Chaos)});
  out.push_back({"every palace Tower", every(PalaceStyle::Tower)});
  out.push_back({"every palace Mirror", every(PalaceStyle::Mirror)});
  return out;
}

// The static locals build the image, the ROM, the vanilla world and the preset list once, and all
// seven benchmark instances share them; each seed gets fresh ROM clones.
void BM_PalaceStep(benchmark::State& state) {
  static const qn_rando_testkit::SyntheticVanilla vanilla;
  static const qn_rando::rom::Rom base = *qn_rando::rom::Rom::from_body(vanilla.body());
  static const qn_rando::world::World world = *qn_rando::world::World::vanilla(base);
  static const std::vector<PalacePreset> presets = palace_presets();
  const PalacePreset& preset = presets[static_cast<size_t>(state.range(0))];
  state.SetLabel(preset.name);
  // Flags are normalised once, outside the timed span, and the same result feeds both master_seed
  // and the context.
  const qn_rando::flags::Flags flags = qn_rando::normalise(preset.flags);
  std::vector<double> seconds;
  uint32_t retries = 0;
  for (auto _ : state) {
    seconds.clear();
    retries = 0;
    for (int s = 0; s < kSeeds; ++s) {
      // The RNG is seeded from master_seed of the seed text and the normalised flags, so seed s
      // draws the same values on every run.
      qn_rando::Ctx ctx{.rom = base.clone(),
                        .vanilla = base.clone(),
                        .seed = std::to_string(s),
                        .state = {},
                        .spoiler = {},
                        .log_lines = {},
                        .sprite_ips = std::nullopt,
                        .rng = qn_rando::rng::Rng::from_seed(qn_rando::master_seed(std::to_string(s), flags)),
                        .flags = flags,
                        .attempt = 0,
                        .shortfalls = {}};
      ctx.state.world = world;
      ctx.rom.register_writer("palaces");
      const auto t0 = std::chrono::steady_clock::now();
      const qn_rando::RandoStatus r = qn_rando::palaces::apply(ctx);
      const auto t1 = std::chrono::steady_clock::now();
      // A retry is a counted outcome, not a failure; any other error marks the whole benchmark as
      // errored, but its time is still recorded.
      if (!r && !r.error().is_retry()) state.SkipWithError(r.error().message().c_str());
      retries += r ? 0 : 1;
      benchmark::DoNotOptimize(ctx.rom.prg.data());
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  // With 100 sorted samples the median is index 50 and p99 is index 100 * 99 / 100 = 99, the
  // slowest seed.
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = 1e3 * seconds[seconds.size() / 2];
  state.counters["p99_ms"] = 1e3 * seconds[seconds.size() * 99 / 100];
  // For example, 7 retrying seeds out of 100 give 0.07.
  state.counters["retry_share"] = static_cast<double>(retries) / kSeeds;
}
// Iterations(1) makes a single pass of 100 seeds per preset.
BENCHMARK(BM_PalaceStep)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
