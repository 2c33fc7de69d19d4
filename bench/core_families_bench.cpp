// Frames per second of the game-shaped program of the seven families: its 300 scripted frames with
// the side-view, overworld, hero and enemy families native, and with them left to their 6502 twins.

#include <benchmark/benchmark.h>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/game_program.hpp"

namespace {

namespace program = qn_testkit::game_program;

void run_program(benchmark::State& state, bool untrapped) {
  const auto cart = program::cart();
  constexpr uint64_t FRAMES = 300;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = program::start(cart, untrapped);
    state.ResumeTiming();
    for (uint64_t f = 0; f < FRAMES; ++f) game->step(program::pad_for_frame(f));
    if (game->faults) state.SkipWithError("fault");
    benchmark::DoNotOptimize(game->cpu.cycles);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FRAMES));
}

void BM_FamiliesProgramNative(benchmark::State& state) { run_program(state, false); }
BENCHMARK(BM_FamiliesProgramNative)->Unit(benchmark::kMillisecond);

void BM_FamiliesProgramUntrapped(benchmark::State& state) { run_program(state, true); }
BENCHMARK(BM_FamiliesProgramUntrapped)->Unit(benchmark::kMillisecond);

}  // namespace
