// Without a display SDL falls back to a driver that shows nothing; a window there would run
// unseen for ever, so creating one fails with a text that says what is missing.
#include <cstdlib>

#include <gtest/gtest.h>

#include "qn_native_platform/sdl_window.hpp"

namespace qn_native::platform {
namespace {

TEST(NoDisplay, WindowCreationFailsWithTheNoDisplayText) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  auto loop = SdlEventLoop::create();
  ASSERT_TRUE(loop) << loop.error().text;  // the loop itself needs no display
  auto window = (*loop)->active().create_window({{256, 240}, "qnrs", false});
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().text, "no display (set DISPLAY or WAYLAND_DISPLAY)");
  EXPECT_EQ((*loop)->active().primary_monitor_size(), std::nullopt);
}

TEST(NoDisplay, ANamedDriverIsTakenAtItsWord) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto loop = SdlEventLoop::create();
  ASSERT_TRUE(loop) << loop.error().text;
  // The dummy driver has video but no OpenGL: whatever fails now is SDL's own complaint.
  auto window = (*loop)->active().create_window({{256, 240}, "qnrs", false});
  if (!window) {
    EXPECT_NE(window.error().text, "no display (set DISPLAY or WAYLAND_DISPLAY)");
  }
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace qn_native::platform
