#pragma once
// How a picture is fitted into a window or screen.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qn_native::display {

enum class ScaleMode : uint8_t {
  Fit,      // fill the height at any scale; may crop the croppable side margins
  Integer,  // whole multiples only, when the picture fits at least once
};

// Trimmed and folded to lower case: "fit" or "fill" give Fit, "int" or "integer" Integer.
std::optional<ScaleMode> parse_scale_mode(std::string_view text);

}  // namespace qn_native::display
