#pragma once
// The added overworld entrances of the added content, as the enhancement framework drives them.

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::content_overworld {

// Takes the added entrances back out of the live overworld of the current region while their
// placements are still recorded; apply calls it before clearing when the options it replaces
// had virtual_rooms on. Does nothing outside the overworld states it handles.
void teardown(game::Game& game);

}  // namespace qn_core::enh::content_overworld
