// Emulated instructions per second of the interpreter on a mixed loop (loads, stores, ALU,
// indexed and indirect addressing, branches, JSR/RTS), on the flat bus and on the Game.

#include <benchmark/benchmark.h>

#include <initializer_list>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/flat_bus.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace {

// At $C000; data in RAM $0010-$0014 and $0300-$03FF.
constexpr std::initializer_list<uint8_t> MIXED_LOOP = {
    0xA2, 0x00,        // C000 LDX #$00
    0xBD, 0x00, 0x03,  // C002 LDA $0300,X
    0x18,              // C005 CLC
    0x69, 0x03,        // C006 ADC #$03
    0x9D, 0x00, 0x03,  // C008 STA $0300,X
    0x45, 0x10,        // C00B EOR $10
    0x85, 0x10,        // C00D STA $10
    0xA4, 0x11,        // C00F LDY $11
    0xC8,              // C011 INY
    0x84, 0x11,        // C012 STY $11
    0x20, 0x20, 0xC0,  // C014 JSR $C020
    0xE8,              // C017 INX
    0xD0, 0xE8,        // C018 BNE $C002
    0x4C, 0x00, 0xC0,  // C01A JMP $C000
    0xFF, 0xFF, 0xFF,  // C01D
    0xB1, 0x12,        // C020 LDA ($12),Y
    0x0A,              // C022 ASL A
    0x26, 0x14,        // C023 ROL $14
    0xC9, 0x40,        // C025 CMP #$40
    0x90, 0x01,        // C027 BCC $C02A
    0xEA,              // C029 NOP
    0x60,              // C02A RTS
};

constexpr int BATCH = 10000;

void BM_CpuFlatBus(benchmark::State& state) {
  auto bus = std::make_unique<qn_testkit::FlatBus>();
  bus->load(0xC000, MIXED_LOOP);
  bus->mem[0x13] = 0x04;
  bus->cpu.pc = 0xC000;
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) {
      if (!qn_core::cpu::step_instruction(*bus).ok()) state.SkipWithError("fault");
    }
  }
  benchmark::DoNotOptimize(bus->cpu.a);
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_CpuFlatBus);

void BM_CpuGameBus(benchmark::State& state) {
  auto game = qn_testkit::SyntheticCart().code(0xC000, MIXED_LOOP).game();
  game->ram[0x13] = 0x04;
  game->cpu.pc = 0xC000;
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) {
      if (!qn_core::cpu::step_instruction(*game).ok()) state.SkipWithError("fault");
    }
  }
  benchmark::DoNotOptimize(game->cpu.a);
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_CpuGameBus);

// The frame runner's loop over the same program: what a frame's CPU work costs per
// instruction. A batch spans the cycles that BATCH single steps take.
void BM_CpuGameRunBudget(benchmark::State& state) {
  auto game = qn_testkit::SyntheticCart().code(0xC000, MIXED_LOOP).game();
  game->ram[0x13] = 0x04;
  game->cpu.pc = 0xC000;
  const uint64_t start = game->cpu.cycles;
  for (int i = 0; i < BATCH; ++i) (void)qn_core::cpu::step_instruction(*game);
  const uint64_t span = game->cpu.cycles - start;
  for (auto _ : state) {
    if (!game->run_budget(game->cpu.cycles + span)) state.SkipWithError("fault");
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_CpuGameRunBudget);

}  // namespace
