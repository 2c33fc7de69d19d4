/*
 * Gives the wording of UTF-8 faults found by qn_util, the line splitter and the decimal parser
 * declared in text.hpp.
 */
#include "text.hpp"

namespace qn_verify::text {

std::optional<std::string> utf8_error(qn_util::ByteView bytes) {
  const std::optional<Utf8Fault> fault = first_utf8_fault(bytes);
  if (!fault) return std::nullopt;
  if (fault->incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(fault->index);
  return "invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
         std::to_string(fault->index);
}

bool Lines::next(std::string_view& line, uint32_t& number) {
  // done_ is set once a last line without a line feed is returned; an empty rest after a final
  // line feed also ends the text.
  if (done_ || rest_.empty()) return false;
  const size_t lf = rest_.find('\n');
  if (lf == std::string_view::npos) {
    line = rest_;
    done_ = true;
  } else {
    line = rest_.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest_.remove_prefix(lf + 1);
  }
  number = ++number_;
  return true;
}

std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Keeps value * 10 + digit within max: with max 255, "255" passes since 25 <= (255 - 5) / 10,
    // while "256" fails since 25 > (255 - 6) / 10. The digit test first keeps max - digit from
    // wrapping.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace qn_verify::text
