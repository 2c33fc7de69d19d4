#pragma once
// The title screen, the ready screen with the lives left, the hero's respawn and death, and the
// game-over menu.

#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::title {

// The family's entries in registration order.
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

void tt_title_mode(game::Game& g);        // $C33C
void tt_lives3(game::Game& g);            // $C358
void tt_state_inc(game::Game& g);         // $C360
void tt_ready_setup(game::Game& g);       // $C3A5
void tt_lives_screen(game::Game& g);      // $C3B5
void tt_ready_hold(game::Game& g);        // $C3E6
void tt_ready_go(game::Game& g);          // $C3ED
void tt_respawn(game::Game& g);           // $C41E
void tt_death_dispatch(game::Game& g);    // $CA1B
void tt_die(game::Game& g);               // $CA24
void tt_new_life(game::Game& g);          // $CA6C
void tt_gameover_wait(game::Game& g);     // $CA72
void tt_gameover_choice(game::Game& g);   // $CA85
void tt_refill(game::Game& g);            // $CB18
void tt_mode_inc(game::Game& g);          // $CF05
void tt_save_on_save(game::Game& g);      // $CF21

// The hero's pose at a respawn, shared by three routines; it ends by going on at $EC02.
void respawn_pose(game::Game& g);

}  // namespace qn_core::routines::title
