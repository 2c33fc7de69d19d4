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
//   OUTSIDE for 252-255; a non-zero WARP is stored into the world byte as they go;
// - the fall routine at $C68A counts FALLS.
// No map is reachable until a test plants a route: the location tables are zero, every exit
// byte and door byte leads outside ($FC; a zero would lead to map 0), and the encounters
// lead to map 1. The item-taken RAM starts at $FF as a new file's does.

#include <cstdint>
#include <memory>

#include "qn_core/game.hpp"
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
inline constexpr uint16_t SV_LOG = 0x0300;
inline constexpr uint16_t EN_LOG = 0x0380;

inline constexpr uint16_t AREA_LOAD = 0xC4CB;
inline constexpr uint16_t SIDE_EXIT = 0xCF4C;
inline constexpr uint16_t ELEVATOR_EXIT = 0xC644;
inline constexpr uint16_t FALL = 0xC68A;
inline constexpr uint16_t DOOR_EXIT = 0xCFFC;

// The cartridge with the engine and zeroed tables; tests plant more before building.
SyntheticCart cart();
// A started game of the cartridge, its item-taken RAM filled with $FF.
std::unique_ptr<qn_core::game::Game> start(const SyntheticCart& cart);

// Puts the hero into a world and region (and the Mist Isle byte) and points the loader at a
// side-view set's bank and tables.
void enter_set(qn_core::game::Game& game, uint8_t set);

}  // namespace qn_testkit::content_engine
