#pragma once
// The output checker's part for the hints step: where its writer may leave bytes, and what
// the rewritten dialog must say.

#include <string>
#include <vector>

#include "qn_rando/free_space.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/state.hpp"

namespace qn_rando_testkit {

// The wall tiles, the jar code's pool and sites, and the heading tiles.
std::vector<qn_rando::rom::BankRange> hints_footprint();

// Every changed message decodes through the glyph table into a valid dialog text, the
// block still packs into its space, and every hint, quest text, trainer door and sign
// names an item that the final world holds at the stated kind of place, town or palace
// and region (found from the world's locations).
void check_hints(std::vector<std::string>& problems, const qn_rando::rom::Rom& input, const qn_rando::Output& out,
                 const qn_rando::State& final_state);

}  // namespace qn_rando_testkit
