#include <benchmark/benchmark.h>

#include <array>

#include "qn_apu/apu.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_native/audio/audio.hpp"
#include "qn_native/audio/audio_fx.hpp"

namespace {

using qn_core::game::ApuWrite;
using qn_native::display_enh::AudioFx;

const std::vector<ApuWrite> FRAME_WRITES{
    {0x4015, 0x0F}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4004, 0x9F}, {0x4006, 0x80},
    {0x4007, 0x09}, {0x4008, 0xFF}, {0x400A, 0x40}, {0x400B, 0x08}, {0x400C, 0x3F}, {0x400E, 0x04},
    {0x400F, 0x08}};

// The frame as it is without effects: replay the writes, render.
void BM_AudioFramePlain(benchmark::State& state) {
  qn_apu::apu::Apu apu(44100);
  std::vector<int16_t> out;
  out.reserve(1024);
  for (auto _ : state) {
    for (const ApuWrite& w : FRAME_WRITES) apu.write_reg(w.addr, w.value);
    out.clear();
    apu.audio(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AudioFramePlain)->Unit(benchmark::kMicrosecond);

// The same frame through the effects with music and effects at different levels and a
// pulse-2 effect playing: two APUs and the mix (the target: at most 2.5× the plain frame).
void BM_AudioFrameEffectsDifferentLevels(benchmark::State& state) {
  qn_apu::apu::Apu apu(44100);
  AudioFx fx;
  fx.music_gain = qn_native::display_enh::volume_gain(5);
  std::array<uint8_t, 2048> ram{};
  ram[qn_core::routines::ram_map::SFX_PULSE2] = 1;
  std::vector<int16_t> out;
  out.reserve(1024);
  for (auto _ : state) {
    out.clear();
    fx.render_frame(FRAME_WRITES, ram, apu, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AudioFrameEffectsDifferentLevels)->Unit(benchmark::kMicrosecond);

// One 1,024-frame stereo float buffer resampled from 44,100 to 48,000 Hz (target: under 50 µs).
void BM_AudioCallback1024(benchmark::State& state) {
  qn_native::audio::SharedAudio q(44100);
  qn_native::audio::AudioCallback cb(q, {48000, 2, qn_native::audio::SampleFormat::F32});
  std::vector<std::byte> buffer(1024 * 2 * sizeof(float));
  std::vector<int16_t> frame(735);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>((i * 97) % 20000 - 10000);
  for (auto _ : state) {
    state.PauseTiming();
    if (q.depth() < 2000) q.push_frame(frame);
    state.ResumeTiming();
    cb.fill(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_AudioCallback1024)->Unit(benchmark::kMicrosecond);

}  // namespace
