#pragma once
// The world the final beatability check judges, seen from a step that runs before the steps
// that still change it. The items step's check is the last word on whether a game can be
// finished; an earlier step that turns a game down for being unfinishable (the overworld's
// check with the items left where they are) asks this model, so that it never refuses a game
// the last check would accept.
//
// After the overworld, the towns step may lower what New Orvane's basement asks for, the
// spells step may let the wizards ask no magic containers, and the items step gives the hero
// quest items at the start and brings the containers and the missing tools into the game.
// Where a later step draws (which count the basement asks for, whether a Random option is
// on, which small item a container replaces), the model takes what helps the hero most:
// each of those later changes only adds to what the hero can reach.

#include <optional>
#include <string>
#include <string_view>

#include "qn_rando/flags.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando::final_check {

// `world` with what the later steps can do for the hero: the basement's fewest containers,
// wizards without container needs, the start's quest items, and the containers and tools
// the items step adds held from the start. A world whose logic is not checked is returned
// as it is.
world::World as_judged(world::World world, const flags::Flags& flags);
// The options `as_judged` reads: the later steps' gifts it holds from the start.
inline constexpr std::string_view AS_JUDGED_READS[] = {
    "items.start_with_spell_items",   "spells.disable_magic_container_requirements",
    "spells.shuffle_spell_locations", "spells.fire_option",
    "spells.swap_up_and_down_stab",   "towns.randomize_new_orvane_jar_requirements",
};

// Why the game of `world` cannot be finished whatever the later steps do, or nothing.
std::optional<std::string> unbeatable_reason(const world::World& world, const flags::Flags& flags);
// The same with every place reached: no overworld could make the game finishable.
std::optional<std::string> unbeatable_anywhere_reason(const world::World& world, const flags::Flags& flags);

}  // namespace qn_rando::final_check
