#pragma once
// The two game pads as the game reads them: a capture of both shift registers, and the
// debounced read that forms the held and newly pressed buttons of RAM $F5-$F8.

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"

namespace qn_core::routines::controllers {

// $D367: strobes the pads and stores both readings, first serial bit in bit 7, in $F5/$F6.
void capture_controller(game::Game& g);
// $D346: captures until two readings of pad 1 agree, then the press edges.
void read_controllers(game::Game& g);
// read_controllers with the capture routine it runs given. Pad bytes only change between
// frames, so this is how a reading that changes between the two captures is produced.
void read_controllers_with(game::Game& g, traps::Handler capture);

}  // namespace qn_core::routines::controllers
