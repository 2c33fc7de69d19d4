// Without a display SDL falls back to a driver that shows nothing; a window there would run
// unseen for ever, so creating one fails with a text that says what is missing.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

// With a display named that does not answer, the text says so and names it (masked and
// quoted, as every message repeats what the user typed); told to set a variable that is set,
// the player would look in the wrong place.
TEST(NoDisplay, ADisplayThatDoesNotAnswerIsNamed) {
  const auto env = [](std::optional<std::string> display, std::optional<std::string> wayland) {
    return [=](const char* name) -> std::optional<std::string> {
      return std::string_view(name) == "DISPLAY" ? display : std::string_view(name) == "WAYLAND_DISPLAY" ? wayland : std::nullopt;
    };
  };
  EXPECT_EQ(no_display_text(env(std::nullopt, std::nullopt)), "no display (set DISPLAY or WAYLAND_DISPLAY)");
  EXPECT_EQ(no_display_text(env("", "")), "no display (set DISPLAY or WAYLAND_DISPLAY)");
  EXPECT_EQ(no_display_text(env(":4093", std::nullopt)), "no display: DISPLAY \":4093\" does not answer");
  EXPECT_EQ(no_display_text(env("", "wayland-9")), "no display: WAYLAND_DISPLAY \"wayland-9\" does not answer");
  EXPECT_EQ(no_display_text(env("ws://ana:S3CR3TX@h:0\x1b", "w")),
            "no display: DISPLAY \"ws://***@h:0\\u{1b}\" and WAYLAND_DISPLAY \"w\" do not answer");

  // Through SDL: an X display where no server listens.
  setenv("DISPLAY", ":4093", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  auto loop = SdlEventLoop::create();
  ASSERT_TRUE(loop) << loop.error().text;
  auto window = (*loop)->active().create_window({{256, 240}, "qnrs", false});
  unsetenv("DISPLAY");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().text, "no display: DISPLAY \":4093\" does not answer");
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
