// Frames per second of the co-op side view: the same frames with the second hero in play (its
// update, its touch tests and its sprites each frame) and with co-op off.

#include <benchmark/benchmark.h>

#include "qn_core/coop/coop.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/coop_scene.hpp"

namespace {

namespace scene = qn_testkit::coop_scene;

// Both heroes walk right and left by turns, so the update takes its moving paths.
uint8_t walk(uint64_t f) { return (f / 32) % 2 ? 0x40 : 0x80; }

void run_frames(benchmark::State& state, bool coop) {
  auto game = scene::game(scene::cart(), coop);
  game->step2(0, 0);  // the second hero's placement
  if (coop && !game->coop->p2_active) state.SkipWithError("the second hero was not placed");
  uint64_t f = 0;
  for (auto _ : state) {
    game->step2(walk(f), walk(f + 16));
    ++f;
  }
  if (game->faults) state.SkipWithError("fault");
  state.SetItemsProcessed(state.iterations());
}

void BM_CoopFrameWithSecondHero(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_CoopFrameWithSecondHero);

void BM_CoopFrameWithoutSecondHero(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_CoopFrameWithoutSecondHero);

}  // namespace
