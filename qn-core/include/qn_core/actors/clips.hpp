#pragma once
// Which animation clip an enemy or townsperson plays, from its slot's bytes in the RAM images of
// the last two OAM DMAs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "qn_core/actors/vocabulary.hpp"

namespace qn_core::actor_visual {

struct ClipChoice {
  std::string_view clip;
  std::optional<std::string_view> fallback;  // for packs without the first
  friend bool operator==(const ClipChoice&, const ClipChoice&) = default;
};

// A RAM byte by address ($0000-$07FF).
using RamReader = std::function<uint8_t(uint16_t)>;

// The clip of an actor of group, type and class in enemy slot s (0..5); `ram` is the image of
// the latest OAM DMA, `prev` the one before. The townsperson rule reads the type's flags in the
// game's cartridge RAM.
ClipChoice clip_for(std::string_view group, uint8_t type, ActorClass actor_class, RamImage ram, RamImage prev,
                    const game::Game& game, uint8_t slot);

// The rule every class follows when nothing particular to its type applies: dying, hurt, then by
// class. The townsperson's fallback "walk" comes with its "idle".
ClipChoice clip(ActorClass actor_class, uint8_t type, uint8_t slot, const RamReader& read, const game::Game& game);

// Whether a one-shot clip ("cast", "throw", "attack") starts again from its first frame.
bool cycle_restart(std::string_view group, uint8_t type, RamImage ram, RamImage prev, uint8_t slot);

}  // namespace qn_core::actor_visual
