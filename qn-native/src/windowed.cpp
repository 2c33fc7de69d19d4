/*
 * Finds the ROM for a windowed run and builds the text shown around it. resolve_rom_path tries the
 * command-line path, then the path kept in settings, then the environment variable, and otherwise
 * returns the no-ROM help as its error. run_windowed loads settings, resolves the path and passes
 * the file through the ROM read and body checks before reporting success. debug_quoted and
 * args_breadcrumb render arguments for the log, with credential values masked.
 */
#include "qn_native/windowed.hpp"

#include <cstdio>
#include <span>
#include <filesystem>
#include <system_error>

#include "qn_assets/rom.hpp"
#include "qn_assets/rom_file.hpp"
#include "qn_native/config.hpp"
#include "qn_util/text.hpp"

namespace qn_native::windowed {

namespace {

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  // An empty path is rejected first. The error_code overload turns filesystem errors into false
  // instead of throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// These characters end a masked credential value, so in "credential=a,b" only "a" is hidden.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

}  // namespace

std::optional<std::string> env_path_if_usable(const char* name, const config::EnvGetter& env) {
  std::optional<std::string> value = env(name);
  // An unset variable and a value that names no regular file both give nullopt.
  if (!value || !is_regular_file(*value)) return std::nullopt;
  return value;
}

std::string no_rom_message(std::optional<std::string_view> remembered, const config::EnvGetter& env) {
  std::string first;
  if (remembered) {
    const std::filesystem::path settings = config::data_dir(env) / config::SETTINGS_FILE_NAME;
    first = "The Quenari II ROM remembered in " + settings.string() + " is no longer at " + std::string(*remembered) +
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
  // A command-line path is taken unchecked, while the settings and environment paths must name an
  // existing regular file.
  if (rom_argument) return *rom_argument;
  if (settings.rom_path && is_regular_file(*settings.rom_path)) return *settings.rom_path;
  if (auto path = env_path_if_usable(ROM_ENV_VAR.data(), env)) return *path;
  std::optional<std::string_view> remembered;
  // A blank remembered path counts as none, so the message says no ROM was found rather than
  // naming an empty path.
  if (settings.rom_path && !qn_util::text::trim(*settings.rom_path).empty()) remembered = *settings.rom_path;
  return qn_util::err(qn_util::Error{no_rom_message(remembered, env)});
}

// Returns true only when the stored path changed, which tells the caller whether settings need
// writing. The path is made absolute when possible and stored as lossy UTF-8.
bool remember_rom_path(config::NativeConfig& settings, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  const std::string text = qn_util::text::utf8_lossy(qn_util::as_bytes(absolute.string()));
  if (settings.rom_path == text) return false;
  settings.rom_path = text;
  return true;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const qn_util::text::Scalar s = qn_util::text::decode(text, i);
    const char32_t c = s.valid() ? s.value : qn_util::text::REPLACEMENT;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(c));
          out += buf;
        } else {
          qn_util::text::append_utf8(out, c);
        }
    }
    i += s.length;
  }
  return out + "\"";
}

std::string args_breadcrumb(std::span<const std::string> argv_after_program) {
  static constexpr std::string_view KEY = "credential=";
  std::string list = "args: [";
  for (size_t n = 0; n < argv_after_program.size(); ++n) {
    const std::string& arg = argv_after_program[n];
    // Matching runs on a lowercased copy so the key is found in any case. ASCII lowering keeps
    // every byte at its index, so positions found there cut the original: "--Credential=abc,x"
    // becomes "--Credential=***,x".
    const std::string folded = qn_util::text::ascii_lower(arg);
    std::string masked;
    size_t i = 0;
    while (i < arg.size()) {
      const size_t at = folded.find(KEY, i);
      if (at == std::string::npos) break;
      const size_t value = at + KEY.size();
      size_t end = value;
      while (end < arg.size() && !is_separator(arg[end])) ++end;
      masked.append(arg, i, value - i);
      masked += "***";
      i = end;
    }
    masked.append(arg, i, std::string::npos);
    if (n > 0) list += ", ";
    list += debug_quoted(masked);
  }
  return list + "]";
}

qn_util::Result<qn_util::Status, qn_util::Error> run_windowed(const app::NativeArgs& args) {
  const config::NativeConfig settings =
      args.config ? config::NativeConfig::load_from(*args.config) : config::NativeConfig::load();
  auto path = resolve_rom_path(args.rom, settings);
  // Any resolve failure is reported as the ROM-not-set error, prefixed "ROM: ".
  if (!path) return qn_util::err(qn_util::with_context("ROM: ", qn_assets::rom::RomError::not_set()));
  auto file = qn_assets::rom::read_rom_file(*path);
  if (!file) return qn_util::err(qn_util::with_context("ROM gate: ", file.error()));
  auto body = qn_assets::rom::checked_body(*file);
  if (!body) return qn_util::err(qn_util::with_context("ROM gate: ", body.error()));
  // Printed only after both the file read and the body check pass.
  std::printf("ROM: %s is the expected dump.\n", path->c_str());
  return qn_util::Status{};
}

}  // namespace qn_native::windowed
