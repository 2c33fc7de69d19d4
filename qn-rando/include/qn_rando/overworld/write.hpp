#pragma once
// Writing the four continents back into the ROM image: changed maps and their pointers, the
// loader patch for long maps, the location tables, the palace stone tables, the dock tables
// and the East's hidden places.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/overworld/continent.hpp"

namespace qn_rando::overworld::write {

struct MapOut {
  qn_util::Bytes bytes;
  std::vector<std::pair<uint8_t, std::optional<uint16_t>>> singles;  // (slot, map byte index)
  bool changed = false;
};

RandoResult<MapOut> encode_cont(const rom::Rom& rom, const continent::Continent& c);
RandoStatus write_dock_spots(rom::Rom& rom, const std::array<continent::Continent, 4>& continents);
// `continents` in the order West, Dark Massif, East, Mist Isle.
RandoStatus write_all(rom::Rom& rom, const std::array<continent::Continent, 4>& continents, bool legacy_reveal,
                      bool east_changed);

}  // namespace qn_rando::overworld::write
