#include <benchmark/benchmark.h>

#include "qn_ppu/state.hpp"

namespace {

// A busy frame: varied background tiles and attributes, 64 sprites spread over the picture,
// recording on, drawn the way the frame step does (one catch-up at the end of the frame).
qn_ppu::state::Ppu busy_ppu() {
  qn_ppu::state::Ppu ppu;
  for (size_t i = 0; i < ppu.pattern.size(); ++i) ppu.pattern[i] = static_cast<uint8_t>(i * 37 + (i >> 4));
  for (size_t i = 0; i < ppu.nametables.size(); ++i) ppu.nametables[i] = static_cast<uint8_t>(i * 13);
  for (size_t i = 0; i < 32; ++i) ppu.palette[i] = static_cast<uint8_t>((i * 7) & 0x3F);
  for (unsigned s = 0; s < 64; ++s) {
    ppu.oam[s * 4] = static_cast<uint8_t>((s * 29) % 232);
    ppu.oam[s * 4 + 1] = static_cast<uint8_t>(s * 3);
    ppu.oam[s * 4 + 2] = static_cast<uint8_t>(s & 0xE3);
    ppu.oam[s * 4 + 3] = static_cast<uint8_t>(s * 41);
  }
  ppu.chr_bank = {0, 1};
  ppu.ctrl = 0x08;
  ppu.mask = 0x1E;
  ppu.t = 0x0000;
  ppu.fine_x = 3;
  ppu.set_record(true);
  return ppu;
}

void BM_PpuRenderFrame(benchmark::State& state) {
  qn_ppu::state::Ppu ppu = busy_ppu();
  for (auto _ : state) {
    ppu.set_beam(-1, 304);
    ppu.complete_frame();
    benchmark::DoNotOptimize(ppu.frame.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PpuRenderFrame);

// The same frame with a mid-line scroll write on every line, each needing exact catch-up.
void BM_PpuRenderFrameSplitEveryLine(benchmark::State& state) {
  qn_ppu::state::Ppu ppu = busy_ppu();
  for (auto _ : state) {
    ppu.set_beam(-1, 304);
    for (int16_t line = 0; line < 240; ++line) {
      ppu.set_beam_access(line, 128, qn_ppu::state::CATCH_UP_DOT);
      ppu.write_scroll(static_cast<uint8_t>(line));
      ppu.write_scroll(0);
    }
    ppu.complete_frame();
    benchmark::DoNotOptimize(ppu.frame.data());
  }
}
BENCHMARK(BM_PpuRenderFrameSplitEveryLine);

}  // namespace
