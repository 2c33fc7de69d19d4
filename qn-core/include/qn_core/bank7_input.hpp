#pragma once
// Fixed-bank routines that read the game pads.

#include "qn_core/game.hpp"
#include "qn_core/traps.hpp"

namespace qn_core::bank7_input {

// $D367: strobes both pads and shifts their eight buttons into $F5/$F6 (A in bit 7).
void capture_controller(game::Game& g);
// $D346: captures until two readings of pad 1 agree, then forms the press edges in $F5/$F6
// and the held buttons in $F7/$F8.
void read_controllers(game::Game& g);
// read_controllers with another capture body. Pads only change between frames, so only a
// test can make two captures differ: it passes a capture that changes a pad.
void read_controllers_with(game::Game& g, traps::Handler capture);

}  // namespace qn_core::bank7_input
