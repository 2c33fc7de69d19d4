#pragma once
// Text helpers shared by the movie and snapshot readers: UTF-8 checking with the usual
// descriptions of the first bad sequence, Unicode white space, and the quoted form that
// messages use to show a piece of user text unambiguously.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qn_util/bytes.hpp"

namespace qn_verify::text {

// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from
// index I" for the first bad sequence; none when the bytes are valid UTF-8.
std::optional<std::string> utf8_error(qn_util::ByteView bytes);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(qn_util::ByteView bytes);

struct Scalar {
  char32_t value;
  size_t length;  // bytes; an invalid byte reads as U+FFFD of length 1
};

Scalar scalar_at_slow(std::string_view s, size_t pos);
// The scalar starting at `pos` (pos < s.size()).
inline Scalar scalar_at(std::string_view s, size_t pos) {
  const auto b = static_cast<uint8_t>(s[pos]);
  return b < 0x80 ? Scalar{b, 1} : scalar_at_slow(s, pos);
}
// The scalar ending at `end` (0 < end <= s.size()).
Scalar scalar_before(std::string_view s, size_t end);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_start(trim_end(s)); }
// Byte position of the first white-space scalar, or npos.
size_t find_white_space(std::string_view s);
size_t count_scalars(std::string_view s);

// `"text"` with backslash escapes for the quote, backslashes and control characters.
std::string quoted(std::string_view s);
// The same for one character, between single quotes.
std::string quoted_char(char32_t c);

bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);
std::string ascii_lower(std::string_view s);

// Cuts a text into lines at each line feed; a carriage return right before the line feed
// belongs to the break. A last line without a line feed counts; a final line feed starts
// no further line.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  // The next line and its 1-based number; false at the end of the text.
  bool next(std::string_view& line, uint32_t& number);

 private:
  std::string_view rest_;
  uint32_t number_ = 0;
  bool done_ = false;
};

// An optional '+' then one or more ASCII digits, with a value of at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max);

}  // namespace qn_verify::text
