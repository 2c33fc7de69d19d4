#include "qn_core/enh/fixes_opts.hpp"

namespace qn_core::enh::fixes {

bool FixesOpts::active() const {
  return levelup_softlocks || iframe_update_skip || jump_direction_balance || shield_hitbox_symmetry ||
         crumble_both_feet || xp_drain_fix;
}

void FixesOpts::write_identity(qn_util::Bytes& out) const {
  out.insert(out.end(), {levelup_softlocks, iframe_update_skip, jump_direction_balance, shield_hitbox_symmetry,
                         crumble_both_feet, xp_drain_fix});
}

}  // namespace qn_core::enh::fixes
