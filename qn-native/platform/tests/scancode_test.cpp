/*
 * Checks the mapping from SDL scancodes to window key codes. Each listed scancode must give a code
 * whose name comes back from key_code_name and turns back into the same code through
 * key_code_from_name. Across the whole scancode range the mapping must hit exactly KEY_CODE_COUNT
 * codes with no code reached twice, and unlisted or out-of-range scancodes must give nothing.
 */
#include "qn_native_platform/scancode.hpp"

#include <set>

#include <gtest/gtest.h>

namespace qn_native::platform {
namespace {

TEST(Scancode, HeldKeysAndHotkeysCarryTheirUiEventsNames) {
  // The 17 keys the window keeps in the held set, then every hotkey key.
  const std::pair<SDL_Scancode, const char*> cases[] = {
      {SDL_SCANCODE_A, "KeyA"},          {SDL_SCANCODE_D, "KeyD"},           {SDL_SCANCODE_F, "KeyF"},
      {SDL_SCANCODE_G, "KeyG"},          {SDL_SCANCODE_R, "KeyR"},           {SDL_SCANCODE_S, "KeyS"},
      {SDL_SCANCODE_T, "KeyT"},          {SDL_SCANCODE_W, "KeyW"},           {SDL_SCANCODE_X, "KeyX"},
      {SDL_SCANCODE_Z, "KeyZ"},          {SDL_SCANCODE_RETURN, "Enter"},     {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
      {SDL_SCANCODE_RSHIFT, "ShiftRight"}, {SDL_SCANCODE_DOWN, "ArrowDown"}, {SDL_SCANCODE_LEFT, "ArrowLeft"},
      {SDL_SCANCODE_RIGHT, "ArrowRight"}, {SDL_SCANCODE_UP, "ArrowUp"},
      {SDL_SCANCODE_F11, "F11"},         {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
      {SDL_SCANCODE_0, "Digit0"},        {SDL_SCANCODE_1, "Digit1"},         {SDL_SCANCODE_5, "Digit5"},
      {SDL_SCANCODE_9, "Digit9"},        {SDL_SCANCODE_F5, "F5"},            {SDL_SCANCODE_F6, "F6"},
      {SDL_SCANCODE_F7, "F7"},           {SDL_SCANCODE_P, "KeyP"},           {SDL_SCANCODE_PERIOD, "Period"},
      {SDL_SCANCODE_TAB, "Tab"},         {SDL_SCANCODE_M, "KeyM"},           {SDL_SCANCODE_N, "KeyN"},
      {SDL_SCANCODE_O, "KeyO"},          {SDL_SCANCODE_ESCAPE, "Escape"},    {SDL_SCANCODE_LALT, "AltLeft"},
      {SDL_SCANCODE_LGUI, "MetaLeft"},   {SDL_SCANCODE_RCTRL, "ControlRight"}, {SDL_SCANCODE_KP_0, "Numpad0"},
      {SDL_SCANCODE_KP_9, "Numpad9"},    {SDL_SCANCODE_F12, "F12"},          {SDL_SCANCODE_GRAVE, "Backquote"},
  };
  // Three checks per key: scancode to code, code to name, and name back to code.
  for (const auto& [scancode, name] : cases) {
    const auto code = key_code_from_scancode(scancode);
    ASSERT_TRUE(code) << name;
    EXPECT_EQ(window::key_code_name(*code), name);
    EXPECT_EQ(window::key_code_from_name(name), code) << name;
  }
}

TEST(Scancode, EveryNamedKeyHasOneScancodeAndOthersAreIgnored) {
  std::set<window::KeyCode> seen;
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    if (auto code = key_code_from_scancode(static_cast<SDL_Scancode>(s))) {
      // insert().second is false when an earlier scancode already produced this code.
      EXPECT_TRUE(seen.insert(*code).second) << window::key_code_name(*code) << " twice";
    }
  }
  // Together with the uniqueness check above, an equal count means each key code is reached from
  // exactly one scancode.
  EXPECT_EQ(seen.size(), window::KEY_CODE_COUNT);
  for (auto unnamed : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_APPLICATION, SDL_SCANCODE_F13, SDL_SCANCODE_MUTE}) {
    EXPECT_FALSE(key_code_from_scancode(unnamed)) << unnamed;
  }
  // A value past SDL_NUM_SCANCODES also maps to nothing.
  EXPECT_FALSE(key_code_from_scancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5)));
}

}  // namespace
}  // namespace qn_native::platform
