// qn-native: the program's one entry. A run with "--headless" anywhere belongs to the
// headless runner; every other run is the windowed program.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "qn_native/app.hpp"
#include "qn_native/headless.hpp"
#include "qn_native/windowed.hpp"

namespace qn_native {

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
  auto run = windowed::run_windowed(*parsed);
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
