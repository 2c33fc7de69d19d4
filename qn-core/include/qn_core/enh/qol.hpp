#pragma once
// The quality-of-life group: what it installs and its per-frame work.

#include "qn_core/enh/qol_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::qol {

// Installs the group's hooks and patches; called by apply while the group is active.
void register_hooks(game::Game& game, const QolOpts& opts);
// The group's per-frame work; called by end_of_frame while the group is active.
void end_of_frame(game::Game& game, const QolOpts& opts);

}  // namespace qn_core::enh::qol
