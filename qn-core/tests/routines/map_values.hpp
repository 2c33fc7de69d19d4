#pragma once
// The RAM map's names that are values, not cells: what its cells hold (the game's modes, the
// pad cells' button bits), written out here apart from qn_core/routines/ram_map.hpp. The map's
// reader takes every other name the map declares for a cell, whatever its type: a zero-page
// address fits a uint8_t as well as a mode does, so a cell declared as one is held to the
// map's rules like any other and is never passed over as a value.

#include <string_view>

namespace qn_core::ram_map_test {

inline constexpr std::string_view MAP_VALUES[] = {
    // What GAME_MODE holds.
    "MODE_OVERWORLD",
    "MODE_RESPAWN",
    "MODE_SIDE_VIEW",
    // The buttons' bits in the pad cells.
    "BUTTON_A",
    "BUTTON_B",
    "BUTTON_SELECT",
    "BUTTON_START",
    "BUTTON_UP",
    "BUTTON_DOWN",
    "BUTTON_LEFT",
    "BUTTON_RIGHT",
};

}  // namespace qn_core::ram_map_test
