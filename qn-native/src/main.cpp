// qn-native: for now only the ROM check; the game shell grows around it.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "qn_assets/rom.hpp"
#include "qn_assets/rom_file.hpp"

namespace {

// Printed to stdout for --help, and to stderr after an unknown or incomplete option.
constexpr const char* kUsage =
    "usage: qn-native [--rom PATH]\n"
    "  --rom PATH   your own Quenari II (USA) ROM dump (default: $QN_ROM)\n"
    "  --help       show this text\n";

namespace rom = qn_assets::rom;

}  // namespace

int main(int argc, char** argv) {
  // Given but empty is an error of its own, not a reason to look elsewhere.
  std::optional<std::string> rom_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A later --rom replaces an earlier one. A --rom given as the last argument has no path, takes
    // the error branch and exits with 2.
    if (arg == "--rom" && i + 1 < argc) {
      rom_path = argv[++i];
    } else {
      std::fprintf(stderr, "qn-native: unknown or incomplete option '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }
  // QN_ROM is read only when no --rom was given, and an empty value counts as unset.
  if (!rom_path) {
    if (const char* env = std::getenv("QN_ROM"); env && *env) rom_path = env;
  }
  if (!rom_path) {
    std::fprintf(stderr, "qn-native: ROM: %s\n", rom::RomError::not_set().message().c_str());
    return 1;
  }
  // Reading the file and then checking its body each end the run with exit code 1 and the error
  // message on failure.
  auto bytes = rom::read_rom_file(*rom_path);
  if (!bytes.ok()) {
    std::fprintf(stderr, "qn-native: ROM: %s\n", bytes.error().message().c_str());
    return 1;
  }
  auto checked = rom::checked_body(*bytes);
  if (!checked.ok()) {
    std::fprintf(stderr, "qn-native: ROM: %s\n", checked.error().message().c_str());
    return 1;
  }
  std::printf("ROM: %s is the expected dump.\n", rom_path->c_str());
  return 0;
}
