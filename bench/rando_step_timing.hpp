#pragma once
// One randomizer step timed alone over many seeds of the synthetic image: each seed gets a
// fresh context on which the start step has run, only the step itself is timed, and the
// median and the worst seed become the benchmark's counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qn_rando/pipeline.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/start.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace rando_bench {

// `step` (Ctx&) returns the step's result; `writer` is the name it writes the ROM under.
template <class Step>
void time_step(benchmark::State& state, const qn_rando::flags::Flags& flags, int seeds, const char* writer, Step step) {
  static const qn_rando_testkit::SyntheticVanilla vanilla;
  auto rom = qn_rando::rom::Rom::from_body(vanilla.body());
  std::vector<double> seconds;
  for (auto _ : state) {
    seconds.clear();
    for (int s = 0; s < seeds; ++s) {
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
      ctx.rom.register_writer(writer);
      const auto t0 = std::chrono::steady_clock::now();
      auto r = step(ctx);
      const auto t1 = std::chrono::steady_clock::now();
      if (!r) state.SkipWithError(r.error().message().c_str());
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
  state.counters["worst_ms"] = seconds.back() * 1e3;
}

}  // namespace rando_bench
