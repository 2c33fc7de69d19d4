// Frames per second of Game::step: a busy frame (the CPU busy the whole frame, rendering on,
// 64 sprites, NMI with OAM DMA and a pad read), the same with rendering off, a split frame
// (the game's status-bar pattern: poll $2002 for the sprite-0 hit, then rewrite the scroll
// every 8 lines) and an idle one (a spin loop, rendering off).

#include <benchmark/benchmark.h>

#include <string>

#include "qn_core/machine/game.hpp"
#include "qn_rando/asm.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace {

namespace demo = qn_testkit::demo;

void run_frames(benchmark::State& state, const demo::Options& options) {
  auto game = demo::cart(options).game();
  game->reset();
  for (int i = 0; i < 10; ++i) game->step(0);  // past power-on and set-up
  uint64_t f = 0;
  for (auto _ : state) game->step(demo::pad_for_frame(f++));
  if (game->faults) state.SkipWithError("fault");
  state.SetItemsProcessed(state.iterations());
}

void BM_FrameBusy(benchmark::State& state) { run_frames(state, {}); }
BENCHMARK(BM_FrameBusy);

void BM_FrameBusyNative(benchmark::State& state) {
  auto game = demo::cart().game();
  game->traps.insert({"mix", demo::native_mix, demo::MIX_CYCLES, demo::MIX, 7});
  game->reset();
  for (int i = 0; i < 10; ++i) game->step(0);
  uint64_t f = 0;
  for (auto _ : state) game->step(demo::pad_for_frame(f++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameBusyNative);

void BM_FrameRenderingOff(benchmark::State& state) { run_frames(state, {.rendering = false}); }
BENCHMARK(BM_FrameRenderingOff);

// Reset sets up the palette and 64 sprites (sprite 0 over the opaque background at line 40),
// then each frame: wait for the hit flag to drop at the pre-render line, poll until sprite 0
// hits, then 25 times: scroll X += 8 and wait about 8 lines. The NMI copies OAM and resets
// the scroll for the next frame.
constexpr std::string_view SPLIT_PROGRAM = R"(
  .org $C000
reset:
  sei
  cld
  ldx #$FF
  txs
  ldx #0
  ldy #0
sprites:            ; Y = 2i + 8, tile i, attributes i & 3, X = 4i
  tya
  asl a
  adc #8
  sta $0200,x
  tya
  sta $0201,x
  and #3
  sta $0202,x
  tya
  asl a
  asl a
  sta $0203,x
  inx
  inx
  inx
  inx
  iny
  cpy #64
  bne sprites
  lda #40           ; sprite 0: line 41 onwards, x 100, tile 1
  sta $0200
  lda #1
  sta $0201
  lda #100
  sta $0203
  lda #$3F
  sta $2006
  lda #0
  sta $2006
  ldx #0
palette:
  txa
  asl a
  asl a
  adc #1
  sta $2007
  inx
  cpx #32
  bne palette
  lda #$80
  sta $2000
  lda #$1E
  sta $2001
frame:
  bit $2002         ; the previous frame's hit drops at the pre-render line
  bvs frame
wait_hit:
  bit $2002
  bvc wait_hit
  ldy #25
band:
  lda $30
  clc
  adc #8
  sta $30
  sta $2005
  lda #0
  sta $2005
  ldx #180          ; about 8 lines
delay:
  dex
  bne delay
  dey
  bne band
  inc $31
  jmp frame
nmi:
  pha
  lda #2
  sta $4014
  lda #0
  sta $30
  sta $2005
  sta $2005
  pla
  rti
)";

void BM_FrameSplit(benchmark::State& state) {
  auto assembled = qn_rando::asm6502::assemble(SPLIT_PROGRAM);
  if (!assembled) {
    state.SkipWithError(assembled.error().message.c_str());
    return;
  }
  std::vector<uint8_t> chr(8192);
  for (size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<uint8_t>((i * 7) ^ (i >> 4));
  qn_testkit::SyntheticCart cart;
  cart.chr_banks(1).chr(0, qn_util::ByteView(chr));
  cart.code(0xC000, qn_util::ByteView(assembled->bytes()));
  cart.nmi_vector(*assembled->symbol("nmi"));
  auto game = cart.game();
  game->reset();
  for (int i = 0; i < 10; ++i) game->step(0);
  const uint8_t splits_before = game->ram[0x31];
  for (auto _ : state) game->step(0);
  if (game->faults) state.SkipWithError("fault");
  if (state.iterations() > 1 && game->ram[0x31] == splits_before) state.SkipWithError("sprite 0 never hit");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameSplit);

void BM_FrameIdle(benchmark::State& state) { run_frames(state, {.rendering = false, .nmi = false, .busy = false}); }
BENCHMARK(BM_FrameIdle);

}  // namespace
