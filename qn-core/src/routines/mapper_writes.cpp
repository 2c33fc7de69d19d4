#include "qn_core/routines/mapper_writes.hpp"

#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::mapper_writes {

using namespace kit;

namespace {

// STA reg, then four times LSR A / STA reg: the register takes bit 0 of each write.
void serial_write(Game& g, uint16_t reg) {
  write(g, reg, g.cpu.a);
  for (int i = 0; i < 4; ++i) {
    g.cpu.a = lsr(g.cpu, g.cpu.a);
    write(g, reg, g.cpu.a);
  }
}

}  // namespace

void configure_mmc1(Game& g) { serial_write(g, 0x8000); }
void swap_chr(Game& g) { serial_write(g, 0xA000); }
void swap_prg(Game& g) { serial_write(g, 0xE000); }

void swap_to_prg0(Game& g) {
  g.cpu.a = nz(g.cpu, 0);
  swap_prg(g);
}

void swap_to_saved_prg(Game& g) {
  g.cpu.a = nz(g.cpu, ram_at(g, SAVED_PRG_BANK));
  swap_prg(g);
}

}  // namespace qn_core::routines::mapper_writes
