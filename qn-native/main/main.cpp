// qn-native: the program's one entry. A run with "--headless" anywhere belongs to the
// headless runner; every other run is the windowed program over SDL.
// SDL leaves this program its own main().
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/headless/headless.hpp"
#include "qn_native/netplay/connect.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_native/windowed/startup.hpp"
#include "qn_native_platform/gui_overlay.hpp"
#include "qn_native_platform/sdl_audio.hpp"
#include "qn_native_platform/sdl_window.hpp"

namespace qn_native {

namespace {

qn_util::Result<std::unique_ptr<window::EventLoop>, qn_util::Error> make_sdl_loop() {
  auto loop = platform::create_event_loop();
  // The loop opens the audio output later; without the subsystem the host offers no device
  // and the game runs silent.
  if (loop && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) diag::breadcrumb(std::string("SDL audio: ") + SDL_GetError());
  return loop;
}

}  // namespace

int main(std::span<const std::string> args) {
  if (headless::is_headless(args)) return headless::run_argv(args);
  auto parsed = app::parse_native_args(args);
  if (!parsed) {
    const std::string& text = parsed.error().text;
    // The help text is an answer, not an error.
    const bool help = text.size() >= 6 && text.starts_with("usage:");
    std::fprintf(help ? stdout : stderr, "%s\n", text.c_str());
    return help ? 0 : 2;
  }
  platform::SdlAudioHost audio_host;
  windowed::StartServices services;
  services.make_display = [](const app::NativeArgs& a, const config::NativeConfig& settings) {
    return event_loop::make_display(a, settings, std::cerr);
  };
  services.loop.audio_host = &audio_host;
  services.loop.connect = netplay::matchbox_connect();
  services.loop.make_overlay = [] { return std::make_unique<overlay::GuiOverlay>(); };
  auto run = windowed::run_windowed(*parsed, args.subspan(1), make_sdl_loop, std::move(services));
  if (!run) {
    windowed::report_failure(std::cerr, run.error());
    return 1;
  }
  return 0;
}

}  // namespace qn_native

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return qn_native::main(args);
}
