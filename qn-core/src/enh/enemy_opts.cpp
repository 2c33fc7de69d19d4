#include "qn_core/enh/enemy_opts.hpp"

namespace qn_core::enh::enemies {

bool EnemyOpts::active() const {
  return ironguard_aggro || orbhead_hp_reduced || kravesk_upthrust_fix || wizard_teleport_wide || quessel_balance ||
         boss_first_attack_delay || crestmaw_fix || wendrel_longer_vuln || omvex_aim || p5_colthorn;
}

void EnemyOpts::write_identity(qn_util::Bytes& out) const {
  out.insert(out.end(), {ironguard_aggro, orbhead_hp_reduced, kravesk_upthrust_fix, wizard_teleport_wide,
                         quessel_balance, boss_first_attack_delay, crestmaw_fix, wendrel_longer_vuln, omvex_aim,
                         p5_colthorn});
}

}  // namespace qn_core::enh::enemies
