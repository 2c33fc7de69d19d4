#include "qn_core/enh/content_overworld.hpp"

#include "qn_core/game.hpp"

namespace qn_core::enh::content_overworld {

// This build places no added entrances, so there is nothing to take out.
void teardown(game::Game&) {}

}  // namespace qn_core::enh::content_overworld
