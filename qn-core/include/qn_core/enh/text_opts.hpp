#pragma once
// Options of the text and HUD group ("text" of the enhancement record).

#include <cstdint>

#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::text {

struct TextHudOpts {
  uint8_t dialogue_speed = 0;  // 0 the game's own speed, 1-5 faster, 5 and above instant
  bool protect_spell_name = false;

  bool active() const { return dialogue_speed != 0 || protect_spell_name; }

  static qn_util::Result<TextHudOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const TextHudOpts&, const TextHudOpts&) = default;
};

}  // namespace qn_core::enh::text
