// qn-native: the program's one entry. A run with "--headless" anywhere belongs to the
// headless runner; every other run is the windowed program.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "qn_assets/rom.hpp"
#include "qn_assets/rom_file.hpp"
#include "qn_native/app.hpp"
#include "qn_native/config.hpp"
#include "qn_native/headless.hpp"
#include "qn_native/windowed.hpp"

namespace qn_native {

namespace {

// What the windowed run does while this build links no window facility: find the ROM the
// way start-up does and put it through the acceptance check.
qn_util::Result<qn_util::Status, qn_util::Error> check_rom(const app::NativeArgs& args) {
  const config::NativeConfig settings =
      args.config ? config::NativeConfig::load_from(*args.config) : config::NativeConfig::load();
  auto path = windowed::resolve_rom_path(args.rom, settings);
  if (!path) return qn_util::err(qn_util::with_context("ROM: ", qn_assets::rom::RomError::not_set()));
  auto file = qn_assets::rom::read_rom_file(*path);
  if (!file) return qn_util::err(qn_util::with_context("ROM gate: ", file.error()));
  auto body = qn_assets::rom::checked_body(*file);
  if (!body) return qn_util::err(qn_util::with_context("ROM gate: ", body.error()));
  std::printf("ROM: %s is the expected dump.\n", path->c_str());
  return qn_util::Status{};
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
  auto run = check_rom(*parsed);
  if (!run) {
    std::fprintf(stderr, "qn-native: %s\n", run.error().text.c_str());
    return 1;
  }
  return 0;
}

}  // namespace qn_native

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return qn_native::main(args);
}
