#pragma once
// The enemies' routines: the per-enemy dispatch, the hero-contact and stun gates, facing and
// velocity reversal, removal, the simple movers and gravity, projectile and bubble spawning with
// the free-slot search, defeat and experience, removing every enemy, and five behaviours (walker,
// flyer, shooter, bubble generator, elevator) with the locked door's first call. Every routine
// counts its own cycles: the entries' base cost is 0.

#include <cstdint>
#include <optional>
#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::enemy {

// The family's entries in registration order.
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

void en_every_frame(game::Game& g);        // $D6CA
void en_tovan_collision(game::Game& g);    // $D6C1
void en_stun_gate(game::Game& g);          // $DA02
// $DC91: which side of enemy X the hero is on. Takes the carry as an extra to the hero's X;
// leaves the enemy's facing (1: hero to its right, 2: left) in RAM and, less one, in Y.
void en_facing(game::Game& g);
void en_flip(game::Game& g);               // $E8EB
void en_remove(game::Game& g);             // $DD47
void en_kill_all(game::Game& g);           // $E18F
void en_death_exp(game::Game& g);          // $DDEC
void en_death(game::Game& g);              // $E880
void en_spawn_proj(game::Game& g);         // $DBCE
void en_spawn_bubble(game::Game& g);       // $DBFB
void en_proj_disintegrate(game::Game& g);  // $E6E8
void en_walker(game::Game& g);             // $DA0C
void en_flyer(game::Game& g);              // $D6DF
void en_generator(game::Game& g);          // $DC15
void en_shooter(game::Game& g);            // $D888
void en_elevator(game::Game& g);           // $D8C2
void en_locked_door(game::Game& g);        // $D991
void en_simple_h(game::Game& g);           // $DEB8
void en_simple_v(game::Game& g);           // $DEC8
void en_gravity(game::Game& g);            // $DEBE

// Subroutines without entries of their own, each adding its whole cost, its RTS included.
// The free projectile slot from Y down to 0 ($DBFD): C clear and Y the slot, or C set.
void slot_scan_body(game::Game& g);
// Forgets the enemy's entry in the area table and frees its slot ($DD3D, LDD3D).
void forget_and_free_slot(game::Game& g);
// Frees the enemy's slot, forgetting its table entry when its type says so ($DD34).
void removal_test(game::Game& g);
// Turns the enemy into its drop ($DE20, LDE20).
void turn_into_drop(game::Game& g);
// The elevator's opening ($D8C2), which the side-view family's elevator shares. Without the
// hero on it (enemy flags bit 4) the behaviour goes on at the common end and none is answered.
// Otherwise the hero rides (grounded, no vertical speed), C takes bit 1 of the control byte,
// Y control / 4 and the enemy's vertical speed that entry of the speed table; the control
// byte is answered with the opening's 6 cycles added.
std::optional<uint8_t> elevator_start(game::Game& g);

}  // namespace qn_core::routines::enemy
