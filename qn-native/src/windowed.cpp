#include "qn_native/windowed.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "qn_assets/rom.hpp"
#include "qn_assets/rom_file.hpp"
#include "qn_native/config.hpp"

namespace qn_native::windowed {

namespace {

namespace rom = qn_assets::rom;

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// --rom as given; else the remembered path when it still names a file; else $QN_ROM when
// it names one.
std::optional<std::string> resolve_rom_path(const app::NativeArgs& args, const config::NativeConfig& settings) {
  if (args.rom) return *args.rom;
  if (settings.rom_path && is_regular_file(*settings.rom_path)) return *settings.rom_path;
  if (auto env = config::process_env("QN_ROM"); env && is_regular_file(*env)) return *env;
  return std::nullopt;
}

}  // namespace

qn_util::Result<qn_util::Status, qn_util::Error> run_windowed(const app::NativeArgs& args) {
  const config::NativeConfig settings =
      args.config ? config::NativeConfig::load_from(*args.config) : config::NativeConfig::load();
  const std::optional<std::string> path = resolve_rom_path(args, settings);
  if (!path) return qn_util::err(qn_util::with_context("ROM: ", rom::RomError::not_set()));
  auto file = rom::read_rom_file(*path);
  if (!file) return qn_util::err(qn_util::with_context("ROM gate: ", file.error()));
  auto body = rom::checked_body(*file);
  if (!body) return qn_util::err(qn_util::with_context("ROM gate: ", body.error()));
  std::printf("ROM: %s is the expected dump.\n", path->c_str());
  return qn_util::Status{};
}

}  // namespace qn_native::windowed
