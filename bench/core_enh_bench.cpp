// The cost of the enhancement framework in a frame: 1,000 JSRs to a ROM routine, each through
// a hook that calls down to the ROM layer, against the same frame with no hook; and the busy
// demo frame with the default options applied, which must cost what the bare frame does.

#include <benchmark/benchmark.h>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace {

using qn_core::game::Game;

constexpr uint16_t ROUTINE = 0xD000;

// Each frame: 125 rounds of eight JSRs to an RTS, then a wait for the NMI.
std::unique_ptr<Game> calling_cart() {
  qn_testkit::SyntheticCart cart;
  qn_testkit::place_asm(cart, R"(
FLAG = $0300
        .org $C000
        SEI
        LDX #$FF
        TXS
        LDA #$80
        STA $2000
frame:  LDX #125
round:  JSR $D000
        JSR $D000
        JSR $D000
        JSR $D000
        JSR $D000
        JSR $D000
        JSR $D000
        JSR $D000
        DEX
        BNE round
        LDA #0
        STA FLAG
wait:   LDA FLAG
        BEQ wait
        JMP frame
        .org $C100
        INC FLAG
        RTI
        .org $D000
        RTS
)");
  return cart.nmi_vector(0xC100).game();
}

void through_hook(Game& g) { qn_core::enh::call_original(g, ROUTINE); }

void run_calls(benchmark::State& state, bool hooked) {
  auto g = calling_cart();
  if (hooked) qn_core::enh::hook(*g, "bench_hook", 7, ROUTINE, through_hook);
  g->reset();
  for (int i = 0; i < 10; ++i) g->step(0);
  for (auto _ : state) g->step(0);
  if (g->faults) state.SkipWithError("fault");
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_Frame1000RomCallsUnhooked(benchmark::State& state) { run_calls(state, false); }
BENCHMARK(BM_Frame1000RomCallsUnhooked);

void BM_Frame1000RomCallsHooked(benchmark::State& state) { run_calls(state, true); }
BENCHMARK(BM_Frame1000RomCallsHooked);

void BM_FrameBusyDefaultOptions(benchmark::State& state) {
  namespace demo = qn_testkit::demo;
  auto g = demo::cart().game();
  g->set_enhancements(qn_core::enh::Enhancements{});
  g->reset();
  for (int i = 0; i < 10; ++i) g->step(0);
  uint64_t f = 0;
  for (auto _ : state) g->step(demo::pad_for_frame(f++));
  if (g->faults) state.SkipWithError("fault");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameBusyDefaultOptions);

}  // namespace
