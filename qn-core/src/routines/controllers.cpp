#include "qn_core/routines/controllers.hpp"

#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::controllers {

using namespace kit;

namespace {

// The order in which eight serial reads deliver a pad's bits, first read in bit 7.
uint8_t reverse_bits(uint8_t v) {
  v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
  v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
  return static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

// The ROM's JSRs to the capture routine, whose return words are pushed.
constexpr uint16_t FIRST_CAPTURE_JSR = 0xD346;
constexpr uint16_t SECOND_CAPTURE_JSR = 0xD34D;
// Cycles of one more round of the two captures and the compare.
constexpr uint64_t EXTRA_ROUND = 497;

}  // namespace

void capture_controller(Game& g) {
  Cpu& c = g.cpu;
  c.x = 1;
  write(g, 0x4016, 1);
  c.x = nz(c, 0);
  write(g, 0x4016, 0);
  // Eight ROLs through the carry leave in C what bit 0 of $F6 was.
  set_flag(c, cpu::FLAG_C, ram_at(g, PAD2_PRESSED) & 0x01);
  // The eight reads of each port, at once: they would leave both shift registers full of 1s.
  set_ram(g, PAD1_PRESSED, reverse_bits(g.pad1_shift));
  set_ram(g, PAD2_PRESSED, reverse_bits(g.pad2_shift));
  g.pad1_shift = 0xFF;
  g.pad2_shift = 0xFF;
  c.a = 0;
}

void read_controllers(Game& g) { read_controllers_with(g, capture_controller); }

void read_controllers_with(Game& g, traps::Handler capture) {
  Cpu& c = g.cpu;
  for (bool first = true;; first = false) {
    if (!first) add_cycles(g, EXTRA_ROUND);
    if (!jsr_body(g, FIRST_CAPTURE_JSR, capture)) return;
    set_ram(g, PAD_COMPARE, ram_at(g, PAD1_PRESSED));
    if (!jsr_body(g, SECOND_CAPTURE_JSR, capture)) return;
    c.a = nz(c, ram_at(g, PAD1_PRESSED));
    compare(c, c.a, ram_at(g, PAD_COMPARE));
    if (flag(c, cpu::FLAG_Z)) break;
  }
  // Press edges: pad 2 first, then pad 1, as the ROM's loop runs X = 1, 0.
  const uint8_t held2 = ram_at(g, PAD2_PRESSED);
  set_ram(g, PAD2_PRESSED, static_cast<uint8_t>(held2 & ~ram_at(g, PAD2_HELD)));
  set_ram(g, PAD2_HELD, held2);
  const uint8_t held1 = ram_at(g, PAD1_PRESSED);
  c.y = held1;
  c.a = static_cast<uint8_t>(held1 & ~ram_at(g, PAD1_HELD));
  set_ram(g, PAD1_PRESSED, c.a);
  set_ram(g, PAD1_HELD, held1);
  c.x = nz(c, 0xFF);
}

}  // namespace qn_core::routines::controllers
