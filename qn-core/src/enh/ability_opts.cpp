#include "qn_core/enh/ability_opts.hpp"

namespace qn_core::enh::abilities {

bool AbilityOpts::active() const {
  return double_jump || stab_frenzy || sword_reach_px != 0 || damage_reduction_pct != 0 || mp_regen ||
         reflect_more || dash_speed || rescue_fairy || flute_warp;
}

void AbilityOpts::write_identity(qn_util::Bytes& out) const {
  out.insert(out.end(), {double_jump, stab_frenzy, sword_reach_px, damage_reduction_pct, mp_regen, reflect_more,
                         dash_speed, rescue_fairy, flute_warp});
}

}  // namespace qn_core::enh::abilities
