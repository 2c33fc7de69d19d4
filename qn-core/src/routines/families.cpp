/*
 * Registers every routine family's traps in the game's trap set, in a fixed order: the fixed bank
 * first and boot last.
 */
#include "qn_core/routines/families.hpp"

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/overworld.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_core/routines/title.hpp"

namespace qn_core::routines::families {

void register_all(game::Game& g) {
  fixed_bank::register_traps(g);
  sideview::register_traps(g);
  overworld::register_traps(g);
  player::register_traps(g);
  enemy::register_traps(g);
  title::register_traps(g);
  boot::register_traps(g);
}

}  // namespace qn_core::routines::families
