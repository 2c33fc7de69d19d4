// qn-native: for now only the ROM check; the game shell grows around it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <filesystem>

#include "qn_assets/rom.hpp"

namespace {

constexpr const char* kUsage =
    "usage: qn-native [--rom PATH]\n"
    "  --rom PATH   your own Quenari II (USA) ROM dump (default: $QN_ROM)\n"
    "  --help       show this text\n";

namespace rom = qn_assets::rom;

qn_util::Result<qn_util::Bytes, rom::RomError> read_rom_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return qn_util::err(rom::RomError::read(path + ": is a directory"));
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return qn_util::err(rom::RomError::read(path + ": " + ec.message()));
  // Nothing larger than a headered body with a trainer can be the dump: report its size
  // without reading it.
  if (size > rom::BODY_SIZE + rom::INES_HEADER_SIZE + 512)
    return qn_util::err(rom::RomError::wrong_size(size, rom::BODY_SIZE));
  std::ifstream in(path, std::ios::binary);
  if (!in) return qn_util::err(rom::RomError::read(path + ": " + std::strerror(errno)));
  qn_util::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return qn_util::err(rom::RomError::read(path + ": read failed"));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rom_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--rom" && i + 1 < argc) {
      rom_path = argv[++i];
    } else {
      std::fprintf(stderr, "qn-native: unknown or incomplete option '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (rom_path.empty()) {
    if (const char* env = std::getenv("QN_ROM"); env && *env) rom_path = env;
  }
  if (rom_path.empty()) {
    std::fprintf(stderr, "qn-native: ROM: %s\n", rom::RomError::not_set().message().c_str());
    return 1;
  }
  auto bytes = read_rom_file(rom_path);
  if (!bytes.ok()) {
    std::fprintf(stderr, "qn-native: ROM: %s\n", bytes.error().message().c_str());
    return 1;
  }
  auto checked = rom::verify_body(rom::strip_ines_header(*bytes));
  if (!checked.ok()) {
    std::fprintf(stderr, "qn-native: ROM: %s\n", checked.error().message().c_str());
    return 1;
  }
  std::printf("ROM: %s is the expected dump.\n", rom_path.c_str());
  return 0;
}
