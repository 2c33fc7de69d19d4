#include "qn_core/routines/families.hpp"

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_core/routines/title.hpp"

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
