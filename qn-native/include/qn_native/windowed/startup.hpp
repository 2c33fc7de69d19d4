#pragma once
// The windowed program's start-up: settings, data directory, log, display, randomizer
// request, the ROM (or a session without one), battery RAM, an optional save state and demo
// movie, then the hand-over to the event loop, which runs until the window closes.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/window/window.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_util/result.hpp"

namespace qn_native::windowed {

// The "args: [...]" breadcrumb: every argument after the program name, quoted, with each
// credential masked as the ICE text's own split finds it, so a TURN secret never reaches
// the log.
std::string args_breadcrumb(std::span<const std::string> argv_after_program);

// The window facility's event loop, made once per process.
using MakeEventLoop = std::function<qn_util::Result<std::unique_ptr<window::EventLoop>, qn_util::Error>()>;
// Builds the presented picture from the command line over the settings.
using MakeDisplay = std::function<qn_util::Result<std::unique_ptr<event_loop::Picture>, qn_util::Error>(
    const app::NativeArgs& args, const config::NativeConfig& settings)>;

// The start-up of a run: everything `run_windowed_with` needs besides the command line.
struct StartServices {
  MakeDisplay make_display;
  event_loop::LoopServices loop;
};

// How a run that failed ends: "qn-native: {text}" on `err` (standard error) and in the log.
// A start that fails has opened its log first where it could, else its text says why none
// is kept.
void report_failure(std::ostream& err, const qn_util::Error& error);

// Creates the event loop ("event loop: {}"), then runs `run_windowed_with`. `argv` is the
// command line after the program name, for the log. An error text is printed by the entry
// as "qn-native: {}" with exit code 1.
qn_util::Result<qn_util::Status, qn_util::Error> run_windowed(const app::NativeArgs& args,
                                                             std::span<const std::string> argv,
                                                             const MakeEventLoop& make_loop, StartServices services);
qn_util::Result<qn_util::Status, qn_util::Error> run_windowed_with(const app::NativeArgs& args,
                                                                  std::span<const std::string> argv,
                                                                  window::EventLoop& loop, StartServices services);

}  // namespace qn_native::windowed
