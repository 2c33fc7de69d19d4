#pragma once
// Switches of the enemy and boss behaviour group ("enemies" of the enhancement record).

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::enemies {

struct EnemyOpts {
  bool ironguard_aggro = false;
  bool orbhead_hp_reduced = false;
  bool kravesk_upthrust_fix = false;
  bool wizard_teleport_wide = false;
  bool quessel_balance = false;
  bool boss_first_attack_delay = false;
  bool crestmaw_fix = false;
  bool wendrel_longer_vuln = false;
  bool omvex_aim = false;
  bool p5_colthorn = false;  // stored and identified like the others; nothing applies it

  bool active() const;
  // Ten bytes, 0 or 1, in declaration order.
  void write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<EnemyOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const EnemyOpts&, const EnemyOpts&) = default;
};

}  // namespace qn_core::enh::enemies
