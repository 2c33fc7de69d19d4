/*
 * Translates between KeyCode values and their text names through one table indexed by the enum's
 * numeric value. key_code_name reads the table at that index, and key_code_from_name scans it and
 * casts the matching index back, so the two stay inverses only while the table follows the enum's
 * order.
 */
#include "qn_native/window/window.hpp"

#include <array>

namespace qn_native::window {
namespace {

// In the order of `KeyCode`.
constexpr std::array<std::string_view, KEY_CODE_COUNT> KEY_NAMES = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "Enter", "Escape", "Backspace", "Tab", "Space",
    "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma",
    "Period", "Slash",
    "CapsLock", "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "MetaLeft", "MetaRight",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9",
    "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal", "NumpadEnter",
};
// Only the last entry is checked. A short list leaves its trailing elements as empty views and
// fails here, but two swapped names in the middle still pass.
static_assert(KEY_NAMES.back() == "NumpadEnter", "one name per KeyCode, in order");

}  // namespace

// Expects a real KeyCode below KEY_CODE_COUNT, since its numeric value is the index.
std::string_view key_code_name(KeyCode code) { return KEY_NAMES[static_cast<size_t>(code)]; }

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  for (size_t i = 0; i < KEY_NAMES.size(); ++i) {
    if (KEY_NAMES[i] == name) return static_cast<KeyCode>(i);
  }
  return std::nullopt;
}

}  // namespace qn_native::window
