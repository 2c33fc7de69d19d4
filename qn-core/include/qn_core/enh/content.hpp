#pragma once
// The added content as the enhancement framework drives it: registration and the per-frame step.

#include "qn_core/enh/content_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::content {

// Installs the group's hooks and patches; called by apply while the group is active.
void register_hooks(game::Game& game, const ContentOpts& opts);
// The group's per-frame work; called by end_of_frame while the group is active.
void end_of_frame(game::Game& game, const ContentOpts& opts);

}  // namespace qn_core::enh::content
