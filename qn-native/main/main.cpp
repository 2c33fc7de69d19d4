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

#include "qn_native/base/diag.hpp"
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
  // Before anything is written: every text on standard error passes the secret mask.
  diag::mask_standard_error();
  if (headless::is_headless(args)) return headless::run_argv(args);
  auto parsed = app::parse_native_args(args);
  if (!parsed) {
    const std::string_view text = parsed.error().text;
    // The help text is an answer, not an error.
    if (text.size() >= 6 && text.starts_with("usage:")) {
      std::cout << text << '\n';
      return 0;
    }
    // The usage after an error is the program's own text, shown as --help shows it: its
    // "credential=..." names a form, not a secret, so it is written past the mask.
    const bool with_usage = text.ends_with(app::USAGE);
    std::cerr << text.substr(0, text.size() - (with_usage ? app::USAGE.size() : 0)) << (with_usage ? "" : "\n");
    if (with_usage) std::fprintf(stderr, "%.*s\n", static_cast<int>(app::USAGE.size()), app::USAGE.data());
    return 2;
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
