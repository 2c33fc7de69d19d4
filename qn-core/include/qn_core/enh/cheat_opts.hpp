#pragma once
// Switches of the cheats group ("cheats" of the enhancement record).

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::cheats {

struct CheatOpts {
  bool invincible = false;
  bool infinite_magic = false;
  bool infinite_lives = false;
  bool max_stats = false;

  bool active() const;
  // Four bytes, 0 or 1, in declaration order.
  void write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<CheatOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const CheatOpts&, const CheatOpts&) = default;
};

}  // namespace qn_core::enh::cheats
