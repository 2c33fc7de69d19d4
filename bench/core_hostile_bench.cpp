// The worst frames crafted code can make, beside an honest one: a frame that makes a routine, an
// enhancement hook or the bus do costly work without end, which the frame's budget ends on a
// fault. Each hostile
// frame should cost about one budget (FRAME_ROM_LIMIT, charged in cycles and the host work
// beside them) and no more, whichever way it spends it: at most about a quarter of a second.
// The honest frames are the co-op side view with both heroes walking, and the margin-sprite
// pile of a save state after a minute of piling, composed into the widescreen picture. The
// counters give the routine's firings and the frame's faults per frame, and the host's time
// per charged cycle.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_testkit/coop_scene.hpp"
#include "qn_testkit/hook_frames.hpp"
#include "qn_testkit/hostile_frames.hpp"

namespace {

namespace hostile = qn_testkit::hostile_frames;
using hostile::From;
using hostile::Loop;

// Each iteration the first hostile frame of a fresh game (built outside the timing).
void hostile_frames(benchmark::State& state, Loop loop, From from) {
  uint64_t fired = 0;
  uint64_t faults = 0;
  uint64_t charged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto g = hostile::game(loop, from);
    state.ResumeTiming();
    g->step2(0, 0);
    state.PauseTiming();
    fired += hostile::firings(*g, loop);
    faults += g->faults;
    charged += g->rom_runs.charged;
    g.reset();
    state.ResumeTiming();
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["firings_per_frame"] = static_cast<double>(fired) / frames;
  state.counters["faults_per_frame"] = static_cast<double>(faults) / frames;
  state.counters["charged_per_frame"] = static_cast<double>(charged) / frames;
  state.counters["time_per_charged_cycle"] =
      benchmark::Counter(static_cast<double>(charged), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
void BM_HostileFrameShadowDma(benchmark::State& s) { hostile_frames(s, Loop::ShadowDma, From::Frame); }
void BM_HostileFrameShadowDmaInRomCall(benchmark::State& s) { hostile_frames(s, Loop::ShadowDma, From::NativeRomCall); }
void BM_HostileFrameShadowCopiesInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::ShadowCopies, From::NativeRomCall);
}
void BM_HostileFrameLongRoutineInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::LongRoutine, From::NativeRomCall);
}
void BM_HostileFrameDmaRamInRomCall(benchmark::State& s) { hostile_frames(s, Loop::DmaRam, From::NativeRomCall); }
void BM_HostileFrameDmaPpuInRomCall(benchmark::State& s) { hostile_frames(s, Loop::DmaPpu, From::NativeRomCall); }
void BM_HostileFrameDmaIoInRomCall(benchmark::State& s) { hostile_frames(s, Loop::DmaIo, From::NativeRomCall); }
void BM_HostileFrameApuWritesInRomCall(benchmark::State& s) { hostile_frames(s, Loop::ApuWrites, From::NativeRomCall); }
void BM_HostileFrameChrReloadsInRomCall(benchmark::State& s) { hostile_frames(s, Loop::ChrReloads, From::NativeRomCall); }
void BM_HostileFrameSecondHeroDrawsInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::SecondHeroDraws, From::NativeRomCall);
}
void BM_HostileFrameEncounterSpawnsInRomCall(benchmark::State& s) {
  hostile_frames(s, Loop::EncounterSpawns, From::NativeRomCall);
}
BENCHMARK(BM_HostileFrameCoopUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameCoopUpdateInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameEndlessShadow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameEndlessShadowInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameShadowDma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameShadowDmaInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameShadowCopiesInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameLongRoutineInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameDmaRamInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameDmaPpuInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameDmaIoInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameApuWritesInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameChrReloadsInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameSecondHeroDrawsInRomCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileFrameEncounterSpawnsInRomCall)->Unit(benchmark::kMillisecond);

// The enhancement hooks beside them (hook_frames.hpp): row n calls hook n of
// hook_frames::hooks(), named in its label (the last row: the stone routine's hook over the map
// of one-tile runs), without end from a native routine's ROM call, where the frame's budget ends
// it on a fault, and from the frame itself, whose cycles end it. The counters also give the item
// deals computed in the frame.
constexpr int HOOK_ROWS = 37;

void hook_frames(benchmark::State& state, From from) {
  static const std::vector<qn_testkit::hook_frames::Hook> hooks = qn_testkit::hook_frames::hooks();
  if (hooks.size() != HOOK_ROWS) {
    state.SkipWithError(("hook_frames::hooks() has " + std::to_string(hooks.size()) + " rows: set HOOK_ROWS").c_str());
    return;
  }
  const auto& hook = hooks[static_cast<size_t>(state.range(0))];
  uint64_t fired = 0;
  uint64_t faults = 0;
  uint64_t charged = 0;
  uint64_t deals = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto g = qn_testkit::hook_frames::game(hook, from);
    const uint64_t dealt = g->hooks->item_deal.computed;
    state.ResumeTiming();
    g->step2(0, 0);
    state.PauseTiming();
    fired += qn_testkit::hook_frames::firings(*g);
    faults += g->faults;
    charged += g->rom_runs.charged;
    deals += g->hooks->item_deal.computed - dealt;
    g.reset();
    state.ResumeTiming();
  }
  const auto frames = static_cast<double>(state.iterations());
  state.SetLabel(std::string(hook.name) + (hook.map == qn_testkit::hook_frames::MapRuns::OneTile ? " one-tile runs" : ""));
  state.counters["firings_per_frame"] = static_cast<double>(fired) / frames;
  state.counters["faults_per_frame"] = static_cast<double>(faults) / frames;
  state.counters["charged_per_frame"] = static_cast<double>(charged) / frames;
  state.counters["deals_per_frame"] = static_cast<double>(deals) / frames;
  state.counters["time_per_charged_cycle"] =
      benchmark::Counter(static_cast<double>(charged), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations());
}
void BM_HookFrameInRomCall(benchmark::State& s) { hook_frames(s, From::NativeRomCall); }
void BM_HookFrame(benchmark::State& s) { hook_frames(s, From::Frame); }
BENCHMARK(BM_HookFrameInRomCall)->DenseRange(0, HOOK_ROWS - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookFrame)->DenseRange(0, HOOK_ROWS - 1)->Unit(benchmark::kMillisecond);

// The honest frame beside them, in the same unit.
void BM_HonestCoopFrame(benchmark::State& state) {
  auto g = qn_testkit::coop_scene::game(qn_testkit::coop_scene::cart(), true);
  uint64_t f = 0;
  uint64_t charged = 0;
  for (auto _ : state) {
    g->step2((f / 32) % 2 ? 0x40 : 0x80, (f / 32) % 2 ? 0x80 : 0x40), ++f;
    charged += g->rom_runs.charged;
  }
  if (g->faults) state.SkipWithError("fault");
  state.counters["charged_per_frame"] = static_cast<double>(charged) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HonestCoopFrame)->Unit(benchmark::kMillisecond);

// A frame of the margin-sprite pile's program and the widescreen picture composed from it, a
// minute (3,600 frames) into the piling: the pile stays at what the console can show.
void BM_MarginPileFrameAfterAMinute(benchmark::State& state) {
  auto g = hostile::pile_game();
  g->set_record(true);
  auto image = qn_core::state::GameState::from_bytes(hostile::pile_state());
  if (!image) {
    state.SkipWithError("state image");
    return;
  }
  g->load_state(*image);
  for (int frame = 0; frame < 3600; ++frame) g->step(0);
  constexpr uint8_t TILES = 20;
  qn_ppu::wide::Margins margins(TILES);
  qn_ppu::wide::WideFrame wide(TILES);
  for (auto _ : state) {
    g->step(0);
    benchmark::DoNotOptimize(g->compose_wide(TILES, margins, wide));
  }
  if (g->faults) state.SkipWithError("fault");
  state.counters["kept"] = static_cast<double>(g->margin_sprites->kept.size());
  state.counters["shown"] = static_cast<double>(g->margin_sprites->sprites.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarginPileFrameAfterAMinute)->Unit(benchmark::kMillisecond);

}  // namespace
