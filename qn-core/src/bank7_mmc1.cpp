#include "qn_core/bank7_mmc1.hpp"

#include "qn_core/bank7_common.hpp"

namespace qn_core::bank7_mmc1 {

using namespace bank7_common;

namespace {

// STA reg, then four times LSR A / STA reg: the register takes bit 0 of each write.
void serial_write(Game& g, uint16_t reg) {
  uint8_t a = g.cpu.a;
  write(g, reg, a);
  for (int i = 0; i < 4; ++i) {
    set_flag(g, cpu::FLAG_C, a & 1);
    a = nz(g, static_cast<uint8_t>(a >> 1));
    write(g, reg, a);
  }
  g.cpu.a = a;
}

}  // namespace

void configure_mmc1(Game& g) { serial_write(g, 0x8000); }
void swap_chr(Game& g) { serial_write(g, 0xA000); }
void swap_prg(Game& g) { serial_write(g, 0xE000); }

void swap_to_prg0(Game& g) {
  g.cpu.a = nz(g, 0);
  serial_write(g, 0xE000);
}

void swap_to_saved_prg(Game& g) {
  g.cpu.a = nz(g, read(g, 0x0769));
  serial_write(g, 0xE000);
}

}  // namespace qn_core::bank7_mmc1
