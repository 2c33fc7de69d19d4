#pragma once
// What the HD renderer draws over each enemy and townsperson of a side view: the character
// and clip, the OAM entries and margin sprites of its picture, their box and the point where
// the clip stands. The game keeps no record of which sprites belong to which enemy, so this is
// reconstructed each frame from the sprites and the enemy slots; it only reads the machine.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_core/actors/vocabulary.hpp"

namespace qn_core::actor_visual {

// The clip clock key of enemy slot s: the heroes take 0 and 1.
inline constexpr uint8_t ACTOR_ID_BASE = 8;
// priority_oam of an actor that has no sprite left in the OAM or the margins.
inline constexpr uint8_t NO_PRIORITY = 64;

struct ActorVisual {
  uint8_t slot = 0;
  uint8_t id = 0;  // slot + 8
  uint8_t type_id = 0;
  std::string_view group;
  std::string character;       // with the qualifier
  std::string base_character;  // without it
  std::string_view alias;
  ActorClass actor_class = ActorClass::Walker;
  std::string_view clip;
  std::optional<std::string_view> clip_fallback;
  bool restart = false;  // a one-shot clip starts again
  std::optional<uint8_t> flash_palette;  // the palette shown while the enemy flashes
  std::array<float, 2> anchor{};         // screen point where the clip stands
  bool flip = false;
  AnchorRule rule = AnchorRule::Pairs;
  uint8_t rows = 0;  // 16-pixel rows the anchor counts; 0 when not from the grid
  std::array<int32_t, 4> oam_bbox{};  // x, y, w, h of all its sprites
  uint64_t oam_mask = 0;     // bit n: OAM entry n
  uint64_t margin_mask = 0;  // bit n: margin sprite n
  uint8_t priority_oam = NO_PRIORITY;
  friend bool operator==(const ActorVisual&, const ActorVisual&) = default;
};

}  // namespace qn_core::actor_visual
