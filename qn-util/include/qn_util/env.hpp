#pragma once
// Reading the process environment through a function, so that callers can be handed a fixed
// set of variables instead.

#include <functional>
#include <optional>
#include <string>

namespace qn_util {

// A variable's value, or none when it is unset.
using EnvGetter = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

}  // namespace qn_util
