/*
 * Registers each group of native routine traps on a game in a fixed order. Where groups insert
 * through TrapTable::insert, a later group's entry replaces an earlier one at a shared address.
 */
#include "qn_core/native_routines.hpp"

#include "qn_core/bank7_traps.hpp"
#include "qn_core/boot_traps.hpp"
#include "qn_core/enemy_traps.hpp"
#include "qn_core/player_traps.hpp"
#include "qn_core/sideview_traps.hpp"
#include "qn_core/title_traps.hpp"

namespace qn_core::native_routines {

void register_all(game::Game& g) {
  bank7_traps::register_bank7_traps(g);
  sideview_traps::register_sideview_traps(g);
  sideview_traps::register_overworld_traps(g);
  player_traps::register_player_traps(g);
  enemy_traps::register_enemy_traps(g);
  title_traps::register_title_traps(g);
  boot_traps::register_boot_traps(g);
}

}  // namespace qn_core::native_routines
