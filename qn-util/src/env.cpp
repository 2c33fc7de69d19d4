/*
 * Reads an environment variable as a copied string, or nullopt when unset.
 */
#include "qn_util/env.hpp"

#include <cstdlib>

namespace qn_util {

std::optional<std::string> process_env(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

}  // namespace qn_util
