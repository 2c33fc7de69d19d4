// Save states: the pair the netplay ring runs every frame (save_state_into, then load_state)
// on a busy game, and the image's writer and reader. Target: the pair within 20 us.

#include <benchmark/benchmark.h>

#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/demo_program.hpp"

namespace {

namespace demo = qn_testkit::demo;
using qn_core::state::GameState;

// The busy demo program past its set-up, stopped inside a frame with a half-drawn picture.
std::unique_ptr<qn_core::game::Game> busy_game() {
  auto game = demo::cart().game();
  game->reset();
  for (uint64_t f = 0; f < 30; ++f) game->step(demo::pad_for_frame(f));
  (void)game->run_budget(game->frame_base / 3 + 15000);
  return game;
}

void BM_StateSaveIntoAndLoad(benchmark::State& state) {
  auto game = busy_game();
  GameState slot = game->save_state();
  for (auto _ : state) {
    game->save_state_into(slot);
    game->load_state(slot);
    benchmark::DoNotOptimize(slot.cpu.cycles);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateSaveIntoAndLoad);

void BM_StateToBytes(benchmark::State& state) {
  const GameState s = busy_game()->save_state();
  for (auto _ : state) {
    const qn_util::Bytes image = s.to_bytes();
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * qn_core::state::IMAGE_BYTES));
}
BENCHMARK(BM_StateToBytes);

void BM_StateFromBytes(benchmark::State& state) {
  const qn_util::Bytes image = busy_game()->save_state().to_bytes();
  for (auto _ : state) {
    auto s = GameState::from_bytes(image);
    if (!s) state.SkipWithError("refused");
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_StateFromBytes);

}  // namespace
