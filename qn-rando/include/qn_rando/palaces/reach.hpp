#pragma once
// Whether the hero can cross a palace room between all of its exits with nothing at all: no
// jump spell, fairy, glove or sword technique. A conservative, purely geometric model of
// walking, falling, short jumps and riding the elevator over the room's solidity grid.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qn_rando/palaces/dir.hpp"
#include "qn_rando/sideview.hpp"

namespace qn_rando::palaces {

// The room's exits as the reader knows them: exit flags in Dir order and the landing page.
struct ExitData {
  DirFlags exits{};
  std::optional<uint8_t> landing;
};

using Cell = std::pair<uint8_t, uint8_t>;  // (column, row)

// The hero fits with the feet at (column, row) and the head one row up, on a floor.
bool standable(const sideview::Grid& grid, int column, int row);

// The standing cells of one column, rows 1 to 11, top down.
std::vector<Cell> ends(const sideview::Grid& grid, int column);

bool needs_nothing(const sideview::Grid& grid, const ExitData& exits, bool elevator, uint8_t elevator_page);

}  // namespace qn_rando::palaces
