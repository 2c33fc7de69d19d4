#include "qn_core/routines/families.hpp"

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_core/routines/title.hpp"

namespace qn_core::routines::families {

void register_all(game::Game& g) {
  fixed_bank::register_bank7_traps(g);
  sideview::register_sideview_traps(g);
  sideview::register_overworld_traps(g);
  player::register_player_traps(g);
  enemy::register_enemy_traps(g);
  title::register_title_traps(g);
  boot::register_boot_traps(g);
}

}  // namespace qn_core::routines::families
