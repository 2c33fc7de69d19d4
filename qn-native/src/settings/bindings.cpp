/*
 * Binds keyboard keys and gamepad buttons to NES pad bits, numbered 0 to 7 in the order of
 * NES_BUTTONS. Fixed defaults come for one keyboard, a second keyboard player and the gamepad.
 * apply_spec edits a gamepad map from a --pad-map string. read_binding_map and write_binding_map
 * convert a BindingMap to and from a JSON object whose "map" member maps names to bits.
 */
#include "qn_native/settings/bindings.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "qn_util/json.hpp"
#include "qn_util/secret.hpp"
#include "qn_util/text.hpp"

namespace qn_native::config {

namespace json = qn_util::json;
namespace text = qn_util::text;

namespace {

// The game-controller facility's button vocabulary, in the order names are matched.
constexpr std::array<std::string_view, 19> PAD_BUTTONS = {
    "South",    "East",       "West",       "North",    "LeftTrigger", "RightTrigger", "LeftTrigger2",
    "RightTrigger2", "Start", "Select",     "DPadUp",   "DPadDown",    "DPadLeft",     "DPadRight",
    "LeftThumb", "RightThumb", "C",         "Z",        "Mode"};

// NES button words in pad-bit order.
constexpr std::array<std::string_view, 8> NES_BUTTONS = {"a", "b", "select", "start", "up", "down", "left", "right"};

// ASCII blanks only: Unicode white space is trimmed too, as everywhere user text is read.
std::string_view trim(std::string_view s) { return text::trim(s); }

// Wraps a message as an error result so that each refusal is one return.
qn_util::Err<qn_util::Error> fail(std::string message) { return qn_util::err(qn_util::Error{std::move(message)}); }

}  // namespace

KeyBindings KeyBindings::defaults() {
  // Several keys may share a bit: both Shift keys press select (bit 2).
  return {{{"KeyZ", 0},
           {"KeyX", 1},
           {"ShiftLeft", 2},
           {"ShiftRight", 2},
           {"Enter", 3},
           {"ArrowUp", 4},
           {"ArrowDown", 5},
           {"ArrowLeft", 6},
           {"ArrowRight", 7}}};
}

KeyBindings KeyBindings::defaults_p2() {
  return {{{"KeyG", 0}, {"KeyF", 1}, {"KeyR", 2}, {"KeyT", 3}, {"KeyW", 4}, {"KeyS", 5}, {"KeyA", 6}, {"KeyD", 7}}};
}

GamepadBindings GamepadBindings::defaults() {
  return {{{"East", 0},
           {"South", 1},
           {"Select", 2},
           {"Start", 3},
           {"DPadUp", 4},
           {"DPadDown", 5},
           {"DPadLeft", 6},
           {"DPadRight", 7}}};
}

// E.g. "start=a, Select = none" sets Start to bit 0 and removes Select. Pad names match without
// regard to ASCII case and are stored in PAD_BUTTONS spelling. The first bad entry stops the
// parse, and entries before it stay applied.
qn_util::Result<qn_util::Status, qn_util::Error> GamepadBindings::apply_spec(std::string_view spec) {
  // A refused piece is shown masked as it is in the whole mapping: a password holding a
  // comma spans pieces, and only the whole shows where it ends.
  const auto shown = [spec](std::string_view piece) { return qn_util::secret::shown_part(spec, piece); };
  size_t start = 0;
  // The <= lets the piece after the last comma be read; start then passes the end and the loop
  // stops.
  while (start <= spec.size()) {
    size_t comma = spec.find(',', start);
    if (comma == std::string_view::npos) comma = spec.size();
    const std::string_view piece = trim(spec.substr(start, comma - start));
    start = comma + 1;
    // Empty pieces from ",," or a trailing comma are skipped.
    if (piece.empty()) continue;

    // Split at the first '=', so the button side keeps any later '='.
    const size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return fail("bad --pad-map entry " + shown(piece) + ": want PAD=BUTTON");
    const std::string_view pad_raw = piece.substr(0, eq);
    const std::string_view button_raw = piece.substr(eq + 1);

    const std::string_view pad = trim(pad_raw);
    const auto canonical = std::find_if(PAD_BUTTONS.begin(), PAD_BUTTONS.end(),
                                        [&](std::string_view name) { return text::eq_ignore_ascii_case(name, pad); });
    if (canonical == PAD_BUTTONS.end()) return fail("unknown pad button " + shown(pad_raw) + " in --pad-map");

    const std::string_view button = trim(button_raw);
    if (text::eq_ignore_ascii_case(button, "none")) {
      map.erase(std::string(*canonical));
      continue;
    }
    const auto word = std::find_if(NES_BUTTONS.begin(), NES_BUTTONS.end(),
                                   [&](std::string_view w) { return text::eq_ignore_ascii_case(w, button); });
    if (word == NES_BUTTONS.end())
      return fail("unknown NES button " + shown(button_raw) + " in --pad-map");
    // The bit is the word's index in NES_BUTTONS, e.g. "left" is 6; a later entry for the same pad
    // replaces an earlier one.
    map[std::string(*canonical)] = static_cast<uint8_t>(word - NES_BUTTONS.begin());
  }
  return qn_util::Status{};
}

qn_util::Result<BindingMap, json::Error> read_binding_map(const json::Value& v) {
  if (v.kind() != json::Value::Kind::Object) return qn_util::err(json::Error::invalid_type(v, "a binding object"));
  const json::Value* map_value = nullptr;
  for (const json::Member& m : v.members()) {
    // Members other than "map" are ignored, but a second "map" is refused.
    if (m.key != "map") continue;
    if (map_value) return qn_util::err(json::Error::duplicate_field(m.key_pos, m.key));
    map_value = &m.value;
  }
  if (!map_value) return qn_util::err(json::Error::missing_field(v.pos(), "map"));
  if (map_value->kind() != json::Value::Kind::Object)
    return qn_util::err(json::Error::invalid_type(*map_value, "a map of names to pad bits"));
  BindingMap map;
  for (const json::Member& m : map_value->members()) {
    // read_int only checks that the value fits uint8_t; a bit above 7 is not refused here.
    auto bit = json::read_int<uint8_t>(m.value);
    if (!bit) return qn_util::err(std::move(bit.error()));
    // A name that appears twice inside map is refused with the position of its second key.
    if (!map.emplace(m.key, *bit).second) return qn_util::err(json::Error::duplicate_field(m.key_pos, m.key));
  }
  return map;
}

void write_binding_map(json::Writer& w, const BindingMap& map) {
  std::vector<const BindingMap::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // Sorted by name, so the output is the same whatever order the map iterates in.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  w.begin_object();
  w.key("map");
  w.begin_object();
  for (const auto* entry : entries) {
    w.key(entry->first);
    w.uint_value(entry->second);
  }
  w.end_object();
  w.end_object();
}

}  // namespace qn_native::config
