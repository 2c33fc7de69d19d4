#pragma once
// The East continent's two hidden places (one the Flute reveals, one the Hammer reveals):
// the data in banks 2 and 7 through which the game shows them where the overworld pass has
// put them.

#include <array>
#include <cstdint>
#include <utility>

#include "qn_rando/error.hpp"
#include "qn_rando/overworld/continent.hpp"

namespace qn_rando::overworld::hidden {

// The four metatile bytes of a terrain (top-left, bottom-left, top-right, bottom-right).
RandoResult<std::array<uint8_t, 4>> metatile(const rom::Rom& rom, map::Terrain t);
// The attribute address and value for the flute place at (y, x) showing `revealed`.
RandoResult<std::pair<uint16_t, uint8_t>> attribute(const rom::Rom& rom, uint8_t y, uint8_t x, map::Terrain revealed,
                                                    const continent::Continent& east);
RandoStatus write(rom::Rom& rom, const continent::Continent& east, bool legacy_reveal);

}  // namespace qn_rando::overworld::hidden
