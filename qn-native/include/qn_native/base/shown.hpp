#pragma once
// How a message shows a text it did not make: an argument, a path, a name from a file.

#include <filesystem>
#include <string>
#include <string_view>

namespace qn_native::app {

// The text between double quotes with its control characters escaped (qn_util's one quoted
// form, so no message can move the cursor, clear the screen or end a line), after the mask
// of secrets (`qn_util::secret::shown`): any argument may hold a secret typed in the wrong
// place, and a path may be such an argument.
std::string shown(std::string_view text);
inline std::string shown(const std::string& text) { return shown(std::string_view(text)); }
inline std::string shown(const char* text) { return shown(std::string_view(text)); }
std::string shown(const std::filesystem::path& path);

}  // namespace qn_native::app
