#include "qn_core/boot_traps.hpp"

#include <array>

#include "qn_core/bank7_common.hpp"
#include "qn_core/bank7_dispatch.hpp"

namespace qn_core::boot_traps {

using namespace bank7_common;

namespace {

// What the ROM's JSR $D385 with the table at `table` would do, without the stack: the word
// at (table - 1) + 2A + 1, the pointer sum 16-bit and Y wrapping as $D385's does (so index
// $7F takes its high byte from table - 1, and 128 and up wrap to the table's start).
void dispatch(Game& g, uint16_t table) {
  const uint8_t index = g.cpu.a;
  const auto base = static_cast<uint16_t>(table - 1);
  write(g, 0x000C, static_cast<uint8_t>(base));
  write(g, 0x000D, static_cast<uint8_t>(base >> 8));
  auto y = static_cast<uint8_t>(2 * index + 1);
  write(g, 0x000E, read_at(g, base, y));
  y = static_cast<uint8_t>(y + 1);
  g.cpu.y = y;
  g.cpu.a = nz(g, read_at(g, base, y));
  write(g, 0x000F, g.cpu.a);
  set_flag(g, cpu::FLAG_C, index & 0x80);
  redirect(g, static_cast<uint16_t>(read(g, 0x000E) | (read(g, 0x000F) << 8)));
}

}  // namespace

void bt_lc2ca(Game& g) {
  g.cpu.y = nz(g, 0);
  write(g, 0x0727, 0);
  write(g, 0x0729, 0);
  bank7_dispatch::detect_boot_stage_change(g);
  g.cpu.a = nz(g, read(g, 0x076C));
  dispatch(g, 0xC2D8);
}

void bt_code5(Game& g) {
  bank7_dispatch::detect_game_mode_change(g);
  g.cpu.a = nz(g, read(g, 0x0736));
  dispatch(g, 0xC2EC);
}

void bt_code6(Game& g) {
  bank7_dispatch::detect_game_mode_change(g);
  g.cpu.a = nz(g, read(g, 0x0736));
  dispatch(g, 0xC324);
}

void register_boot_traps(Game& g) {
  static const std::array<traps::TrapInfo, 3> entries = {{
      {"LC2CA", bt_lc2ca, 86, 0xC2CA, 7},
      {"bank7_code5", bt_code5, 75, 0xC2E6, 7},
      {"bank7_code6", bt_code6, 75, 0xC31E, 7},
  }};
  for (const auto& e : entries) g.traps.insert(e);
}

}  // namespace qn_core::boot_traps
