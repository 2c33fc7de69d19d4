#include "qn_core/enh/cheat_opts.hpp"

namespace qn_core::enh::cheats {

bool CheatOpts::active() const { return invincible || infinite_magic || infinite_lives || max_stats; }

void CheatOpts::write_identity(qn_util::Bytes& out) const {
  out.insert(out.end(), {invincible, infinite_magic, infinite_lives, max_stats});
}

}  // namespace qn_core::enh::cheats
