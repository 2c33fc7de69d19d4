/*
 * Describes a player's key bindings as text. pressing_keys inverts the binding map, from key name
 * to pad bit, into one key list per button, keeping only keys the game reads. keys_text condenses
 * those lists into one summary line, and unread_bindings writes a sentence for each binding whose
 * key the game never reads.
 */
#include "qn_native/windowed/bound_keys.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "qn_native/base/shown.hpp"
#include "qn_native/windowed/hotkeys.hpp"
#include "qn_util/text.hpp"

namespace qn_native::bound_keys {

namespace {

using window::KeyCode;

// The pad bits by number, as the player reads them.
constexpr std::array<std::string_view, 8> BUTTON_WORDS{"A", "B", "Select", "Start", "Up", "Down", "Left", "Right"};
// These bit numbers index BUTTON_WORDS and the per-button arrays, matching the word order.
constexpr uint8_t A = 0, B = 1, SELECT = 2, START = 3, UP = 4, DOWN = 5, LEFT = 6, RIGHT = 7;

std::string label(KeyCode key) {
  const std::string_view name = window::key_code_name(key);
  // Drops the "Key" prefix, so KeyW reads "W" while ArrowUp stays whole.
  return std::string(name.starts_with("Key") ? name.substr(3) : name);
}

// The keys that press each button, in the order of the keys table.
std::array<std::vector<KeyCode>, 8> pressing_keys(const config::KeyBindings& bindings) {
  std::array<std::vector<KeyCode>, 8> keys;
  for (KeyCode key : hotkeys::PAD_KEYS) {
    // Bindings are looked up by each pad key's name, so other names never appear here, and bits of
    // 8 or more are ignored.
    const auto it = bindings.map.find(std::string(window::key_code_name(key)));
    if (it != bindings.map.end() && it->second < keys.size()) keys[it->second].push_back(key);
  }
  return keys;
}

std::string joined(const std::vector<KeyCode>& keys) {
  std::vector<std::string> labels;
  for (KeyCode key : keys) labels.push_back(label(key));
  return qn_util::text::join(labels, "/");
}

}  // namespace

// Lists A, B, Start and Select, then the directions, then any buttons with no key. For example:
// "J:A K:B Enter:Start W/A/S/D:dpad, no key for Select".
std::string keys_text(const config::KeyBindings& bindings) {
  const auto keys = pressing_keys(bindings);
  std::vector<std::string> items;
  for (uint8_t bit : {A, B, START, SELECT})
    if (!keys[bit].empty()) items.push_back(joined(keys[bit]) + ":" + std::string(BUTTON_WORDS[bit]));
  // The dpad collapses only when every direction has exactly one key; zero or two keys on any
  // direction lists the four separately. The collapsed order is up/left/down/right, as in W/A/S/D.
  const bool one_each = std::ranges::all_of(std::array{UP, DOWN, LEFT, RIGHT}, [&](uint8_t bit) { return keys[bit].size() == 1; });
  if (one_each) {
    const bool arrows = keys[UP][0] == KeyCode::ArrowUp && keys[DOWN][0] == KeyCode::ArrowDown &&
                        keys[LEFT][0] == KeyCode::ArrowLeft && keys[RIGHT][0] == KeyCode::ArrowRight;
    items.push_back((arrows ? std::string("arrows")
                            : label(keys[UP][0]) + "/" + label(keys[LEFT][0]) + "/" + label(keys[DOWN][0]) + "/" +
                                  label(keys[RIGHT][0])) +
                    ":dpad");
  } else {
    for (uint8_t bit : {UP, DOWN, LEFT, RIGHT})
      if (!keys[bit].empty()) items.push_back(joined(keys[bit]) + ":" + std::string(BUTTON_WORDS[bit]));
  }
  std::string text = qn_util::text::join(items, " ");
  std::vector<std::string> missing;
  for (uint8_t bit : {A, B, START, SELECT, UP, DOWN, LEFT, RIGHT})
    if (keys[bit].empty()) missing.emplace_back(BUTTON_WORDS[bit]);
  if (!missing.empty()) text += (text.empty() ? "no key for " : ", no key for ") + qn_util::text::join(missing, ", ");
  return text;
}

std::vector<std::string> unread_bindings(const config::KeyBindings& bindings, std::string_view setting,
                                         std::string_view player) {
  std::vector<std::pair<std::string, uint8_t>> unread;
  for (const auto& [name, bit] : bindings.map) {
    const auto key = window::key_code_from_name(name);
    // A binding is unread when its bit is a real button but its name is no KeyCode or no key the
    // game reads. Bindings to bits of 8 or more are left out.
    if (bit < BUTTON_WORDS.size() && !(key && hotkeys::is_pad_key(*key))) unread.emplace_back(name, bit);
  }
  // Sorted by name, then bit, so the lines come out in a fixed order.
  std::ranges::sort(unread);
  std::vector<std::string> names;
  for (KeyCode key : hotkeys::PAD_KEYS) names.emplace_back(window::key_code_name(key));
  const std::string readable = qn_util::text::join(names, ", ");
  const auto keys = pressing_keys(bindings);
  std::vector<std::string> lines;
  for (const auto& [name, bit] : unread) {
    const std::string button(BUTTON_WORDS[bit]);
    lines.push_back(std::string(setting) + ": " + app::shown(name) + " is no key the game reads, so it never presses " +
                    button + " (the keys it reads: " + readable + "); the binding stays in the settings, and " +
                    std::string(player) + "'s " + button +
                    (keys[bit].empty() ? " has no key" : " keeps " + joined(keys[bit])) + ".");
  }
  return lines;
}

}  // namespace qn_native::bound_keys
