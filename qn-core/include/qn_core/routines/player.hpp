#pragma once
// The hero's routines: gravity and horizontal movement, the hit boxes and their overlap test,
// the fairy sprite, the death check, and combat (the hero being hit, recoil, the shield
// reaction, the per-enemy body and shield test, the sword hit).

#include <cstdint>
#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::player {

// The family's entries in registration order.
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

void pl_gravity(game::Game& g);        // $D19B
void pl_xy_move(game::Game& g);        // $D1CE
void pl_death_check(game::Game& g);    // $D3CC
void pl_tovan_hit(game::Game& g);      // $E2EF
void pl_recoil(game::Game& g);         // $E399
void pl_shield_block(game::Game& g);   // $E371 (bank7_code37): the shield's block
void pl_enemy_contact(game::Game& g);  // $E558 (bank7_code39): enemy X against body and shield
void pl_sword_hit(game::Game& g);      // $E677
void pl_body_box(game::Game& g);       // $E975: the box around the hero's body
void pl_sword_box(game::Game& g);      // $E9A2
void pl_shield_box(game::Game& g);     // $E9D8: the narrow box at the hero's front
void pl_overlap(game::Game& g);        // $E9F9
void pl_fairy_step(game::Game& g);     // $EBB8

// Subroutines of the combat routines. The enemy's box from its sprite ($E5F3) adds its whole
// cost itself.
void pl_enemy_box(game::Game& g);
// The sword's deflection by an enemy ($E654, LE654), entered with the flags byte p.
void pl_sword_deflect(game::Game& g, uint8_t p);
// What a defeated enemy leaves ($E755, LE755), entered with the flags byte p and the cycles the
// caller has counted, which it adds.
void pl_defeated_enemy_drop(game::Game& g, uint8_t p, uint64_t cycles);

}  // namespace qn_core::routines::player
