#pragma once
// Running the Python oracle of the randomizer's tests: a temporary directory and a command
// whose standard output is returned.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_rando::testing {

inline bool have_python() { return qn_util_testkit::have_program("python3"); }

inline std::string oracle_script() { return std::string(QN_TEST_SOURCE_DIR) + "/oracle/rando_oracle.py"; }

// Standard output of `python3 rando_oracle.py {args}`, or nothing when it failed.
inline std::optional<std::string> run_oracle(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"python3", oracle_script()};
  words.insert(words.end(), args.begin(), args.end());
  auto run = qn_util_testkit::run_program(words);
  if (!run.ok()) return std::nullopt;
  return std::move(run.out);
}

using qn_util_testkit::TempDir;

}  // namespace qn_rando::testing
