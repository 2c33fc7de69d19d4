// Frames per second of Game::step: a busy frame (the CPU busy the whole frame, rendering on,
// 64 sprites, NMI with OAM DMA and a pad read) and an idle one (a spin loop, rendering off).

#include <benchmark/benchmark.h>

#include "qn_core/game.hpp"
#include "qn_testkit/demo_program.hpp"

namespace {

namespace demo = qn_testkit::demo;

void run_frames(benchmark::State& state, const demo::Options& options) {
  auto game = demo::cart(options).game();
  game->reset();
  for (int i = 0; i < 10; ++i) game->step(0);  // past power-on and set-up
  uint64_t f = 0;
  for (auto _ : state) game->step(demo::pad_for_frame(f++));
  if (game->faults) state.SkipWithError("fault");
  state.SetItemsProcessed(state.iterations());
}

void BM_FrameBusy(benchmark::State& state) { run_frames(state, {}); }
BENCHMARK(BM_FrameBusy);

void BM_FrameBusyNative(benchmark::State& state) {
  auto game = demo::cart().game();
  game->traps.insert({"mix", demo::native_mix, demo::MIX_CYCLES, demo::MIX, 7});
  game->reset();
  for (int i = 0; i < 10; ++i) game->step(0);
  uint64_t f = 0;
  for (auto _ : state) game->step(demo::pad_for_frame(f++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameBusyNative);

void BM_FrameIdle(benchmark::State& state) { run_frames(state, {.rendering = false, .nmi = false, .busy = false}); }
BENCHMARK(BM_FrameIdle);

}  // namespace
