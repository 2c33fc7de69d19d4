// Game::wide_margins at 20 tile columns a side, for an overworld frame and a side-view frame.
// It runs for every presented frame inside the compositor's budget; the target is 0.5 ms each.

#include <benchmark/benchmark.h>

#include <memory>

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_ppu/wide.hpp"

namespace {

using qn_core::game::Game;
namespace rm = qn_core::routines::ram_map;

// A game whose last frame record has every line rendered with the background on, scrolled the
// way the mode's screens are, and maps filled with varied data.
std::unique_ptr<Game> scene(bool overworld) {
  auto g = std::make_unique<Game>();
  g->prg_rom.assign(8 * 16384, 0);
  for (size_t i = 0; i < g->prg_rom.size(); ++i) g->prg_rom[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  g->sync_prg_map();
  g->set_record(true);
  auto& record = *g->ppu_bind.ppu.previous_record;
  for (size_t j = 0; j < record.lines.size(); ++j) {
    auto& line = record.lines[j];
    line.rendered = 1;
    line.mask = 0x1E;
    line.ctrl = 0x10;
    line.chr_bank = {0, 1};
    line.start_v = static_cast<uint16_t>((j % 8) << 12 | (j / 8) << 5 | 5);
    line.start_fine_x = 3;
  }
  record.rendered_lines = 240;
  auto& ram = g->ram.bytes;
  if (overworld) {
    ram[rm::GAME_MODE] = rm::MODE_OVERWORLD;
    ram[0x73] = 60;
    ram[0x74] = 20;
    // Row pointers into $7000, rows of 64 single-cell runs: the longest walk there is.
    for (unsigned r = 0; r < 75; ++r) {
      const unsigned at = 0x7000 + 50 * r;
      g->prg_ram[2 * r] = static_cast<uint8_t>(at);
      g->prg_ram[2 * r + 1] = static_cast<uint8_t>(at >> 8);
    }
    for (size_t i = 0x1000; i < g->prg_ram.size(); ++i) g->prg_ram[i] = static_cast<uint8_t>(i % 13);
  } else {
    ram[rm::GAME_MODE] = rm::MODE_SIDE_VIEW;
    ram[rm::SAVED_PRG_BANK] = 2;
    ram[rm::CAMERA_X_PAGE] = 1;
    ram[rm::CAMERA_X] = 0x2B;
    for (size_t i = 0; i < 4 * 208; ++i) g->prg_ram[i] = static_cast<uint8_t>(i * 29);
  }
  return g;
}

void run(benchmark::State& state, bool overworld) {
  const auto g = scene(overworld);
  qn_ppu::wide::Margins margins(20);
  for (auto _ : state) {
    g->wide_margins(20, margins);
    benchmark::DoNotOptimize(margins.rows.data());
  }
  if (!margins.rows[120].valid) state.SkipWithError("no margins built");
}

void BM_WideMarginsOverworld(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_WideMarginsOverworld)->Unit(benchmark::kMicrosecond);

void BM_WideMarginsSideView(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_WideMarginsSideView)->Unit(benchmark::kMicrosecond);

}  // namespace
