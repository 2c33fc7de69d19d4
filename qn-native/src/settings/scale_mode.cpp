/*
 * Maps a settings word to a scale mode, ignoring case and surrounding spaces: "fit" and "fill"
 * both give Fit, "int" and "integer" give Integer.
 */
#include "qn_native/settings/scale_mode.hpp"

#include <string>

#include "qn_util/text.hpp"

namespace qn_native::display {

std::optional<ScaleMode> parse_scale_mode(std::string_view text) {
  const std::string word = qn_util::text::ascii_lower(qn_util::text::trim(text));
  if (word == "fit" || word == "fill") return ScaleMode::Fit;
  if (word == "int" || word == "integer") return ScaleMode::Integer;
  return std::nullopt;
}

}  // namespace qn_native::display
