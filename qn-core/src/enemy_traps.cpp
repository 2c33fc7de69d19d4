#include "qn_core/enemy_traps.hpp"

#include "qn_core/bank7_common.hpp"

namespace qn_core::enemy_traps {

using namespace bank7_common;

void en_facing(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  const unsigned s = ram_at(g, HERO_X) + 8u + (c.p & cpu::FLAG_C);
  // The ROM keeps the hero's X + 8 on the stack for a moment.
  set_ram(g, stack_addr(c.sp, 0), static_cast<uint8_t>(s));
  const unsigned hi = ram_at(g, HERO_X_PAGE) + (s > 0xFF ? 1u : 0u);
  set_ram(g, FACING_HI, static_cast<uint8_t>(hi));
  const unsigned lo = (s & 0xFF) + (0xFFu - ram_at(g, static_cast<uint8_t>(ENEMY_X + x))) + (hi > 0xFF ? 1u : 0u);
  set_ram(g, FACING_LO, static_cast<uint8_t>(lo));
  // The page difference, as an SBC taking the low difference's carry.
  set_flag(c, cpu::FLAG_C, lo > 0xFF);
  c.a = sbc(c, static_cast<uint8_t>(hi), ram_at(g, static_cast<uint8_t>(ENEMY_X_PAGE + x)));
  const bool left = (c.a & 0x80) != 0;
  set_ram(g, static_cast<uint8_t>(ENEMY_FACING + x), left ? 2 : 1);
  c.y = nz(c, left ? 1 : 0);
  add_cycles(g, left ? 52 : 51);
}

}  // namespace qn_core::enemy_traps
