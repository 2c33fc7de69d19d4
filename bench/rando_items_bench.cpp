// The items step alone on the synthetic world, 200 seeds of the mixed shuffle with
// duplicates and chain breaking: the median and the worst seed. The step calls the solver
// once per major item for each inner attempt, so its cost follows `solve_from`'s.
#include <benchmark/benchmark.h>

#include "qn_rando/items.hpp"
#include "qn_rando/pipeline.hpp"
#include "rando_step_timing.hpp"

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
  rando_bench::time_step(state, qn_rando::normalise(shuffled_items()), kSeeds, "items",
                         [](qn_rando::Ctx& ctx) { return qn_rando::items::apply(ctx); });
}
BENCHMARK(BM_ItemsStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
