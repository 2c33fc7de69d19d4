#pragma once
// Continent style "Vanilla (shuffled locations)": the game's terrain with its locations
// moved between the places where locations stand; joined places move as a group.

#include <optional>

#include "qn_rando/overworld/continent.hpp"

namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::overworld::shuffle {

struct Place {
  uint32_t row = 0, column = 0;
  map::Terrain cover = map::Terrain::Grass;
  std::optional<continent::Reveal> reveal;
  uint8_t bit6 = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

std::optional<Place> place_of(const continent::Continent& c, uint8_t slot);
RandoStatus shuffle(continent::Continent& c, rng::Rng& rng, bool legacy, bool shuffle_hidden);

}  // namespace qn_rando::overworld::shuffle
