#include "qn_core/routines/boot.hpp"

#include <array>

#include "qn_core/routines/dispatch.hpp"
#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::boot {

using namespace kit;

namespace {

// Each dispatcher ends with a JSR to the table jump at $D385 with its table right behind the
// JSR. The native dispatch does what that call does, from the table's address − 1, without the
// stack round trip.
constexpr uint16_t STAGE_TABLE = 0xC2D8;
constexpr uint16_t MODE_TABLE_5 = 0xC2EC;
constexpr uint16_t MODE_TABLE_6 = 0xC324;

void table_jump(Game& g, uint16_t table) { dispatch::jump_through_table(g, static_cast<uint16_t>(table - 1)); }

void by_game_mode(Game& g, uint16_t table) {
  dispatch::detect_game_mode_change(g);
  g.cpu.a = ram_at(g, GAME_MODE);
  table_jump(g, table);
}

const std::array<TrapInfo, 3> ENTRIES = {{
    {"LC2CA", bt_stage_jump, 86, 0xC2CA, 7},
    {"bank7_code5", bt_mode_jump, 75, 0xC2E6, 7},
    {"bank7_code6", bt_second_mode_jump, 75, 0xC31E, 7},
}};

}  // namespace

std::span<const TrapInfo> entries() { return ENTRIES; }

void register_traps(Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

void bt_stage_jump(Game& g) {
  g.cpu.y = nz(g.cpu, 0);
  set_ram(g, BOOT_CLEARED, 0);
  set_ram(g, BOOT_WARP_CLEARED, 0);
  // Called without a return word: nothing in the game reads the stack bytes the JSR would leave.
  dispatch::detect_boot_stage_change(g);
  g.cpu.a = ram_at(g, MODE_STATE);
  table_jump(g, STAGE_TABLE);
}

void bt_mode_jump(Game& g) { by_game_mode(g, MODE_TABLE_5); }
void bt_second_mode_jump(Game& g) { by_game_mode(g, MODE_TABLE_6); }

}  // namespace qn_core::routines::boot
