// Whole runs: determinism over many frames, and a native routine against its ROM code.

#include <gtest/gtest.h>

#include "qn_core/game.hpp"
#include "qn_core/ram_map.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/native_vs_rom.hpp"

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
  b->ram[ram_map::GAME_MODE] = 9;
  b->ppu_bind.ppu.fetches[3].tile.palette = 2;
  b->ppu_bind.ppu.sprite0_probe = qn_ppu::state::Sprite0Probe{5, 7};
  a->ppu_bind.ppu.sprite0_probe = qn_ppu::state::Sprite0Probe{5, std::nullopt};
  b->ppu_bind.ppu.line_opaque[255] = 1;
  b->apu_log.push_back(ApuWrite{0x4000, 0x30});
  b->dma_ram[Game::DMA_OLDER][0x7FF] = 0xEE;
  b->enh_state.content_bits[15] = 1;
  b->coop.saved_sprite_limit = true;
  b->wide.shown[2].x = -8;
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

}  // namespace
}  // namespace qn_core::game
