#pragma once
// The synthetic image's seven palaces as their builder describes them, kept apart from the
// randomizer's own palace reader so that the reader can be checked against it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qn_rando/palaces/palace_state.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando_testkit {

struct SyntheticPalaceRoom {
  uint8_t map = 0;
  qn_rando::palaces::Role role = qn_rando::palaces::Role::Normal;
  // Target maps in the order left, right, up, down, drop.
  std::array<std::optional<uint8_t>, 5> links{};
  bool landing = false;   // some room falls into it
  bool elevator = false;
  uint16_t sideview = 0;  // CPU address of its side view
  uint16_t enemies = 0;   // its enemy pointer
  char kind = 'C';        // the builder's letter for the room's shape
};

struct SyntheticPalace {
  uint8_t palace = 0;
  uint8_t group = 0;  // 0 A, 1 B, 2 Gp
  std::vector<SyntheticPalaceRoom> rooms;  // entrance first, then the rest in build order
};

const std::vector<SyntheticPalace>& synthetic_palaces();

// Problems of the palaces in a body built by SyntheticVanilla (empty when the room pool
// reads back as described).
std::vector<std::string> palace_problems(const qn_util::Bytes& body);

}  // namespace qn_rando_testkit
