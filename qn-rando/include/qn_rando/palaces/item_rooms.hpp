#pragma once
// Item rooms beyond the one each palace ships with: the shipped item rooms serve as the
// material, dead ends of a vanilla-based palace are turned into item rooms (or item rooms
// into plain ones), a grown palace gets a list to place, and, when the count was left to
// chance, the entrance room shows it with one cloud per item room.

#include <array>
#include <cstdint>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/palaces/layout.hpp"
#include "qn_rando/palaces/room.hpp"

namespace qn_rando::rom {
struct Rom;
}
namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::palaces {

// The entrance room's marker for one item room, and the objects an earlier run left there.
inline constexpr uint8_t CLOUD_OBJECT = 8;
inline constexpr uint8_t CLOUD_ROW = 2;
inline constexpr std::array<uint8_t, 4> CLOUD_COLUMNS = {3, 6, 9, 12};
inline constexpr uint8_t LOWEST_OBJECT_ROW = 12;

// Exits counted with a landing as one more; a side dead end has one, to the left or right.
uint32_t exit_count(const Room& room);
bool side_dead_end(const Room& room);

// The first item room of each of palaces 1-6's shipped lists, in palace order.
std::vector<Room> item_room_sources(const VanillaPool& pool);

// For a vanilla-based palace 1-6: with none wanted, every item room becomes a plain room of
// the same shape (when one exists); otherwise side dead ends become copies of item rooms
// until `wanted` is met or the dead ends run out. Converted rooms keep their connection
// bytes, less the targets their new shape never reads (shaped_connections), and the writer
// builds their records from them.
RandoStatus adjust_item_rooms(const rom::Rom& rom, Layout& layout, uint32_t wanted, const std::vector<Room>& sources,
                              const VanillaPool& pool, rng::Rng& rng);

// The item rooms a grown palace 1-6 places: its own shipped item room first, then sources
// with a single exit drawn until `wanted` are listed or 21 draws are spent. A source may
// appear more than once.
std::vector<Room> grown_item_rooms(const VanillaPool& pool, uint8_t palace, uint32_t wanted,
                                   const std::vector<Room>& sources, rng::Rng& rng);

// Replaces the markers in the entrance room's side view by one cloud per item room (four
// at most); the result becomes the entrance's replacement side-view bytes.
RandoStatus item_count_clouds(const rom::Rom& rom, Layout& layout);

}  // namespace qn_rando::palaces
