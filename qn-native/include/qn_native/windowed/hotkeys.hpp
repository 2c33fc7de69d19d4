#pragma once
// The keys of the window: the hotkeys, each with the modifiers it needs and what it does,
// and the keys the players' key bindings may use. The window handler and the options menu
// look their keys up here, and the key lists of the README and of --help are checked against
// these tables, so what the player reads is what the keys do.

#include <array>
#include <cstdint>
#include <optional>

#include "qn_native/window/window.hpp"

namespace qn_native::hotkeys {

enum class Action : uint8_t {
  Fullscreen,   // on or off
  PickSlot,     // the digit's save slot
  NextSlot,     // the next save slot, after 9 slot 0
  SaveState,    // into the slot
  LoadState,    // from the slot
  Pause,        // or resume
  StepFrame,    // one frame, while paused
  FastForward,  // while held
  MuteMusic,    // or unmute
  MuteEffects,  // or unmute
  OptionsMenu,  // open or close the options window, which takes this key itself
  Back,         // close the options window, else leave fullscreen, else quit
};
inline constexpr size_t ACTION_COUNT = static_cast<size_t>(Action::Back) + 1;

struct Hotkey {
  window::KeyCode key;
  uint8_t modifiers = 0;  // window::Modifiers bits that must be held; others may be as well
  Action action;
};

using window::KeyCode;
using window::Modifiers;

// Looked up in this order, so a combination comes before its key alone.
inline constexpr std::array<Hotkey, 24> HOTKEYS{{
    {KeyCode::F11, 0, Action::Fullscreen},
    {KeyCode::Enter, Modifiers::ALT, Action::Fullscreen},
    {KeyCode::NumpadEnter, Modifiers::ALT, Action::Fullscreen},
    {KeyCode::KeyF, Modifiers::CONTROL | Modifiers::SUPER, Action::Fullscreen},
    {KeyCode::Digit0, 0, Action::PickSlot},
    {KeyCode::Digit1, 0, Action::PickSlot},
    {KeyCode::Digit2, 0, Action::PickSlot},
    {KeyCode::Digit3, 0, Action::PickSlot},
    {KeyCode::Digit4, 0, Action::PickSlot},
    {KeyCode::Digit5, 0, Action::PickSlot},
    {KeyCode::Digit6, 0, Action::PickSlot},
    {KeyCode::Digit7, 0, Action::PickSlot},
    {KeyCode::Digit8, 0, Action::PickSlot},
    {KeyCode::Digit9, 0, Action::PickSlot},
    {KeyCode::F6, 0, Action::NextSlot},
    {KeyCode::F5, 0, Action::SaveState},
    {KeyCode::F7, 0, Action::LoadState},
    {KeyCode::KeyP, 0, Action::Pause},
    {KeyCode::Period, 0, Action::StepFrame},
    {KeyCode::Tab, 0, Action::FastForward},
    {KeyCode::KeyM, 0, Action::MuteMusic},
    {KeyCode::KeyN, 0, Action::MuteEffects},
    {KeyCode::KeyO, 0, Action::OptionsMenu},
    {KeyCode::Escape, 0, Action::Back},
}};

// What `key` does with the modifiers `held`: the first entry for it whose modifiers are all
// held; none when it is no hotkey.
std::optional<Action> action_of(KeyCode key, Modifiers held);

// The slot a PickSlot key picks: Digit0 to Digit9 pick slots 0 to 9.
std::optional<uint8_t> digit_of(KeyCode key);

// The only keys that ever enter the held-key set the players' key bindings read: a binding
// to any other key presses nothing.
inline constexpr std::array<KeyCode, 17> PAD_KEYS{
    KeyCode::KeyA,       KeyCode::KeyD,      KeyCode::KeyF,      KeyCode::KeyG,       KeyCode::KeyR,
    KeyCode::KeyS,       KeyCode::KeyT,      KeyCode::KeyW,      KeyCode::KeyX,       KeyCode::KeyZ,
    KeyCode::Enter,      KeyCode::ShiftLeft, KeyCode::ShiftRight, KeyCode::ArrowDown, KeyCode::ArrowLeft,
    KeyCode::ArrowRight, KeyCode::ArrowUp};

bool is_pad_key(KeyCode key);

}  // namespace qn_native::hotkeys
