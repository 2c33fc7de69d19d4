#pragma once
// Running the Python oracle of the randomizer's tests: a temporary directory and a command
// whose standard output is returned.

#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "qn_util/bytes.hpp"

namespace qn_rando::testing {

inline bool have_python() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

inline std::string oracle_script() { return std::string(QN_TEST_SOURCE_DIR) + "/oracle/rando_oracle.py"; }

// Standard output of `python3 rando_oracle.py {args}`, or nothing when it failed.
inline std::optional<std::string> run_oracle(const std::string& args) {
  const std::string cmd = "python3 '" + oracle_script() + "' " + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-rando-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  qn_util::Bytes read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return qn_util::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

}  // namespace qn_rando::testing
