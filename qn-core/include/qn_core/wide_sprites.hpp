#pragma once
// Margin sprites of side-view actors, found by running the actor display routine on a shadow
// copy of the machine.

#include <cstdint>
#include <memory>
#include <vector>

#include "qn_ppu/margin_sprite.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::wide_sprites {

using qn_ppu::margin_sprite::MarginSprite;

struct KeptSprite {
  uint8_t oam_offset = 0;
  uint8_t slot = 0;
  MarginSprite sprite;
  friend bool operator==(const KeptSprite&, const KeptSprite&) = default;
};

struct SpriteOwner {
  uint8_t slot = 0;
  uint8_t oam_index = 0;
  friend bool operator==(const SpriteOwner&, const SpriteOwner&) = default;
};

struct MarginSpriteState {
  bool enabled = false;
  std::unique_ptr<game::Game> shadow;  // present while enabled, absent while it runs
  std::vector<KeptSprite> kept;
  std::vector<MarginSprite> sprites;
  std::vector<SpriteOwner> owners;  // parallel to `sprites`
  uint64_t failures = 0;
};

}  // namespace qn_core::wide_sprites
