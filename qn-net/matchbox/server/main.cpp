// The tests' signalling server as a program, for tests that run several processes: prints
// its URL on the first line of standard output, then serves until standard input closes.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "signal_server.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage: qn-test-signal-server\n"
    "Serves signalling rooms on 127.0.0.1 at a free port: prints its ws:// URL on the first\n"
    "line of standard output, then serves until standard input closes. Takes no options.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
      return 0;
    }
  }
  if (argc > 1) {
    // Nothing the server takes: it is not started on a mistyped request.
    std::fprintf(stderr, "qn-test-signal-server: unknown argument (it takes none)\n");
    std::fwrite(USAGE.data(), 1, USAGE.size(), stderr);
    return 2;
  }
  auto server = qn_net::test_signal::SignalServer::start();
  if (!server) {
    std::fprintf(stderr, "signal server: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*server)->url().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
