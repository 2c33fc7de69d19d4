#pragma once
// The cheats group: its per-frame work (it installs nothing).

#include "qn_core/enh/cheat_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::cheats {

// The group's per-frame work; called by end_of_frame while the group is active.
void end_of_frame(game::Game& game, const CheatOpts& opts);

}  // namespace qn_core::enh::cheats
