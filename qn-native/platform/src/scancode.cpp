/*
 * Maps SDL scancodes to the window layer's key codes through a lookup table built at compile time.
 * build_table first fills each consecutive run, then writes the single keys over it, so a single
 * entry wins wherever both name the same scancode. key_code_from_scancode only indexes that table,
 * yielding nullopt for a scancode out of range or one that neither list names.
 */
#include "qn_native_platform/scancode.hpp"

#include <array>
#include <utility>

namespace qn_native::platform {

using window::KeyCode;

namespace {

// The keys without a run of consecutive scancodes.
constexpr std::pair<SDL_Scancode, KeyCode> SINGLE_KEYS[] = {
    {SDL_SCANCODE_0, KeyCode::Digit0},
    {SDL_SCANCODE_UP, KeyCode::ArrowUp},
    {SDL_SCANCODE_DOWN, KeyCode::ArrowDown},
    {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft},
    {SDL_SCANCODE_RIGHT, KeyCode::ArrowRight},
    {SDL_SCANCODE_RETURN, KeyCode::Enter},
    {SDL_SCANCODE_ESCAPE, KeyCode::Escape},
    {SDL_SCANCODE_BACKSPACE, KeyCode::Backspace},
    {SDL_SCANCODE_TAB, KeyCode::Tab},
    {SDL_SCANCODE_SPACE, KeyCode::Space},
    {SDL_SCANCODE_MINUS, KeyCode::Minus},
    {SDL_SCANCODE_EQUALS, KeyCode::Equal},
    {SDL_SCANCODE_LEFTBRACKET, KeyCode::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, KeyCode::BracketRight},
    {SDL_SCANCODE_BACKSLASH, KeyCode::Backslash},
    {SDL_SCANCODE_SEMICOLON, KeyCode::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote},
    {SDL_SCANCODE_GRAVE, KeyCode::Backquote},
    {SDL_SCANCODE_COMMA, KeyCode::Comma},
    {SDL_SCANCODE_PERIOD, KeyCode::Period},
    {SDL_SCANCODE_SLASH, KeyCode::Slash},
    {SDL_SCANCODE_CAPSLOCK, KeyCode::CapsLock},
    {SDL_SCANCODE_INSERT, KeyCode::Insert},
    {SDL_SCANCODE_DELETE, KeyCode::Delete},
    {SDL_SCANCODE_HOME, KeyCode::Home},
    {SDL_SCANCODE_END, KeyCode::End},
    {SDL_SCANCODE_PAGEUP, KeyCode::PageUp},
    {SDL_SCANCODE_PAGEDOWN, KeyCode::PageDown},
    {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
    {SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight},
    {SDL_SCANCODE_LCTRL, KeyCode::ControlLeft},
    {SDL_SCANCODE_RCTRL, KeyCode::ControlRight},
    {SDL_SCANCODE_LALT, KeyCode::AltLeft},
    {SDL_SCANCODE_RALT, KeyCode::AltRight},
    {SDL_SCANCODE_LGUI, KeyCode::MetaLeft},
    {SDL_SCANCODE_RGUI, KeyCode::MetaRight},
    {SDL_SCANCODE_KP_0, KeyCode::Numpad0},
    {SDL_SCANCODE_KP_PLUS, KeyCode::NumpadAdd},
    {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract},
    {SDL_SCANCODE_KP_MULTIPLY, KeyCode::NumpadMultiply},
    {SDL_SCANCODE_KP_DIVIDE, KeyCode::NumpadDivide},
    {SDL_SCANCODE_KP_PERIOD, KeyCode::NumpadDecimal},
    {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter},
};

// A run of scancodes that maps onto a run of key codes in the same order.
struct Run {
  // First and last scancodes of the run, both included; `to` is the key code for `first`, and each
  // later scancode adds its distance from `first`.
  SDL_Scancode first;
  SDL_Scancode last;
  KeyCode to;
};
// Each run needs its KeyCode members declared consecutively and in the same order as the
// scancodes, because build_table adds the offset to the enum's integer value.
constexpr Run RUNS[] = {
    {SDL_SCANCODE_A, SDL_SCANCODE_Z, KeyCode::KeyA},
    {SDL_SCANCODE_1, SDL_SCANCODE_9, KeyCode::Digit1},  // SDL puts 0 after 9
    {SDL_SCANCODE_F1, SDL_SCANCODE_F12, KeyCode::F1},
    {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_9, KeyCode::Numpad1},  // and keypad 0 after keypad 9
};

constexpr std::array<std::optional<KeyCode>, SDL_NUM_SCANCODES> build_table() {
  std::array<std::optional<KeyCode>, SDL_NUM_SCANCODES> table{};
  for (const Run& run : RUNS) {
    for (int s = run.first; s <= run.last; ++s) {
      // Example: in the A to Z run, SDL's scancode C sits two past A, so it becomes the KeyCode
      // member two after KeyA.
      table[static_cast<size_t>(s)] = static_cast<KeyCode>(static_cast<int>(run.to) + (s - run.first));
    }
  }
  // Written after the runs, so an entry here replaces any run entry for the same scancode.
  for (const auto& [scancode, code] : SINGLE_KEYS) table[static_cast<size_t>(scancode)] = code;
  return table;
}

// Built once at compile time, so a lookup costs one bounds check and one array read.
constexpr auto TABLE = build_table();

}  // namespace

std::optional<KeyCode> key_code_from_scancode(SDL_Scancode scancode) {
  const auto index = static_cast<size_t>(scancode);
  // A scancode at or beyond SDL_NUM_SCANCODES has no slot in the table.
  if (index >= TABLE.size()) return std::nullopt;
  return TABLE[index];
}

}  // namespace qn_native::platform
