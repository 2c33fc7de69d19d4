/*
 * Chooses which ROM path a session opens and remembers one in the settings. A command-line
 * argument comes first, then the remembered path if it is still a regular file, then the
 * ROM_ENV_VAR environment variable. Failing all three, the error carries no_rom_message, which
 * names the remembered path when there is one.
 */
#include "qn_native/session/rom_path.hpp"

#include <system_error>

#include "qn_native/base/shown.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/text.hpp"

namespace qn_native::app {

namespace {

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a filesystem error count as not a file instead of throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::string> env_path_if_usable(const char* name, const config::EnvGetter& env) {
  std::optional<std::string> value = env(name);
  // An unset variable and an empty one are treated alike.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::string no_rom_message(std::optional<std::string_view> remembered, const config::EnvGetter& env) {
  std::string first;
  if (remembered) {
    const std::filesystem::path settings = config::data_dir(env) / config::SETTINGS_FILE_NAME;
    first = "The Quenari II ROM remembered in " + app::shown(settings) + " is no longer at " + app::shown(*remembered) +
            " (moved or deleted?).";
  } else {
    first = "No Quenari II ROM found yet.";
  }
  return first +
         "\nTo play, do one of these:\n"
         "  - drop your Quenari II (USA) .nes file onto the game window, or\n"
         "  - run qn-native --rom PATH/TO/quenari2.nes (or set $" +
         std::string(ROM_ENV_VAR) +
         ").\n"
         "qnrs remembers the file for next time. The ROM itself is never copied.";
}

qn_util::Result<std::string, qn_util::Error> resolve_rom_path(const std::optional<std::string>& rom_argument,
                                                              const config::NativeConfig& settings,
                                                              const config::EnvGetter& env) {
  // An argument is returned without a check, so a bad one is reported when it is opened.
  if (rom_argument) return *rom_argument;
  if (settings.rom_path && is_regular_file(*settings.rom_path)) return *settings.rom_path;
  if (auto path = env_path_if_usable(ROM_ENV_VAR.data(), env)) return *path;
  std::optional<std::string_view> remembered;
  // A blank or all-white-space remembered path gives the first-run message rather than "no longer
  // at".
  if (settings.rom_path && !qn_util::text::trim(*settings.rom_path).empty()) remembered = *settings.rom_path;
  return qn_util::err(qn_util::Error{no_rom_message(remembered, env)});
}

bool remember_rom_path(config::NativeConfig& settings, const std::filesystem::path& path) {
  std::error_code ec;
  // If absolute fails, the path is kept as given.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // Converted lossily, so the stored text is valid UTF-8 whatever bytes the path holds.
  const std::string text = qn_util::text::utf8_lossy(qn_util::as_bytes(absolute.string()));
  // Returns true only when the stored path changes, so the caller can save only then.
  if (settings.rom_path == text) return false;
  settings.rom_path = text;
  return true;
}

}  // namespace qn_native::app
