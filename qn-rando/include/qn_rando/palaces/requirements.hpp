#pragma once
// What the world model learns of a rebuilt palace: one location per item room, the boss of
// palaces 1-6, the Stormwing and the final boss of the Gilded Palace, each with the
// requirement of reaching its room through the palace's rooms.

#include <cstdint>
#include <optional>
#include <vector>

#include "qn_rando/palaces/layout.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::palaces {

// One have-item token per need: jump, fairy, glove, downstab, upstab, reflect, key.
world::Requirement needs_requirement(Needs needs);

// The smallest sets of needs that reach `target` from the entrance, each widened by `extra`.
world::Requirement ways_to(const std::vector<Placed>& rooms, Index target, Needs extra);

// Replaces palace p's item locations in the world. `vanilla_style`: the palace was built by
// the Vanilla or Vanilla shuffle style, whose requirements the world already knows.
// `item_offsets`: per layout room, the PRG offset of its first item byte.
void update_world(world::World& world, const rom::Rom& rom, const Layout& layout, bool vanilla_style,
                  const std::vector<std::optional<uint32_t>>& item_offsets);

}  // namespace qn_rando::palaces
