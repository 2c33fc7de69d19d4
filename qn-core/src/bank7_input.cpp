#include "qn_core/bank7_input.hpp"

#include "qn_core/bank7_common.hpp"

namespace qn_core::bank7_input {

using namespace bank7_common;

namespace {

// The serial read delivers bit 0 first and shifts it up to bit 7.
uint8_t reversed(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((v >> i) & 1) << (7 - i)));
  return r;
}

// Each further round of the capture pair, the retaken branch included.
constexpr uint64_t EXTRA_ROUND = 497;
// Pads change only between frames; more rounds than this is a capture that never settles.
constexpr int MAX_ROUNDS = 1000;

}  // namespace

void capture_controller(Game& g) {
  g.cpu.x = 1;
  write(g, 0x4016, 1);
  g.cpu.x = nz(g, 0);
  write(g, 0x4016, 0);
  // Eight reads of each port would shift every button out and leave the registers at $FF;
  // ROL's last carry is the old bit 0 of $F6.
  const bool carry = read(g, 0x00F6) & 1;
  const uint8_t pad1 = reversed(g.pad1_shift);
  const uint8_t pad2 = reversed(g.pad2_shift);
  g.pad1_shift = 0xFF;
  g.pad2_shift = 0xFF;
  write(g, 0x00F5, pad1);
  write(g, 0x00F6, pad2);
  g.cpu.a = 0;
  set_flag(g, cpu::FLAG_C, carry);
}

void read_controllers(Game& g) { read_controllers_with(g, capture_controller); }

void read_controllers_with(Game& g, traps::Handler capture) {
  for (int round = 0;; ++round) {
    if (round == MAX_ROUNDS) qn_util::fatal("read_controllers: pad 1 never read the same twice");
    if (round > 0) add_cycles(g, EXTRA_ROUND);
    call_body(g, 0xD348, capture);
    write(g, 0x0000, read(g, 0x00F5));
    call_body(g, 0xD34F, capture);
    g.cpu.a = read(g, 0x00F5);
    compare(g, g.cpu.a, read(g, 0x0000));
    if (g.trap_fault || (g.cpu.p & cpu::FLAG_Z)) break;
  }
  // Press edges and held buttons, pad 2 then pad 1 (X = 1, 0).
  for (int x = 1; x >= 0; --x) {
    const auto now = static_cast<uint16_t>(0x00F5 + x);
    const auto held = static_cast<uint16_t>(0x00F7 + x);
    const uint8_t buttons = read(g, now);
    g.cpu.y = buttons;
    const auto pressed = static_cast<uint8_t>((buttons ^ read(g, held)) & buttons);
    g.cpu.a = pressed;
    write(g, now, pressed);
    write(g, held, buttons);
  }
  g.cpu.x = nz(g, 0xFF);
  set_flag(g, cpu::FLAG_C, true);
}

}  // namespace qn_core::bank7_input
