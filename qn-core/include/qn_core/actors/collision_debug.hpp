#pragma once
// The hit boxes and terrain probe points of a side-view frame, as the game's own collision
// code sees them: for developer overlays. Reading them changes nothing in the machine.

#include <array>
#include <cstdint>
#include <vector>

namespace qn_core::collision_debug {

struct CollisionBox {
  int32_t x = 0;  // screen pixels: top-left corner and size
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  uint8_t player = 0;  // 0 first hero or enemy, 1 second hero
  uint8_t kind = 0;    // 0 hero body, 1 hero shield, 2 hero sword, 3 enemy
  uint8_t slot = 0;    // the enemy slot for kind 3, else 0
  friend bool operator==(const CollisionBox&, const CollisionBox&) = default;
};

struct Geometry {
  std::vector<CollisionBox> boxes;
  std::vector<std::array<int32_t, 2>> points;  // terrain probe points (x, y)
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

}  // namespace qn_core::collision_debug
