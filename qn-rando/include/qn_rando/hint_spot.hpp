#pragma once
// One hint spot: what an important item is called and where it lies. The spells step fills
// the attempt's list and the hints step turns the spots into dialog texts.

#include <cstdint>
#include <string>

namespace qn_rando::hints {

struct Spot {
  std::string name;    // the item's name in dialog characters, e.g. "CANDLE"
  uint8_t kind = 0;    // 0 wizard, 1 sword trainer, 2 other town place, 3 palace, 4 outside
  uint8_t index = 0;   // town 0-8 (kinds 0-2), palace 1-7 (kind 3), 0 otherwise
  bool learn = false;  // learned (spells and Dash) rather than picked up
  uint8_t region = 0;  // 0 the west, 1 Dark Massif, 2 the east, 3 Mist Isle
  friend bool operator==(const Spot&, const Spot&) = default;
};

}  // namespace qn_rando::hints
