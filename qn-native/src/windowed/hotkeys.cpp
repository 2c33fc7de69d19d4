/*
 * Turns key presses into hotkey actions or digit values and tells pad keys apart, each by scanning
 * a fixed table or range.
 */
#include "qn_native/windowed/hotkeys.hpp"

#include <algorithm>

namespace qn_native::hotkeys {

std::optional<Action> action_of(KeyCode key, Modifiers held) {
  // The first table entry that matches wins, and extra held modifiers do not stop a match.
  for (const Hotkey& h : HOTKEYS)
    if (h.key == key && (held.bits & h.modifiers) == h.modifiers) return h.action;
  return std::nullopt;
}

std::optional<uint8_t> digit_of(KeyCode key) {
  const auto c = static_cast<int>(key), zero = static_cast<int>(KeyCode::Digit0);
  if (c >= zero && c <= zero + 9) return static_cast<uint8_t>(c - zero);
  return std::nullopt;
}

bool is_pad_key(KeyCode key) { return std::ranges::find(PAD_KEYS, key) != PAD_KEYS.end(); }

}  // namespace qn_native::hotkeys
