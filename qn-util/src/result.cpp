/*
 * fatal passes an internal error to the optional handler that set_fatal_handler stores atomically,
 * then prints it to stderr and aborts.
 */
#include "qn_util/result.hpp"

#include <atomic>
#include <cstdio>

namespace qn_util {

namespace {
std::atomic<FatalHandler> fatal_handler{nullptr};
}  // namespace

void set_fatal_handler(FatalHandler handler) { fatal_handler.store(handler); }

void fatal(std::string_view message) {
  if (FatalHandler handler = fatal_handler.load()) handler(message);
  std::fprintf(stderr, "qn: internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace qn_util
