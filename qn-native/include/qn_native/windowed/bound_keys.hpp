#pragma once
// A player's key table in the words the player reads: the list of the keys that press each
// button, as the co-op start line gives player 2's, and the notice for a binding that no key
// press can reach, because the window never records a key of that name (only the keys of
// `hotkeys::PAD_KEYS`, named exactly as the settings name them, ever enter the held keys).

#include <string>
#include <string_view>
#include <vector>

#include "qn_native/settings/bindings.hpp"

namespace qn_native::bound_keys {

// "G:A F:B T:Start R:Select W/A/S/D:dpad": the keys of A, B, Start and Select in that order
// (a button's several keys joined by "/"), then the directions: "arrows:dpad", or the keys of
// up, left, down and right joined by "/", when each direction has one key of its own, else
// each direction's keys ("W/I:Up S:Down A:Left D:Right"). A letter key is named by its
// letter, any other key as the settings name it ("Enter", "ShiftLeft"). Buttons without a key
// end the list: ", no key for Select, Up". Only keys that press something are named.
std::string keys_text(const config::KeyBindings& bindings);

// One line for each binding the window can never press, in the order of the keys' names:
// the setting and the key's name as written, the button it was meant for, and what that
// player's button keeps (its other keys, or none). The binding itself stays in the settings.
std::vector<std::string> unread_bindings(const config::KeyBindings& bindings, std::string_view setting,
                                         std::string_view player);

}  // namespace qn_native::bound_keys
