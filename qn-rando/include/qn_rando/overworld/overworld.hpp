#pragma once
// The "overworld" step: turns the overworld options into a plan, then makes up to 200
// attempts at a complete overworld (connections, keep / shuffle / generate per continent,
// hidden places, palace swap, checks against a copy of the world, the ROM write and the
// encounter patches). The first attempt that passes replaces the image and the world. With
// the items left in place and a game that no overworld lets be finished, it makes none.

#include <array>
#include <string>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::overworld {

inline constexpr uint32_t MAX_ATTEMPTS = 200;
inline constexpr size_t TALLY_KEY_CHARS = 48;

RandoStatus apply(Ctx& ctx);
// Failed attempts are counted by the first 48 characters of their reason.
std::string tally_key(const std::string& reason);
// The "Overworld" spoiler section of the successful attempt.
void spoil(Ctx& ctx, const std::array<continent::Continent, 4>& continents, const Plan& plan,
           const std::vector<std::string>& scene_lines);

}  // namespace qn_rando::overworld
