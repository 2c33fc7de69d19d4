// The tests' signalling server as a program, for tests that run several processes: prints
// its URL on the first line of standard output, then serves until standard input closes.

#include <cstdio>
#include <iostream>
#include <string>

#include "signal_server.hpp"

int main() {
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
