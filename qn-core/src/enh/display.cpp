/*
 * Reads and writes the display settings as JSON and keeps their numbers in range. FIELDS gives
 * each member a key, a reader and a writer, and read_group and write_group walk it. FLOATS gives
 * each float member its range and its NaN replacement. clamped() applies FLOATS and the volume cap
 * to a copy, while the writer replaces only values that are not finite, so a finite out-of-range
 * number is written as it stands. from_json parses, then reads, and prefixes either error with the
 * same context.
 */
#include "qn_core/enh/display.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "opt_fields.hpp"
#include "qn_util/json.hpp"

namespace qn_core::enh::display {

namespace {

// The index of a name is its FlashColor value: read_flash_color casts the matched index to the
// enum and flash_color_name indexes back, so this order must follow the enum's.
constexpr std::array<std::string_view, 6> FLASH_NAMES = {"og", "none", "gray", "red", "violet", "green"};

struct FloatField {
  float DisplayEnh::*field;
  float lo, hi, if_nan;
};
// limits_of finds a row here by member pointer, so each f32_opt writer and clamped() use the same
// limits for a field.
constexpr std::array<FloatField, 6> FLOATS = {{{&DisplayEnh::brightness, -1.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::saturation, -1.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::scanlines, 0.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::bloom, 0.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::blur, 0.0f, 1.0f, 0.0f},
                                               {&DisplayEnh::camera_zoom, 1.0f, 4.0f, 1.0f}}};

// The NaN test comes first because every comparison with NaN is false, so std::clamp would hand
// NaN back unchanged; e.g. camera_zoom 7.5 gives 4, NaN gives 1, brightness -3 gives -1.
float clamp_field(float v, const FloatField& f) { return std::isnan(v) ? f.if_nan : std::clamp(v, f.lo, f.hi); }

// What the writer puts out: the value itself when JSON can hold it. A NaN or infinity
// cannot be written as a number, and anything else (null, a dropped key) would make the
// whole settings file unreadable on the next start.
float writable(float v, const FloatField& f) { return std::isfinite(v) ? v : clamp_field(v, f); }

// clamped() caps both volumes at this, e.g. a music_volume of 14 becomes 10.
constexpr uint8_t MAX_VOLUME = 10;

// On success read_variant yields the matched index into FLASH_NAMES; its error is passed on
// unchanged.
qn_util::Result<FlashColor, qn_util::json::Error> read_flash_color(const qn_util::json::Value& v) {
  auto i = qn_util::json::read_variant(v, "FlashColor", FLASH_NAMES);
  if (!i) return qn_util::err(std::move(i.error()));
  return static_cast<FlashColor>(*i);
}

// Linear search of the six rows, comparing member pointers.
const FloatField& limits_of(float DisplayEnh::*member) {
  for (const auto& f : FLOATS)
    if (f.field == member) return f;
  return FLOATS[0];  // every float field has its row in FLOATS
}

// A float field: read as any finite number, written as writable() makes it.
template <float DisplayEnh::*Member>
constexpr OptField<DisplayEnh> f32_opt(std::string_view key) {
  return {
      key,
      false,
      [](qn_util::json::Fields& f, size_t i, DisplayEnh& d) { f.read(i, d.*Member); },
      [](qn_util::json::Writer& w, const DisplayEnh& d) { w.f32_value(writable(d.*Member, limits_of(Member))); },
      nullptr,  // display settings have no identity
      nullptr,
  };
}

// Declaration order: JSON keys and array form follow it.
constexpr std::array FIELDS = {
    opt<&DisplayEnh::screen_shake>("screen_shake"),
    enum_opt<&DisplayEnh::flash_color, read_flash_color, flash_color_name>("flash_color"),
    f32_opt<&DisplayEnh::brightness>("brightness"),
    f32_opt<&DisplayEnh::saturation>("saturation"),
    f32_opt<&DisplayEnh::scanlines>("scanlines"),
    f32_opt<&DisplayEnh::bloom>("bloom"),
    f32_opt<&DisplayEnh::blur>("blur"),
    opt<&DisplayEnh::effects_enabled>("effects_enabled"),
    opt<&DisplayEnh::quest_timer>("quest_timer"),
    opt<&DisplayEnh::music_volume>("music_volume"),
    opt<&DisplayEnh::sfx_volume>("sfx_volume"),
    opt<&DisplayEnh::low_hp_beep_reduced>("low_hp_beep_reduced"),
    opt<&DisplayEnh::dev_hitboxes>("dev_hitboxes"),
    opt<&DisplayEnh::dev_xy>("dev_xy"),
    opt<&DisplayEnh::dev_hp>("dev_hp"),
    opt<&DisplayEnh::dev_framecount>("dev_framecount"),
    f32_opt<&DisplayEnh::camera_zoom>("camera_zoom"),
};

}  // namespace

// A value outside the table gives the first name, "og", instead of reading past the array; the
// views point at string literals, so data() is terminated.
const char* flash_color_name(FlashColor c) {
  const auto i = static_cast<size_t>(c);
  return i < FLASH_NAMES.size() ? FLASH_NAMES[i].data() : FLASH_NAMES[0].data();
}

// True only when every field equals that of a default-constructed record.
bool DisplayEnh::is_default() const { return *this == DisplayEnh{}; }

DisplayEnh DisplayEnh::clamped() const {
  DisplayEnh c = *this;
  for (const auto& f : FLOATS) c.*f.field = clamp_field(c.*f.field, f);
  c.music_volume = std::min(music_volume, MAX_VOLUME);
  c.sfx_volume = std::min(sfx_volume, MAX_VOLUME);
  return c;
}

qn_util::Result<DisplayEnh, qn_util::json::Error> DisplayEnh::read_json(const qn_util::json::Value& v) {
  return read_group(v, "struct DisplayEnh", FIELDS);
}

// Two steps, parse and then read; either failure returns early with the display prefix added.
qn_util::Result<DisplayEnh, qn_util::Error> DisplayEnh::from_json(std::string_view text) {
  auto v = qn_util::json::parse(text);
  if (!v) return qn_util::err(qn_util::with_context("display enhancements JSON: ", v.error()));
  auto d = read_json(*v);
  if (!d) return qn_util::err(qn_util::with_context("display enhancements JSON: ", d.error()));
  return *d;
}

void DisplayEnh::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

std::string DisplayEnh::to_json() const {
  qn_util::json::Writer w;
  write_json(w);
  // If the writer reports a failure, "{}" is returned instead of partial output.
  return w.ok() ? w.take() : "{}";
}

}  // namespace qn_core::enh::display
