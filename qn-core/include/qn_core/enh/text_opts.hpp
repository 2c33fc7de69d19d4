#pragma once
// Options of the text and HUD group ("text" of the enhancement record).

#include <cstdint>

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::text {

struct TextHudOpts {
  uint8_t dialogue_speed = 0;  // 0 the game's own speed, 1-5 faster, 5 and above instant
  bool protect_spell_name = false;

  bool active() const;
  // Two bytes: dialogue_speed, then protect_spell_name (0 or 1).
  void write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<TextHudOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const TextHudOpts&, const TextHudOpts&) = default;
};

}  // namespace qn_core::enh::text
