#pragma once
// The added overworld entrances of the added content, as the enhancement framework drives them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::content_overworld {

// PRG-RAM cells of the paint. They live in PRG-RAM so that save states carry them.
// The marker: three fixed bytes, then the number of the painted region (0-3). Ordinary map
// data never leaves these three bytes there; cleared to four zeros when the paint comes off.
inline constexpr uint16_t PAINT_MARKER = 0x6BF8;
inline constexpr std::array<uint8_t, 3> PAINT_MARKER_BYTES = {0xA5, 0x5A, 0xC3};
inline constexpr uint16_t PAINT_REGION = 0x6BFB;
inline constexpr size_t PAINT_MARKER_SIZE = 4;
// The undo record of the paint: byte 0 the number of painted rows, then per row its number,
// its old length, its old bytes, its edit count and the (column, tile) pairs. The added
// towns' message buffer shares these bytes: whoever writes there clears the marker, so the
// paint is redone on the next overworld frame instead of being undone from foreign bytes.
inline constexpr uint16_t UNDO_RECORD = 0x6C58;
inline constexpr size_t UNDO_LIMIT = 168;

// Clears the four marker bytes: the region counts as unpainted.
void clear_paint_marker(game::Game& game);

// Takes the added entrances back out of the live overworld of the current region while their
// placements are still recorded; apply calls it before clearing when the options it replaces
// had virtual_rooms on. Does nothing outside the overworld states it handles.
void teardown(game::Game& game);

}  // namespace qn_core::enh::content_overworld
