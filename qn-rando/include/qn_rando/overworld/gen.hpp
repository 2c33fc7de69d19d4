#pragma once
// Generated continents (styles 2 and up): the driver that picks a continent's generator,
// builds its climate, retries, and keeps the first result that fits the ROM's map area.

#include <optional>
#include <string>
#include <utility>

#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::overworld::gen {

inline constexpr uint32_t LAND_TRIES = 400;
inline constexpr uint32_t SMALL_TRIES = 20;  // Dark Massif and Mist Isle, on "map too big"

// Replaces `c` with a generated continent, or leaves it alone and fails.
RandoStatus generate(continent::Continent& c, const Plan& plan, rng::Rng& rng);
// The bytes the continent's map takes once encoded with its single tiles.
size_t encoded_size(const continent::Continent& c);
// "map too big ({} bytes)" when the map does not fit the ROM's map area.
std::optional<std::string> too_big(const continent::Continent& c);
// Work-grid rows and columns of a land size code: 75 x 64, Medium 52 x 52, Small 44 x 44.
std::pair<int32_t, int32_t> land_size(uint8_t size_code);

}  // namespace qn_rando::overworld::gen
