#pragma once
// The side-view routines: terrain probing, the hazard tiles under the hero, leaving the area by
// scrolling off its edge or falling, and the exit step that empties every enemy slot. Every
// routine counts its own cycles: the entries' base cost is 0.

#include "qn_core/game.hpp"

namespace qn_core::sideview_traps {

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

}  // namespace qn_core::sideview_traps
