#include "qn_core/enh/display.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "qn_util/json.hpp"

namespace qn_core::enh::display {

namespace {

constexpr std::array<std::string_view, 6> FLASH_NAMES = {"og", "none", "gray", "red", "violet", "green"};

constexpr std::array<std::string_view, 17> KEYS = {
    "screen_shake", "flash_color",     "brightness",  "saturation",     "scanlines",  "bloom",
    "blur",         "effects_enabled", "quest_timer", "music_volume",   "sfx_volume", "low_hp_beep_reduced",
    "dev_hitboxes", "dev_xy",          "dev_hp",      "dev_framecount", "camera_zoom"};

struct FloatField {
  float DisplayEnh::*field;
  float lo, hi, if_nan;
};
constexpr std::array<FloatField, 6> FLOATS = {{{&DisplayEnh::brightness, -1.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::saturation, -1.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::scanlines, 0.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::bloom, 0.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::blur, 0.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::camera_zoom, 1.0f, 4.0f, 1.0f}}};

float clamp_field(float v, const FloatField& f) { return std::isnan(v) ? f.if_nan : std::clamp(v, f.lo, f.hi); }

// What the writer puts out: the value itself when JSON can hold it. A NaN or infinity
// cannot be written as a number, and anything else (null, a dropped key) would make the
// whole settings file unreadable on the next start.
float writable(float v, const FloatField& f) { return std::isfinite(v) ? v : clamp_field(v, f); }

constexpr uint8_t MAX_VOLUME = 10;

qn_util::Result<FlashColor, qn_util::json::Error> read_flash_color(const qn_util::json::Value& v) {
  auto i = qn_util::json::read_variant(v, "FlashColor", FLASH_NAMES);
  if (!i) return qn_util::err(std::move(i.error()));
  return static_cast<FlashColor>(*i);
}

}  // namespace

const char* flash_color_name(FlashColor c) {
  const auto i = static_cast<size_t>(c);
  return i < FLASH_NAMES.size() ? FLASH_NAMES[i].data() : FLASH_NAMES[0].data();
}

bool DisplayEnh::is_default() const { return *this == DisplayEnh{}; }

DisplayEnh DisplayEnh::clamped() const {
  DisplayEnh c = *this;
  for (const auto& f : FLOATS) c.*f.field = clamp_field(c.*f.field, f);
  c.music_volume = std::min(music_volume, MAX_VOLUME);
  c.sfx_volume = std::min(sfx_volume, MAX_VOLUME);
  return c;
}

qn_util::Result<DisplayEnh, qn_util::json::Error> DisplayEnh::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct DisplayEnh", KEYS);
  DisplayEnh d;
  fields.read(0, d.screen_shake);
  fields.read(1, d.flash_color, read_flash_color);
  fields.read(2, d.brightness);
  fields.read(3, d.saturation);
  fields.read(4, d.scanlines);
  fields.read(5, d.bloom);
  fields.read(6, d.blur);
  fields.read(7, d.effects_enabled);
  fields.read(8, d.quest_timer);
  fields.read(9, d.music_volume);
  fields.read(10, d.sfx_volume);
  fields.read(11, d.low_hp_beep_reduced);
  fields.read(12, d.dev_hitboxes);
  fields.read(13, d.dev_xy);
  fields.read(14, d.dev_hp);
  fields.read(15, d.dev_framecount);
  fields.read(16, d.camera_zoom);
  return fields.finish(d);
}

qn_util::Result<DisplayEnh, qn_util::Error> DisplayEnh::from_json(std::string_view text) {
  auto v = qn_util::json::parse(text);
  if (!v) return qn_util::err(qn_util::with_context("display enhancements JSON: ", v.error()));
  auto d = read_json(*v);
  if (!d) return qn_util::err(qn_util::with_context("display enhancements JSON: ", d.error()));
  return *d;
}

void DisplayEnh::write_json(qn_util::json::Writer& w) const {
  const auto f32 = [&](size_t key, size_t float_index) {
    w.key(KEYS[key]);
    const FloatField& f = FLOATS[float_index];
    w.f32_value(writable(this->*f.field, f));
  };
  const auto flag = [&](size_t key, bool b) {
    w.key(KEYS[key]);
    w.bool_value(b);
  };
  w.begin_object();
  flag(0, screen_shake);
  w.key(KEYS[1]);
  w.string_value(flash_color_name(flash_color));
  for (size_t i = 0; i < 5; ++i) f32(2 + i, i);
  flag(7, effects_enabled);
  flag(8, quest_timer);
  w.key(KEYS[9]);
  w.uint_value(music_volume);
  w.key(KEYS[10]);
  w.uint_value(sfx_volume);
  flag(11, low_hp_beep_reduced);
  flag(12, dev_hitboxes);
  flag(13, dev_xy);
  flag(14, dev_hp);
  flag(15, dev_framecount);
  f32(16, 5);
  w.end_object();
}

std::string DisplayEnh::to_json() const {
  qn_util::json::Writer w;
  write_json(w);
  return w.ok() ? w.take() : "{}";
}

}  // namespace qn_core::enh::display
