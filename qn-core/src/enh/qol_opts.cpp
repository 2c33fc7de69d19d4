#include "qn_core/enh/qol_opts.hpp"

namespace qn_core::enh::qol {

bool QolOpts::active() const {
  return continue_from != ContinueFrom::Og || gameover_keep_xp_pct != 0 || lives_from_dolls || enter_town_from_side ||
         wise_men_restore_mp || no_mp_requirement_for_spells || overworld_softlock_warp;
}

void QolOpts::write_identity(qn_util::Bytes& out) const {
  out.insert(out.end(), {static_cast<uint8_t>(continue_from), gameover_keep_xp_pct, lives_from_dolls,
                         enter_town_from_side, wise_men_restore_mp, no_mp_requirement_for_spells,
                         overworld_softlock_warp});
}

}  // namespace qn_core::enh::qol
