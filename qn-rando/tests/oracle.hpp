#pragma once
// Running the Python oracle of the randomizer's tests: a temporary directory and a command
// whose standard output is returned.

#include <stdio.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "qn_util/bytes.hpp"
#include "qn_util_testkit/temp_dir.hpp"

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

using qn_util_testkit::TempDir;

}  // namespace qn_rando::testing
