#include "qn_native/headless.hpp"

#include <algorithm>
#include <cstdio>

namespace qn_native::headless {

bool is_headless(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--headless"; });
}

int run_argv(std::span<const std::string>) {
  // The runner itself arrives with movie verification; until then every headless run is a
  // usage error, so scripts see the same exit code a bad headless option gives.
  std::fputs("qn-native: the headless runner is not part of this build yet\n", stderr);
  return 2;
}

}  // namespace qn_native::headless
