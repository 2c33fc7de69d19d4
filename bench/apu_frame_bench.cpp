#include <benchmark/benchmark.h>

#include "qn_apu/apu.hpp"

namespace {

// One frame of audio with every channel busy: sweeping pulses with envelopes, the triangle,
// noise, and a looping DMC sample read from a PRG image.
void BM_ApuFrameAllChannels(benchmark::State& state) {
  qn_util::Bytes prg(8 * 0x4000);
  for (size_t i = 0; i < prg.size(); ++i) prg[i] = static_cast<uint8_t>(i * 0x9D + (i >> 7));
  qn_apu::apu::Apu apu(44100);
  apu.install_dmc_source(std::make_unique<qn_apu::dmc::PrgSource>(prg));
  const std::pair<uint16_t, uint8_t> setup[] = {
      {0x4015, 0x1F}, {0x4000, 0x23}, {0x4001, 0xF9}, {0x4002, 0x40}, {0x4003, 0x0A}, {0x4004, 0x87},
      {0x4005, 0xA3}, {0x4006, 0x20}, {0x4007, 0x09}, {0x4008, 0xFF}, {0x400A, 0x80}, {0x400B, 0x08},
      {0x400C, 0x25}, {0x400E, 0x04}, {0x400F, 0x08}, {0x4010, 0x4E}, {0x4012, 0x10}, {0x4013, 0x20},
      {0x4015, 0x1F}};
  std::vector<int16_t> out;
  out.reserve(1024);
  for (auto _ : state) {
    // Retrigger every frame, as a game's sound driver does, so that nothing runs out.
    for (auto [address, value] : setup) apu.write_reg(address, value);
    out.clear();
    apu.audio(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ApuFrameAllChannels)->Unit(benchmark::kMicrosecond);

}  // namespace
