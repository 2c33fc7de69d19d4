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

// Whether, with the items where they are, the game can be finished once the later steps have
// done what they can: the item shuffles (the check runs only with both off), and what shapes
// the hero's start and the later steps' gifts. No option of the overworld's own takes part.
inline constexpr std::string_view IN_PLACE_READS[] = {
    "items.shuffle_palace_items",        "items.shuffle_overworld_items",
    "items.start_with_spell_items",      "start.magic_containers_min",
    "start.magic_containers_max",        "start.shuffle_starting_items",
    "start.start_with_candle",           "start.start_with_glove",
    "start.start_with_raft",             "start.start_with_boots",
    "start.start_with_flute",            "start.start_with_cross",
    "start.start_with_hammer",           "start.start_with_magic_key",
    "start.start_items_limit",           "start.shuffle_starting_spells",
    "start.start_with_shield",           "start.start_with_jump",
    "start.start_with_life",             "start.start_with_fairy",
    "start.start_with_fire",             "start.start_with_reflect",
    "start.start_with_spell",            "start.start_with_thunder",
    "start.start_spells_limit",          "spells.disable_magic_container_requirements",
    "spells.shuffle_spell_locations",    "spells.fire_option",
    "spells.swap_up_and_down_stab",      "towns.randomize_new_orvane_jar_requirements",
};
inline constexpr Check IN_PLACE_CHECK = {"check of the game with its items in place", IN_PLACE_READS};

// Whether some attempt gives an overworld that passes every check: the overworld's options
// but its encounters (rates and scenes never send an attempt back), and all the above.
const Check& attempts_check();
// Failed attempts are counted by the first 48 characters of their reason.
std::string tally_key(const std::string& reason);
// The "Overworld" spoiler section of the successful attempt.
void spoil(Ctx& ctx, const std::array<continent::Continent, 4>& continents, const Plan& plan,
           const std::vector<std::string>& scene_lines);

}  // namespace qn_rando::overworld
