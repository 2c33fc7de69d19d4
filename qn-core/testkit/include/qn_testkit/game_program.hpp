#pragma once
// A game-shaped program over the side-view, overworld, hero and enemy families: a main loop that
// waits for each NMI, reads the pads through $D346 and runs one frame of the phase it is in.
//
// - Overworld: the held pad walks the hero over the map (RAM $73 row, $74 column, a step every
//   fourth frame); each frame looks up the terrain under him ($DFEF), sets up the row decoder
//   ($DF01) and takes one decoder step ($E001); every sixteenth frame asks the three bank
//   routines behind $DFF8, $E01B and $E024. B swings the hammer ($DFD2); A enters the area of
//   record (column & 7), Start the key area (record $FF), both through $CB35.
// - Side view: the hero walks by the pad ($D1CE) and falls ($D19B) onto a floor, A jumps; each
//   frame the spawn gate ($D603) fills a free slot from the area's enemy table at the right
//   edge's column (the frame count picks it); every active enemy runs its behaviour through the
//   dispatch ($D6CA: movers, gravity, walkers, bubble generators $DC15 and shooters $D888, whose
//   attack fires a shot through $DBCE every sixteenth frame), turns ($E8EB) every 64th frame and
//   at its page's ends when heading out, meets the hero's body and shield ($E558), the contact
//   gate ($D6C1) and the sword ($E677, out while B is held), and is removed when far from the
//   screen ($DE6C); a defeated one gives its experience ($DDEC) and leaves ($DD47) when its timer
//   runs out. Every 32nd frame a rock drops above the hero from a slot the bubbles' search
//   ($DBFB) finds; shots fly, bubbles rise, rocks fall, and one that leaves the screen falls apart
//   ($E6E8). The fairy ($EBB8) and the death check ($D3CC) run every frame. Up leaves by the
//   area's door ($CFFC), Down by its elevator ($C644); walking off the right end of page 3 leaves
//   by the scroll gate ($E16F), and that or Select goes outside ($E18F to empty the slots, then
//   $CCB3).
//
// The cartridge holds every twin the four families have, so the same frames run with their
// addresses untrapped; the MMC1, controller and sprite twins of the first family serve the calls
// its budget rule leaves to ROM code.

#include <cstdint>
#include <memory>
#include <span>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::game_program {

inline constexpr uint16_t PHASE = 0x06F0;  // 0 overworld, 1 side view
inline constexpr uint16_t TICK = 0x06F2;   // frames the main loop ran
inline constexpr uint16_t ENTRIES = 0x06F3;  // areas entered
inline constexpr uint16_t OUTINGS = 0x06F4;  // returns to the overworld
inline constexpr uint16_t DEFEATS = 0x06F5;  // enemies whose defeat ran out
inline constexpr uint16_t SPAWN_TRIES = 0x06F6;

// The routine the program never calls, so that the run with the families untrapped can stand
// for it: the side exit's twin runs past $CFFC, where the door exit's twin must stand.
inline constexpr uint16_t KEPT_OUT = 0xCF4C;

SyntheticCart cart();

// The program's game from `cart` with the seven families registered in the shell's order, its
// records, exits, map and enemy tables in cartridge RAM, reset and past power-on. With
// `untrapped`, every address of the side-view, overworld, hero and enemy families is left to
// its twin.
std::unique_ptr<qn_core::game::Game> start(const SyntheticCart& cart, bool untrapped);

// The addresses of the four families (side view, overworld, hero, enemies).
std::span<const uint16_t> family_addresses();

// The scripted pad of frame f (0-299): walks, enters, fights, leaves by door, elevator and the
// area's end, goes outside, enters the key area.
uint8_t pad_for_frame(uint64_t f);

}  // namespace qn_testkit::game_program
