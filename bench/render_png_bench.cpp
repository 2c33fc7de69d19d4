/*
 * Times PNG encoding and decoding of one 1024x1024 RGBA page sheet. sheet() fills 4096 bytes of
 * CHR from a fixed-seed generator and paints each of 256 tiles as a 64-pixel cell (scale 8) in
 * three random master-palette colours. It then copies each cell row by row into a 16 x 16 grid.
 * Both benchmarks count throughput in raw RGBA bytes.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "qn_render/chr.hpp"
#include "qn_render/palette.hpp"
#include "qn_render/png_io.hpp"

namespace {

using qn_util::Bytes;

// A 1024x1024 page sheet as the template writer paints it: 256 random tiles at scale 8 with
// console colours, value 0 transparent.
Bytes sheet() {
  constexpr size_t kSide = 1024, kCell = 64;
  std::mt19937 rng(7);
  Bytes chr(4096);
  // ANDing two draws leaves each bit set with probability 1/4.
  for (auto& b : chr) b = static_cast<uint8_t>(rng() & rng());  // sparse, like real tiles
  const auto pal = qn_render::palette::MasterPalette::builtin();
  Bytes out(kSide * kSide * 4);
  for (uint32_t t = 0; t < 256; ++t) {
    const qn_render::chr::ColorSet colors{pal.colors[rng() % 64], pal.colors[rng() % 64], pal.colors[rng() % 64]};
    const Bytes cell = qn_render::chr::upscale_tile_rgba(
        qn_render::chr::tile_subpixels(chr, static_cast<uint8_t>(t)), colors, kCell / 8);
    // Tile t lands at column t % 16 and row t / 16. For example, tile 17 goes to x0 = 64, y0 = 64.
    const size_t x0 = (t % 16) * kCell, y0 = (t / 16) * kCell;
    for (size_t y = 0; y < kCell; ++y)
      std::memcpy(&out[((y0 + y) * kSide + x0) * 4], &cell[y * kCell * 4], kCell * 4);
  }
  return out;
}

void BM_EncodeSheet1024(benchmark::State& state) {
  const Bytes rgba = sheet();
  size_t size = 0;
  for (auto _ : state) {
    auto png = qn_render::png_io::encode_png_rgba(1024, 1024, rgba, {{"Title", "sheet"}});
    size = png->size();
    benchmark::DoNotOptimize(png);
  }
  // Throughput counts the 4 MiB of RGBA input per iteration, not the smaller PNG output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rgba.size()));
  // This is the size from the last iteration; every iteration encodes the same input.
  state.counters["png_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeSheet1024)->Unit(benchmark::kMillisecond);

void BM_DecodeSheet1024(benchmark::State& state) {
  const Bytes rgba = sheet();
  const Bytes png = *qn_render::png_io::encode_png_rgba(1024, 1024, rgba, {});
  for (auto _ : state) benchmark::DoNotOptimize(qn_render::png_io::decode_png_rgba(png));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rgba.size()));
}
BENCHMARK(BM_DecodeSheet1024)->Unit(benchmark::kMillisecond);

}  // namespace
