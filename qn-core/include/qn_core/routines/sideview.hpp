#pragma once
// The side-view routines: terrain probing, the hazard tiles under the hero, leaving the area by
// scrolling off its edge or falling with the exit step that empties every enemy slot, enemy and
// item spawning, removing enemies far from the screen, and entering and leaving areas. Every
// routine counts its own cycles: the entries' base cost is 0.
//
// The enemy spawn is the one routine that does more than its ROM routine: with widescreen play
// on it searches columns further out, by the margin's width.

#include <cstdint>
#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::sideview {

// The tiles the hazard routine tells apart under the hero: operands of its compare
// instructions in the area's bank, read through the current mapping at every call.
inline constexpr uint16_t EXIT_TILE_1 = 0x851A;  // these three end the area while Up is held
inline constexpr uint16_t EXIT_TILE_2 = 0x851B;
inline constexpr uint16_t EXIT_TILE_3 = 0x851C;
inline constexpr uint16_t HAZARD_COUNT_TILE = 0x851D;  // counts HAZARD_COUNT up while the hero does not crouch
inline constexpr uint16_t CRUMBLE_TILE = 0x851F;       // turns into BROKEN_TILE, a breaking block, under the hero
inline constexpr uint16_t HURT_TILE = 0x8520;
inline constexpr uint16_t HIGH_TILE_1 = 0x8521;  // these two mark a hazard only high up
inline constexpr uint16_t HIGH_TILE_2 = 0x8522;
inline constexpr uint8_t BROKEN_TILE = 0x8F;

// The family's entries in registration order.
std::span<const traps::TrapInfo> entries();
void register_traps(game::Game& g);

void sv_item_spawn(game::Game& g);       // $C9A5
// $CB35: enters an area from the overworld; a key area (RAM $0748 = $FF) through record $3E,
// rewritten first from the outside position and the bank's entry codes. The oldest layer of the
// hooks stacked at this address.
void sv_key_entry(game::Game& g);
void sv_get_entry(game::Game& g);        // $CC97: the entry code of record Y
void sv_go_outside(game::Game& g);       // $CCB3: back to the overworld beside the area
void sv_elev_exit(game::Game& g);        // $C644
void sv_side_exit(game::Game& g);        // $CF4C
void sv_door_exit(game::Game& g);        // $CFFC
void sv_spawn_gate(game::Game& g);       // $D603
// $D625: the enemy table's entry at the spawn column of edge X (0 left, 1 right) into slot
// RAM $10, which goes on at the type's start routine.
void sv_enemy_spawn(game::Game& g);
void sv_tovan_collision(game::Game& g);  // $D6C1, as the enemy family's
void sv_elevator(game::Game& g);         // $D8C2
void sv_locked_door(game::Game& g);      // $D991, the whole routine
void sv_despawn(game::Game& g);          // $DE6C
void sv_scroll_gate(game::Game& g);      // $E16F
// $E1BE: probes from index RAM $00 downward while RAM $01 counts down, until one finds a solid
// tile; its contact bits go into RAM $A7+X. Stops with a budget fault after 256 rounds, which
// only ROM code for the tile class that keeps resetting the count could bring about.
void sv_probe(game::Game& g);
void sv_lava_check(game::Game& g);       // $E079, the hazard tiles under the hero

// Subroutines without entries of their own, each adding its whole cost, its RTS included.
// The horizontal probes of the hazard routine, with what touching the side of the area does.
void sv_side_probes(game::Game& g);
// Leaves the area when the hero has fallen below it.
void sv_fall_check(game::Game& g);
// Counts the exit and empties every enemy slot ($E18A, into the enemies' kill-all).
void sv_exit_kill(game::Game& g);
// Enters through record Y: a return entry goes back to the region and world the record names;
// otherwise the entry code, the placement bits and then sv_entry_finish.
void sv_entry_body(game::Game& g);
// Places the hero by record Y's R3 and RAM $075C, with the mode that follows.
void sv_entry_finish(game::Game& g);
// Records the area being left in the area-state tables at index X.
void sv_exit_bookkeeping(game::Game& g);

// The terrain test: the tile under probe point n of object X.
//
// Inputs: X = object index (0 = hero), Y = probe index n; RAM $4D+X, $3B+X and $29+X (the
// object's X, page and Y); the fixed-bank probe tables $EAA0+n and $EAC0+n (X and Y offsets)
// and $EAE0+page and $EAE4+page (low and high byte of the address of the area's page of tiles,
// pages 0-3).
//
// Result: A = RAM $03 = the tile at the probe point, or $40 when the point lies outside the
// area (a page above 3, or a row at $D0 or below the area). Y = the row offset (tile row x 16)
// on the normal path; unchanged when the page is out of range. RAM $0C = n; RAM $0E, $0F = the
// address of the probed column (only RAM $0E, with the probe's X, when the page is out of
// range); RAM $02 = the row offset.
//
// Flags: on the normal path N and Z from the tile, C = 0 and V the signed overflow of the Y
// addition; outside, N = bit 7 and V = bit 6 of RAM $06B1, Z = NOT bit 6 of RAM $06B1, C = 1.
//
// Cycles, added here (no JSR, no entry cost: the caller's own accounting covers the call):
// 43 when the page is out of range, 94 when the row is, 94 on the normal path and 1 more when
// the column address plus the row offset crosses a page. A probe index that makes the read of
// $EAA0+n or $EAC0+n cross a page (n of $60 or $40 and above) costs that read's extra cycle.
void sv_collision_test(game::Game& g);

}  // namespace qn_core::routines::sideview
