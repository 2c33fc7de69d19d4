// The added content's per-frame pass with a virtual room shown: recording its items and
// keeping its exit bytes. Rollback replays a frame up to 8 times, so the pass runs as often.

#include <benchmark/benchmark.h>

#include "qn_core/enh/content.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/content_engine.hpp"
#include "qn_testkit/scripted_calls.hpp"

namespace {

using qn_core::game::Game;
namespace engine = qn_testkit::content_engine;
namespace content = qn_core::enh::content;

void BM_ContentPassInARoom(benchmark::State& state) {
  auto g = engine::start(engine::cart());
  qn_core::enh::Enhancements e;
  e.content = {true, true, true, true, true, true, true};
  g->set_enhancements(e);
  constexpr uint16_t BARROW_1 = 29;  // a room with an item, in West Vandria
  engine::enter_set(*g, 0);
  if (!content::enter_from_overworld(*g, BARROW_1)) state.SkipWithError("the room has no host");
  g->ram[qn_core::routines::ram_map::SCENE] = g->hooks->content.hosts[0].map;
  qn_testkit::scripted::set_calls(*g, {engine::AREA_LOAD});
  g->step(0);
  qn_testkit::scripted::set_calls(*g, {});
  if (!content::active_room(*g)) state.SkipWithError("the room is not shown");
  const auto opts = g->enh->content;
  for (auto _ : state) {
    content::end_of_frame(*g, opts);
    benchmark::DoNotOptimize(g->enh_state->content_room);
  }
}
BENCHMARK(BM_ContentPassInARoom);

}  // namespace
