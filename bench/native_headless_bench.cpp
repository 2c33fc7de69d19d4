// The headless runner's stepping on the demo cartridge's busy program with blank input and no
// dumps, against the frame and the audio drain alone (the targets: at least 1,500 frames/s,
// and within 10% of the bare loop).
#include <benchmark/benchmark.h>

#include <vector>

#include "qn_native/audio/audio.hpp"
#include "qn_native/headless/dumps.hpp"
#include "qn_native/headless/headless.hpp"
#include "qn_testkit/demo_program.hpp"

namespace {

constexpr uint64_t FRAMES_PER_BATCH = 60;

qn_native::app::Emu demo_emu() {
  qn_native::app::Emu emu = qn_native::app::new_emu_with(44100, {});
  emu.game = qn_testkit::demo::cart().game();
  emu.game->reset();
  return emu;
}

// Game::step and the audio drain, nothing else.
void BM_HeadlessBareFrames(benchmark::State& state) {
  qn_native::app::Emu emu = demo_emu();
  std::vector<int16_t> samples;
  for (auto _ : state) {
    for (uint64_t i = 0; i < FRAMES_PER_BATCH; ++i) {
      emu.game->step(0);
      qn_native::audio::drain_audio_frame(*emu.game, emu.apu, samples, nullptr);
    }
    benchmark::DoNotOptimize(emu.game->frame);
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * FRAMES_PER_BATCH), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessBareFrames)->Unit(benchmark::kMillisecond);

// The runner's blank stepping with its (empty) frame schedule watching every frame.
void BM_HeadlessStepBlank(benchmark::State& state) {
  qn_native::app::Emu emu = demo_emu();
  const qn_native::headless::HeadlessArgs args;
  auto dumps = qn_native::headless::FrameDumps::parse(std::nullopt);
  qn_native::headless::FaultWatch faults;
  for (auto _ : state) {
    auto stepped = qn_native::headless::step_blank(emu, FRAMES_PER_BATCH, args, *dumps, &faults);
    benchmark::DoNotOptimize(stepped);
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * FRAMES_PER_BATCH), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessStepBlank)->Unit(benchmark::kMillisecond);

}  // namespace
