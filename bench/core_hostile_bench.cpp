// The worst frames crafted code can make, beside an honest one: a frame that calls a routine
// whose ROM runs never end, which the frame's instruction budget ends on a fault. Each hostile
// frame should cost about one budget (FRAME_ROM_LIMIT instructions) and no more, whichever way
// it spends it; the honest frame is the co-op side view with both heroes walking. The counters
// give the firings of the routine per frame and the frame's faults (one per frame).

#include <benchmark/benchmark.h>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/coop_scene.hpp"
#include "qn_testkit/hostile_frames.hpp"

namespace {

namespace hostile = qn_testkit::hostile_frames;
using hostile::From;
using hostile::Loop;

// Each iteration the first hostile frame of a fresh game (built outside the timing).
void hostile_frames(benchmark::State& state, Loop loop, From from) {
  uint64_t fired = 0;
  uint64_t faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto g = hostile::game(loop, from);
    state.ResumeTiming();
    g->step2(0, 0);
    state.PauseTiming();
    fired += hostile::firings(*g, loop);
    faults += g->faults;
    g.reset();
    state.ResumeTiming();
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["firings_per_frame"] = static_cast<double>(fired) / frames;
  state.counters["faults_per_frame"] = static_cast<double>(faults) / frames;
  state.SetItemsProcessed(state.iterations());
}

void BM_HostileFrameCoopUpdate(benchmark::State& s) { hostile_frames(s, Loop::CoopUpdate, From::Frame); }
void BM_HostileFrameCoopUpdateInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::CoopUpdate, From::NativeRomCall);
}
void BM_HostileFrameEndlessShadow(benchmark::State& s) { hostile_frames(s, Loop::Observer, From::Frame); }
void BM_HostileFrameEndlessShadowInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::Observer, From::NativeRomCall);
}
void BM_HostileFrameShadowCopiesInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::ShadowCopies, From::NativeRomCall);
}
void BM_HostileFrameLongRoutineInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::LongRoutine, From::NativeRomCall);
}
BENCHMARK(BM_HostileFrameCoopUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameCoopUpdateInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameEndlessShadow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameEndlessShadowInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameShadowCopiesInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameLongRoutineInRomCall)->Unit(benchmark::kMillisecond);

// The honest frame beside them, in the same unit.
void BM_HonestCoopFrame(benchmark::State& state) {
  auto g = qn_testkit::coop_scene::game(qn_testkit::coop_scene::cart(), true);
  uint64_t f = 0;
  for (auto _ : state) g->step2((f / 32) % 2 ? 0x40 : 0x80, (f / 32) % 2 ? 0x80 : 0x40), ++f;
  if (g->faults) state.SkipWithError("fault");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HonestCoopFrame)->Unit(benchmark::kMillisecond);

}  // namespace
