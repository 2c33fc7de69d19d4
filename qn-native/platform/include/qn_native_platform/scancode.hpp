#pragma once
// Physical keys: SDL's scancodes (where a key sits, whatever the layout prints on it) to
// the UI Events `code` names the bindings use. Keycodes are never consulted, so a binding
// to KeyZ stays on the same key on an AZERTY or Dvorak keyboard.

#include <optional>

#include <SDL_scancode.h>

#include "qn_native/window/window.hpp"

namespace qn_native::platform {

// None for a scancode without a name here: such keys are ignored.
std::optional<window::KeyCode> key_code_from_scancode(SDL_Scancode scancode);

}  // namespace qn_native::platform
