#pragma once
// The frame's heroes and actors as one line of JSON, for pack authors and verification runs:
// what the HD renderer would draw and where, with each enemy's collision box.

#include <string>

namespace qn_core::game {
struct Game;
}

namespace qn_core::actor_visual {

// Compact JSON, no line break; every object's keys in ascending byte order, masks as "0x" and
// 16 hex digits so no reader loses bits.
std::string actor_report(const game::Game& game);

}  // namespace qn_core::actor_visual
