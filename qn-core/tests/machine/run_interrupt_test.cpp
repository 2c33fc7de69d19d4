// The frame runner takes a pending interrupt at the first instruction boundary it may: one
// raised by a register write during the run, one the program unmasks with CLI or PLP, one
// already pending when the run starts. The handler records the return address it was given.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::game {
namespace {

// Handler at $D000: TSX; LDA $0102,X; STA $11 (pushed PC low byte); INC $10; RTI.
constexpr std::initializer_list<uint8_t> HANDLER = {0xBA, 0xBD, 0x02, 0x01, 0x85, 0x11, 0xE6, 0x10, 0x40};

enum class Raise { Irq, VblankFlag };

struct Case {
  const char* name;
  std::vector<uint8_t> program;  // at $C000, ends in a JMP to itself
  Raise raise;
  uint8_t return_low;  // low byte of the address the interrupt returns to
};

TEST(FrameRunner, TakesAPendingInterruptAtTheFirstBoundaryItMay) {
  const Case cases[] = {
      // SEI; NOP; CLI; NOP; JMP *: the IRQ waits for CLI and comes right after it.
      {"IRQ after CLI", {0x78, 0xEA, 0x58, 0xEA, 0x4C, 0x04, 0xC0}, Raise::Irq, 0x03},
      // SEI; LDA #0; PHA; PLP; NOP; JMP *: PLP clears I.
      {"IRQ after PLP", {0x78, 0xA9, 0x00, 0x48, 0x28, 0xEA, 0x4C, 0x06, 0xC0}, Raise::Irq, 0x05},
      // CLI with the IRQ pending from the start: taken after the CLI, before the NOP.
      {"IRQ pending at the start", {0x58, 0xEA, 0x4C, 0x02, 0xC0}, Raise::Irq, 0x01},
      // NOP; LDA #$80; STA $2000; NOP; JMP *: enabling the NMI in vertical blank raises it.
      {"NMI from a $2000 write", {0xEA, 0xA9, 0x80, 0x8D, 0x00, 0x20, 0xEA, 0x4C, 0x07, 0xC0}, Raise::VblankFlag,
       0x06},
  };
  for (const Case& c : cases) {
    auto g = qn_testkit::SyntheticCart()
                 .code(0xC000, qn_util::ByteView(c.program))
                 .code(0xD000, HANDLER)
                 .irq_vector(0xD000)
                 .nmi_vector(0xD000)
                 .game();
    g->cpu.pc = 0xC000;
    g->cpu.p = 0x24;  // I set
    if (c.raise == Raise::Irq) g->cpu.irq_pending = true;
    if (c.raise == Raise::VblankFlag) g->ppu_bind.ppu.status |= 0x80;
    ASSERT_TRUE(g->run_budget(g->cpu.cycles + 100)) << c.name;
    EXPECT_EQ(g->ram[0x10], 1) << c.name;
    EXPECT_EQ(g->ram[0x11], c.return_low) << c.name;
  }
}

}  // namespace
}  // namespace qn_core::game
