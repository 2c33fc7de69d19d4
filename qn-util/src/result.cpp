#include "qn_util/result.hpp"

#include <cstdio>

namespace qn_util {

void fatal(std::string_view message) {
  std::fprintf(stderr, "qn: internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace qn_util
