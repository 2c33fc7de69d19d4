#include "qn_util/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Set-but-empty must stay distinct from unset: the callers decide what an empty value means.
TEST(ProcessEnv, TellsUnsetFromEmptyAndReadsTheValue) {
  constexpr const char* NAME = "QN_UTIL_ENV_TEST_VARIABLE";
  ::unsetenv(NAME);
  EXPECT_EQ(qn_util::process_env(NAME), std::nullopt);
  ::setenv(NAME, "", 1);
  EXPECT_EQ(qn_util::process_env(NAME), std::optional<std::string>(""));
  ::setenv(NAME, "/tmp/a b", 1);
  EXPECT_EQ(qn_util::process_env(NAME), std::optional<std::string>("/tmp/a b"));
  ::unsetenv(NAME);
}

}  // namespace
