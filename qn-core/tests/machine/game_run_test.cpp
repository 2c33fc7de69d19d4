// Whole runs: determinism over many frames, and a native routine against its ROM code.

#include <gtest/gtest.h>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::game {
namespace {

namespace demo = qn_testkit::demo;
using qn_testkit::diff_state;
using traps::TrapInfo;

constexpr uint64_t FRAMES = 600;

void run(Game& g, uint64_t frames) {
  g.reset();
  for (uint64_t f = 0; f < frames; ++f) g.step(demo::pad_for_frame(f));
}

const TrapInfo MIX_TRAP{"mix", demo::native_mix, demo::MIX_CYCLES, demo::MIX, 7};

// The comparison walks every component's field list, so a difference deep inside one is named
// by its path, in field-list order.
TEST(GameRun, DiffStateNamesEachDifferingFieldByItsPath) {
  const auto cart = demo::cart();
  auto a = cart.game();
  auto b = cart.game();
  EXPECT_EQ(diff_state(*a, *b), "");
  b->cpu.continue_at = 0xC123;
  b->mmc1.chr1 = 3;
  b->ram[routines::ram_map::GAME_MODE] = 9;
  b->ppu_bind.ppu.fetches[3].tile.palette = 2;
  b->ppu_bind.ppu.sprite0_probe = qn_ppu::state::Sprite0Probe{5, 7};
  a->ppu_bind.ppu.sprite0_probe = qn_ppu::state::Sprite0Probe{5, std::nullopt};
  b->ppu_bind.ppu.line_opaque[255] = 1;
  b->apu_log.push_back(ApuWrite{0x4000, 0x30});
  b->dma_ram[Game::DMA_OLDER][0x7FF] = 0xEE;
  b->enh_state->content_bits[15] = 1;
  b->coop->saved_sprite_limit = true;
  b->wide->shown[2].x = -8;
  b->trap_fault = cpu::ExecError::illegal_opcode(0x02, 0xC000);
  EXPECT_EQ(diff_state(*a, *b),
            "cpu.continue_at: none vs set\n"
            "mmc1.chr1: 0 vs 3\n"
            "ram[$0736]: 00 vs 09\n"
            "ppu_bind.ppu.sprite0_probe.x: none vs set\n"
            "ppu_bind.ppu.line[255].opaque: 0 vs 1\n"
            "ppu_bind.ppu.fetches[3].tile.palette: 0 vs 2\n"
            "apu_log: 0 vs 1 entries\n"
            "dma_ram_older[$07FF]: 00 vs EE\n"
            "enh_state.content_bits[15]: 0 vs 1\n"
            "coop.saved_sprite_limit: none vs set\n"
            "wide.shown[2].x: 0 vs -8\n"
            "trap_fault: none vs illegal 6502 opcode $02 at $C000\n");
}

TEST(GameRun, SixHundredFramesAreDeterministic) {
  const auto cart = demo::cart();
  auto a = cart.game();
  auto b = cart.game();
  run(*a, FRAMES);
  run(*b, FRAMES);
  EXPECT_EQ(diff_state(*a, *b), "");
  EXPECT_EQ(a->faults, 0u);
  EXPECT_EQ(a->frame, FRAMES);
  // The NMI ran every frame but the first two, and read the scripted pads.
  EXPECT_EQ(a->ram[0x23], static_cast<uint8_t>(FRAMES - 2));
  uint8_t pads = 0;
  for (uint64_t f = 2; f < FRAMES; ++f) {
    const uint8_t p = demo::pad_for_frame(f);
    uint8_t reversed = 0;  // the serial read delivers A first, into bit 7 at the end
    for (int bit = 0; bit < 8; ++bit) reversed = static_cast<uint8_t>(reversed | (((p >> bit) & 1) << (7 - bit)));
    pads ^= reversed;
  }
  EXPECT_EQ(a->ram[0x22], pads);
  EXPECT_GT(a->ram[0x20] + 0, 0);
}

TEST(GameRun, NativeRoutineMatchesItsRomCodeOverSixHundredFrames) {
  const auto cart = demo::cart();
  auto native = cart.game();
  auto rom = cart.game();
  native->traps.insert(MIX_TRAP);
  run(*native, FRAMES);
  run(*rom, FRAMES);
  EXPECT_EQ(diff_state(*native, *rom), "");
  EXPECT_GT(native->trap_log.size(), 0u);
  EXPECT_EQ(native->faults, 0u);
}

TEST(GameRun, NativeVsRomHelper) {
  const auto cart = demo::cart();
  // Values that carry and overflow on the way.
  EXPECT_EQ(qn_testkit::native_vs_rom(cart, MIX_TRAP,
                                      [](Game& g) {
                                        g.ram[0x10] = 0x70;
                                        g.ram[0x11] = 0x90;
                                        g.ram[0x21] = 0x7F;
                                      }),
            "");
  // A wrong cycle cost is caught.
  TrapInfo slow = MIX_TRAP;
  slow.cycles += 1;
  const std::string diff = qn_testkit::native_vs_rom(cart, slow);
  EXPECT_NE(diff.find("cycles:"), std::string::npos) << diff;
  // A trap that never fires is no comparison at all.
  TrapInfo elsewhere = MIX_TRAP;
  elsewhere.addr = 0xD080;
  const auto register_elsewhere = [&](Game& g, bool) { g.traps.insert(elsewhere); };
  EXPECT_NE(qn_testkit::run_native_vs_rom(cart, demo::MIX, register_elsewhere).diff().find("no trap fired"),
            std::string::npos);
}

// A routine that makes all five of the ROM code's CHR register writes at its entry cycle. The
// ROM code's last write lands 24 cycles later, so each run leaves the lazily drawn picture at
// a different dot. Compared at one beam position, that is no difference while rendering is
// off; with rendering on, the early switch shows in what was drawn.
TEST(GameRun, NativeVsRomComparesThePicturesAtOneBeamPosition) {
  qn_testkit::SyntheticCart cart;
  qn_testkit::rom_routines::add_mmc1(cart);
  cart.chr_banks(2);
  cart.chr(0x2000, qn_util::Bytes(0x2000, 0xFF));  // every pixel of 8 KiB bank 1 has value 3
  const TrapInfo early{"early SwapCHR", [](Game& g) {
                         for (int i = 0; i < 5; ++i) g.write(0xA000, static_cast<uint8_t>(g.cpu.a >> i));
                         // A and the flags of the last LSR A.
                         const bool carry = (g.cpu.a >> 3) & 1;
                         g.cpu.a = static_cast<uint8_t>(g.cpu.a >> 4);
                         g.cpu.p = static_cast<uint8_t>((g.cpu.p & ~(cpu::FLAG_C | cpu::FLAG_Z | cpu::FLAG_N)) |
                                                        (carry ? cpu::FLAG_C : 0) | (g.cpu.a == 0 ? cpu::FLAG_Z : 0));
                       }, 34, 0xFFB1, 7};
  for (const bool rendering : {false, true}) {
    SCOPED_TRACE(rendering ? "rendering" : "rendering off");
    const std::string diff = qn_testkit::native_vs_rom(cart, early, [&](Game& g) {
      g.cpu.a = 0x02;  // 8 KiB bank 1
      g.ppu_bind.ppu.palette[3] = 0x30;
      g.ppu_bind.ppu.mask = rendering ? 0x0A : 0x00;
      // Dot 100 of line 50 when the routine is entered.
      const uint64_t dot = g.ppu_bind.render_start + g.ppu_bind.prerender_len + 341 * 50 + 100;
      g.cpu.cycles = (dot - 6 * 3) / 3;
    });
    // From the native run's catch-up point on, its line was drawn from the new bank.
    if (rendering) EXPECT_NE(diff.find("ppu_bind.ppu.line[112].colour: 48 vs 0\n"), std::string::npos) << diff;
    else EXPECT_EQ(diff, "");
  }
}

}  // namespace
}  // namespace qn_core::game
