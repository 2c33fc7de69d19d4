#pragma once
// The output checker's part for the palaces step: where its writer may leave bytes, what
// the rewritten room tables must hold, and what the final world must say of each palace.

#include <string>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/state.hpp"
#include "qn_rando_testkit/check_small.hpp"

namespace qn_rando_testkit {

// Adds the footprint of "palaces" (room tables, nibbles, reserved ranges, the crystal count
// and palette rows) and the item bytes "items" may fill in room data the palaces copied, then
// checks that
// - in each group's written tables every map is used at most once, Gp maps 61 and 62 are as
//   they were, every written side-view pointer parses, and each written item room's first
//   item byte lies inside its data;
// - each palace, walked from its entrance through the written connection records (only the
//   slots each room's shape reads: the left one, its last page's, and the vertical ones of
//   an elevator or a hole in the floor), reaches its boss, item rooms and Stormwing,
//   through exits that all stay inside the palace's own maps and enter a page their room
//   has, keeps its entrance's way out, and, for a Chaos palace, leads back to the entrance
//   from every room;
// - every palace item location of the final world has its item byte inside the data of a
//   room of its own palace, and the output holds the location's item there;
// - with every item and 8 containers the final world takes every palace location, each on
//   its palace's spot;
// - palaces left as shipped (every style Vanilla at its own length, one item room each, six
//   crystals, colours kept) write nothing at all;
// - every palace the spoiler tells says what the written tables hold: each room line's ways
//   out are the targets its written record holds where those ways read, and leads nowhere
//   where it holds none into the palace; the header's room count is its room lines, all
//   joined to the entrance by the written records; it says the boss room continues exactly
//   when the written boss room's right exit leads on; its item rooms are the rooms told as
//   items, each written with an item.
void check_palaces(std::vector<std::string>& problems, const AddSpan& add, const qn_rando::rom::Rom& input,
                   const qn_rando::flags::Flags& flags, const qn_rando::Output& out,
                   const qn_rando::State& final_state);

}  // namespace qn_rando_testkit
