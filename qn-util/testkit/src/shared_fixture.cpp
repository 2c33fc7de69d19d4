/*
 * Resolves a shared fixture directory from QN_SHARED_DIR or the built-in default, and records
 * whether its absence must fail.
 */
#include "qn_util_testkit/shared_fixture.hpp"

#include <cstdlib>
#include <system_error>

namespace qn_util_testkit {

SharedFixture shared_fixture(std::string_view relative) {
  SharedFixture f;
  const char* env = std::getenv("QN_SHARED_DIR");
  f.path = std::filesystem::path(env && *env ? env : QN_SHARED_DIR) / relative;
  const char* require = std::getenv("QN_REQUIRE_SHARED");
  // Any value but empty or "0" makes the fixture required.
  f.required = require && *require && std::string_view(require) != "0";
  std::error_code ec;
  if (!std::filesystem::is_directory(f.path, ec))
    f.absent = "the shared fixtures are not here: no readable directory \"" + f.path.string() +
               "\" (they belong in ../shared beside the checkout, or in the directory QN_SHARED_DIR names)";
  return f;
}

}  // namespace qn_util_testkit
