#pragma once
// The windowed program's start-up: settings, data directory, log, display, randomizer
// request, the ROM (or a session without one), battery RAM, an optional save state and demo
// movie, then the hand-over to the event loop, which runs until the window closes.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_native/window/window.hpp"
#include "qn_util/result.hpp"

namespace qn_native::windowed {

inline constexpr std::string_view ROM_ENV_VAR = "QN_ROM";

// The variable's value when it is set and not empty. Whatever it names is the user's ROM
// path, as --rom's is: a path that is no ROM is told when it is loaded, never passed over.
std::optional<std::string> env_path_if_usable(const char* name, const config::EnvGetter& env = qn_util::process_env);

// What a run without a ROM prints: how to give the program one. `remembered` is the
// settings' stale rom_path, when there is one.
std::string no_rom_message(std::optional<std::string_view> remembered,
                           const config::EnvGetter& env = qn_util::process_env);

// --rom as given; else the settings' rom_path when it still names a file; else $QN_ROM when
// set and not empty. The error is the no-ROM message.
qn_util::Result<std::string, qn_util::Error> resolve_rom_path(const std::optional<std::string>& rom_argument,
                                                              const config::NativeConfig& settings,
                                                              const config::EnvGetter& env = qn_util::process_env);

// Stores the path, made absolute, as the settings' rom_path; answers whether that changed it.
bool remember_rom_path(config::NativeConfig& settings, const std::filesystem::path& path);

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
