#pragma once
// A side view in miniature for the co-op tests and benchmarks: a main loop that, after each NMI,
// reads the pads, calls the co-op hook $D5A7 (an RTS), the hero's update ($FFC5, $903A in
// bank 0, $FFC9), the touch test $E4D9 and the hit gate $D6C1 for enemy slots 1 and 0, then the
// hero's sprites $EBF0. The stand-ins are 6502 code: the gate is written from its described
// behaviour (11 cycles to the hit routine, 15 back), the others are small routines with the
// effect their names say, on the game's own RAM cells.

#include <cstdint>
#include <map>
#include <memory>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::coop_scene {

using Cells = std::map<uint16_t, uint8_t>;

// The main loop, the NMI handler (labels "main", "hook" at the JSR to $D5A7, "nmi") and the
// stand-ins at $D5A7, $D6C1, $E4D9 and $EBF0.
extern const char* const SIDE_VIEW;
// The hero's update at $903A: one pixel per frame by the held buttons, then its screen X.
extern const char* const MOVING_HERO;

// The cartridge with `hero` as the update at $903A, the controller and MMC1 twins, and the hit
// routine's damage table.
SyntheticCart cart(const char* hero = MOVING_HERO);

// The native families the scene plays with. The entry co-op wraps at $D6C1 is the enemy
// family's gate; while that family is not registered, an entry of the same cost and label
// holds its place.
void register_families(qn_core::game::Game& g);

// Hero at page 1, X $40, Y $80 in a side view whose camera is at page 1, X 0; 4 heart
// containers, HP $50; enemies in slots 0 and 1 far right.
extern const Cells SIDE_VIEW_RAM;

void set(qn_core::game::Game& g, const Cells& cells);

// Past power-on (no NMI in its first two frames), in the side view, co-op switched as asked.
std::unique_ptr<qn_core::game::Game> game(const SyntheticCart& cart, bool coop, const Cells& more = {});

}  // namespace qn_testkit::coop_scene
