#pragma once
// Options of the abilities group ("abilities" of the enhancement record).

#include <cstdint>

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::abilities {

struct AbilityOpts {
  bool double_jump = false;
  bool stab_frenzy = false;
  uint8_t sword_reach_px = 0;        // above 3 acts as 3
  uint8_t damage_reduction_pct = 0;  // above 100 acts as 100
  bool mp_regen = false;
  bool reflect_more = false;
  bool dash_speed = false;
  bool rescue_fairy = false;
  bool flute_warp = false;

  bool active() const;
  // Nine bytes in declaration order, the two numbers as stored.
  void write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<AbilityOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const AbilityOpts&, const AbilityOpts&) = default;
};

}  // namespace qn_core::enh::abilities
