#pragma once
// Display-only options: effects over the finished picture, volumes, developer overlays and
// the camera zoom. They never change the emulated game and enter no identity or hash.

#include <cstdint>
#include <string>
#include <string_view>

#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::display {

// The colour of screen flashes; JSON names in this order: og, none, gray, red, violet, green.
enum class FlashColor : uint8_t { Og, None, Gray, Red, Violet, Green };

const char* flash_color_name(FlashColor c);

// Fields in declaration order, which is also the JSON key order and the array form.
struct DisplayEnh {
  bool screen_shake = false;
  FlashColor flash_color = FlashColor::Og;
  float brightness = 0.0f;  // -1..1 after clamped()
  float saturation = 0.0f;  // -1..1
  float scanlines = 0.0f;   // 0..1
  float bloom = 0.0f;       // 0..1
  float blur = 0.0f;        // 0..1
  bool effects_enabled = false;
  bool quest_timer = false;
  uint8_t music_volume = 10;  // 0..10 after clamped(); read up to 255
  uint8_t sfx_volume = 10;
  bool low_hp_beep_reduced = false;
  bool dev_hitboxes = false;
  bool dev_xy = false;
  bool dev_hp = false;
  bool dev_framecount = false;
  float camera_zoom = 1.0f;  // 1..4

  // True when the picture needs no display post-processing (-0.0 counts as 0.0).
  bool is_default() const;
  // Every value limited to its range; a NaN becomes the field's default.
  DisplayEnh clamped() const;

  // Compact JSON of all seventeen fields. A NaN or infinite float is written as clamped()
  // would make it, so the text always reads back.
  std::string to_json() const;
  // A whole text, returned as read (not clamped), or "display enhancements JSON: ..."
  // naming line and column.
  static qn_util::Result<DisplayEnh, qn_util::Error> from_json(std::string_view text);
  static qn_util::Result<DisplayEnh, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const DisplayEnh&, const DisplayEnh&) = default;
};

}  // namespace qn_core::enh::display
