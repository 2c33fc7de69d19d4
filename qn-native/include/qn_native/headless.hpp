#pragma once
// The windowless runner: a run whose arguments hold "--headless" anywhere is all its own.

#include <span>
#include <string>

namespace qn_native::headless {

// True when any argument, the program name included, is exactly "--headless".
bool is_headless(std::span<const std::string> args);

// The whole headless run with all process arguments; returns its exit code.
int run_argv(std::span<const std::string> args);

}  // namespace qn_native::headless
