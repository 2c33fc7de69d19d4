#pragma once
// A small side-view engine for the added content's virtual rooms, on top of the scripted-call
// cartridge. Its 6502 stand-ins do what the game's routines do as far as the content hooks
// see them:
// - the area loader at $C4CB maps the bank in BANK, points $00/$02 at the side-view and
//   enemy pointer tables in SV_TABLE/EN_TABLE, then runs the game's own bytes AD 61 05 0A A8
//   at $C524 (scene x 2 into Y) and loads both pointers through ($00),Y and ($02),Y, copying
//   the two strings into SV_LOG and EN_LOG;
// - the side exit ($CF4C), elevator exit ($C644) and door exit ($CFFC) read their exit byte
//   at PRG-RAM $6AFC + P or, for doors, at $8817 + P with bank 3 mapped; they note P in
//   EXIT_INDEX and then set the scene to byte >> 2 and the hero's page to byte & 3, or set
//   OUTSIDE for 252-255 (and the scene to a non-zero OUT_SCENE: the town street the game
//   goes back to); a non-zero WARP is stored into the world byte and a non-zero EXIT_MODE
//   into the game mode as they go;
// - the fall routine at $C68A counts FALLS;
// - the dialog routines of bank 3 at $B480 (text pointer), $B6A2 (typewriter) and $B7B2
//   (close) note the enemy type of the slot in $048B in TEXT_TYPE, TYPE_TYPE and CLOSE_TYPE;
//   the first also points the text at $1234 as the game's own text; with DIALOG_RUNAWAY set
//   they never return. The same routines stand at those addresses in banks 0-6, and byte
//   $BFF0 of each of those banks holds the bank's number;
// - the enemy spawn at $D633 notes X, the page and column it searches for ($00, $01), the
//   mapped bank and the one-enemy list it was handed (SPAWN_X, SPAWN_AT, SPAWN_BANK,
//   SPAWN_LIST), counts SPAWNS, then by SPAWN_MODE succeeds (0: $B6+X = 1, $A1+X = 6 and $20
//   hit points in $C2+X), fails (1) or never returns (2), after clobbering A, X, Y, P, $00,
//   $10, $D6-$D7, $6740-$6742 and the mapped bank;
// - the hero-collision routine at $D6C1 counts COLLISIONS, and the enemy drawing at $EF11
//   counts DRAWS and clobbers X, Y and P.
// No map is reachable until a test plants a route: the location tables are zero, every exit
// byte and door byte leads outside ($FC; a zero would lead to map 0), and the encounters
// lead to map 1. The item-taken RAM starts at $FF as a new file's does.

#include <cstdint>
#include <memory>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::content_engine {

inline constexpr uint16_t BANK = 0x06D0;
inline constexpr uint16_t SV_TABLE = 0x06D1;  // 2 bytes
inline constexpr uint16_t EN_TABLE = 0x06D3;  // 2 bytes
inline constexpr uint16_t OUTSIDE = 0x06D5;
inline constexpr uint16_t FALLS = 0x06D6;
inline constexpr uint16_t WARP = 0x06D7;
inline constexpr uint16_t EXIT_INDEX = 0x06D8;
inline constexpr uint16_t EXIT_BYTE = 0x06D9;  // the byte the exit routine read
inline constexpr uint16_t SPAWN_AT = 0x06DA;   // 2 bytes: page, column
inline constexpr uint16_t SV_LOG = 0x0300;
inline constexpr uint16_t TEXT_TYPE = 0x03C0;
inline constexpr uint16_t TYPE_TYPE = 0x03C1;
inline constexpr uint16_t CLOSE_TYPE = 0x03C2;
inline constexpr uint16_t DIALOG_RUNAWAY = 0x03C3;
inline constexpr uint16_t SPAWN_MODE = 0x03C4;
inline constexpr uint16_t SPAWNS = 0x03C5;
inline constexpr uint16_t SPAWN_X = 0x03C6;
inline constexpr uint16_t SPAWN_BANK = 0x03C7;
inline constexpr uint16_t SPAWN_LIST = 0x03C8;  // 3 bytes
inline constexpr uint16_t COLLISIONS = 0x03CB;
inline constexpr uint16_t DRAWS = 0x03CC;
inline constexpr uint16_t OUT_SCENE = 0x03CD;
inline constexpr uint16_t EXIT_MODE = 0x03CE;
inline constexpr uint16_t GAME_TEXT = 0x1234;  // where the game's own text pointer leads
inline constexpr uint16_t EN_LOG = 0x0380;

inline constexpr uint16_t AREA_LOAD = 0xC4CB;
inline constexpr uint16_t SIDE_EXIT = 0xCF4C;
inline constexpr uint16_t ELEVATOR_EXIT = 0xC644;
inline constexpr uint16_t FALL = 0xC68A;
inline constexpr uint16_t DOOR_EXIT = 0xCFFC;
inline constexpr uint16_t TEXT_POINTER = 0xB480;
inline constexpr uint16_t TYPEWRITER = 0xB6A2;
inline constexpr uint16_t TEARDOWN = 0xB7B2;
inline constexpr uint16_t SPAWN = 0xD633;
inline constexpr uint16_t COLLISION = 0xD6C1;
inline constexpr uint16_t DRAW_ENEMY = 0xEF11;
inline constexpr uint8_t SPAWN_SUCCEEDS = 0, SPAWN_FAILS = 1, SPAWN_RUNS_AWAY = 2;

// The cartridge with the engine and zeroed tables; tests plant more before building.
SyntheticCart cart();
// A started game of the cartridge, its item-taken RAM filled with $FF.
std::unique_ptr<qn_core::game::Game> start(const SyntheticCart& cart);

// Puts the hero into a world and region (and the Mist Isle byte) and points the loader at a
// side-view set's bank and tables.
void enter_set(qn_core::game::Game& game, uint8_t set);

}  // namespace qn_testkit::content_engine
