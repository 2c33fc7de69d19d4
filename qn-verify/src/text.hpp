#pragma once
// Text helpers shared by the movie and snapshot readers, on top of qn_util's text rules: the
// usual descriptions of the first bad UTF-8 sequence, lines and plain decimal numbers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qn_util/bytes.hpp"
#include "qn_util/text.hpp"

namespace qn_verify::text {

using namespace qn_util::text;

// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from
// index I" for the first bad sequence; none when the bytes are valid UTF-8.
std::optional<std::string> utf8_error(qn_util::ByteView bytes);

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
