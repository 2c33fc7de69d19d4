#pragma once
// The fixtures shared between projects (the CPU test vectors) are read where they stand:
// ../shared beside the checkout, or the directory QN_SHARED_DIR names when the tests run.
// A user's machine may not have them, and nothing in the project makes them: a test that
// needs them is then skipped, saying why. CI must have them: there QN_REQUIRE_SHARED is set,
// and their absence fails the test.

#include <filesystem>
#include <string>
#include <string_view>

namespace qn_util_testkit {

struct SharedFixture {
  std::filesystem::path path;
  std::string absent;     // why it cannot be read, for the skip or the failure; empty when it can
  bool required = false;  // QN_REQUIRE_SHARED is set: the absence is a failure, not a skip
};

// The directory `relative` inside the shared fixtures.
SharedFixture shared_fixture(std::string_view relative);

}  // namespace qn_util_testkit
