#pragma once
// Key and pad bindings: each player has a keyboard table and a pad table from the name of a
// physical key or pad button to a bit of the console's pad byte (0 A, 1 B, 2 Select,
// 3 Start, 4 Up, 5 Down, 6 Left, 7 Right). Values 8..255 are kept and saved but set no bit.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_native::config {

using BindingMap = std::unordered_map<std::string, uint8_t>;

// The object form {"map": {name: bit, ...}}: "map" required once, other keys skipped, each
// value an integer 0..255, no key twice.
qn_util::Result<BindingMap, qn_util::json::Error> read_binding_map(const qn_util::json::Value& v);
// Entries sorted by name, so a saved file does not change between runs.
void write_binding_map(qn_util::json::Writer& w, const BindingMap& map);

struct KeyBindings {
  BindingMap map;  // key-code name as the window facility names keys ("KeyZ", "ArrowUp")

  static KeyBindings defaults();     // player 1
  static KeyBindings defaults_p2();  // player 2 (local co-op)
  friend bool operator==(const KeyBindings&, const KeyBindings&) = default;
};

struct GamepadBindings {
  BindingMap map;  // pad button name ("South", "DPadUp", ...)

  static GamepadBindings defaults();  // both players

  // The --pad-map text: comma-separated PAD=BUTTON pieces, names in any case, BUTTON one of
  // a b select start up down left right none. Pieces before an error stay applied.
  qn_util::Result<qn_util::Status, qn_util::Error> apply_spec(std::string_view spec);

  friend bool operator==(const GamepadBindings&, const GamepadBindings&) = default;
};

}  // namespace qn_native::config
