#pragma once
// Which hero character and action clip the HD renderer shows for the hero and for the co-op
// second hero, where, facing which way, and which OAM entries the game draws them with.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qn_core::actors::player_visuals {

struct PlayerVisual {
  std::string_view character;  // "tovan" or "tovan_red"
  std::string_view clip;
  std::array<float, 2> position{};  // screen point where the clip stands
  uint64_t oam_mask = 0;            // bit n: OAM entry n shows the hero
  uint8_t id = 0;                   // 0 the hero, 1 the second hero
  uint8_t first_oam = 0;            // first entry of the hero's OAM list
  bool flip = false;
  friend bool operator==(const PlayerVisual&, const PlayerVisual&) = default;
};

// The hero, then the second hero; each absent when not shown.
using PlayerVisuals = std::array<std::optional<PlayerVisual>, 2>;

// A hero's byte for a RAM address: the live RAM for the hero, the co-op record's copy for the
// second hero.
using HeroReader = std::function<uint8_t(uint16_t)>;

// The side-view action clip of a hero from its own bytes.
std::string_view action(const HeroReader& read);

}  // namespace qn_core::actors::player_visuals
