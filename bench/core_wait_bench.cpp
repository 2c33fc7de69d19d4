// Frames per second of a frame spent waiting on the PPU status, as a game with a status bar
// spends it: wait in a `BIT $2002` loop for the sprite-0 hit to drop at the pre-render line
// and then to come at the bar's bottom edge, split the scroll there, run some game logic, and
// go back to waiting. With the wait-loop skip (qn_core/machine/wait_loop.hpp) on and off; the frames
// are the same either way, only their cost differs.

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace {

// Reset places sprite 0 over the opaque background at line 32 and moves the other sprites
// below the picture; the NMI copies OAM and puts the scroll back for the bar.
constexpr std::string_view STATUS_BAR_PROGRAM = R"(
    .org $C000
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$F0
    ldx #0
hide:
    sta $0200,x
    inx
    bne hide
    lda #31           ; sprite 0: line 32 onwards, x 100, tile 1
    sta $0200
    lda #1
    sta $0201
    lda #100
    sta $0203
    lda #$80
    sta $2000
    lda #$1E
    sta $2001
frame:
    bit $2002         ; the last frame's hit drops at the pre-render line
    bvs frame
wait_hit:
    bit $2002
    bvc wait_hit
    inc $30           ; the playfield scrolls below the bar
    lda $30
    sta $2005
    lda #0
    sta $2005
    ldy #6            ; game logic: about 70 lines
logic:
    ldx #0
delay:
    dex
    bne delay
    dey
    bne logic
    jmp frame
nmi:
    pha
    lda #2
    sta $4014
    lda #0
    sta $2005
    sta $2005
    pla
    rti
)";

void BM_FrameStatusBarWait(benchmark::State& state) {
  std::vector<uint8_t> chr(8192);
  for (size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<uint8_t>((i * 7) ^ (i >> 4));
  qn_testkit::SyntheticCart cart;
  cart.chr_banks(1).chr(0, qn_util::ByteView(chr));
  qn_testkit::place_asm(cart, STATUS_BAR_PROGRAM);
  cart.nmi_vector(qn_testkit::asm_label(STATUS_BAR_PROGRAM, "nmi"));
  auto game = cart.game();
  game->skip_wait_loops = state.range(0) != 0;
  game->reset();
  for (int i = 0; i < 10; ++i) game->step(0);
  const uint8_t splits_before = game->ram[0x30];
  const uint64_t skipped_before = game->skipped_wait_passes;
  for (auto _ : state) game->step(0);
  if (game->faults) state.SkipWithError("fault");
  if (state.iterations() > 1 && game->ram[0x30] == splits_before) state.SkipWithError("sprite 0 never hit");
  state.SetItemsProcessed(state.iterations());
  state.counters["skipped_passes_per_frame"] =
      static_cast<double>(game->skipped_wait_passes - skipped_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameStatusBarWait)->ArgName("skip")->Arg(1)->Arg(0);

}  // namespace
