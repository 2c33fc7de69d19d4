#pragma once
// Switches of the engine-fixes group ("fixes" of the enhancement record).

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::fixes {

struct FixesOpts {
  bool levelup_softlocks = false;
  bool iframe_update_skip = false;
  bool jump_direction_balance = false;
  bool shield_hitbox_symmetry = false;
  bool crumble_both_feet = false;
  bool xp_drain_fix = false;

  bool active() const;
  // Six bytes, 0 or 1, in declaration order.
  void write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<FixesOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const FixesOpts&, const FixesOpts&) = default;
};

}  // namespace qn_core::enh::fixes
