#include "qn_native/base/num.hpp"

#include "qn_util/text.hpp"

namespace qn_native::num {

std::optional<float> parse_float(std::string_view text) {
  text = qn_util::text::trim(text);
  // from_chars takes a "-" but not a "+"; a second sign after the "+" must still fail.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qn_native::num
