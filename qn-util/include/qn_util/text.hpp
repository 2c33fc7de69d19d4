#pragma once
// Text as every reader of outside text sees it: UTF-8 decoding and encoding with one rule for
// bad bytes, Unicode white space, trimming, and ASCII case folding.
//
// The rule for bad bytes: a byte that does not start a well-formed sequence (overlong forms,
// surrogates and values above U+10FFFF are not well-formed) reads as U+FFFD one byte long, so
// a scan always moves on and never stops short of the end. A real U+FFFD in the text is three
// bytes long, which tells the two apart (`Scalar::valid`).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qn_util/bytes.hpp"

namespace qn_util::text {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct Scalar {
  char32_t value;  // REPLACEMENT for a bad byte
  size_t length;   // bytes taken, at least 1

  bool valid() const { return !(value == REPLACEMENT && length == 1); }
};

Scalar decode_slow(std::string_view s, size_t pos);
// The scalar starting at `pos` (pos < s.size()).
inline Scalar decode(std::string_view s, size_t pos) {
  const auto b = static_cast<uint8_t>(s[pos]);
  return b < 0x80 ? Scalar{b, 1} : decode_slow(s, pos);
}
// The scalar ending at `end` (0 < end <= s.size()); a bad byte reads as in `decode`.
Scalar decode_before(std::string_view s, size_t end);

// Appends the UTF-8 form of `c` (a Unicode scalar value).
void append_utf8(std::string& out, char32_t c);
std::string encode(char32_t c);

// The first place where `bytes` stop being UTF-8: the bad sequence's index and the length of
// its longest prefix that could begin a well-formed sequence (1 to 3). `incomplete` when the
// bytes end inside a sequence that was well-formed so far.
struct Utf8Fault {
  size_t index = 0;
  size_t length = 0;
  bool incomplete = false;
  friend bool operator==(const Utf8Fault&, const Utf8Fault&) = default;
};
std::optional<Utf8Fault> first_utf8_fault(ByteView bytes);
inline bool is_utf8(std::string_view s) { return !first_utf8_fault(as_bytes(s)); }
// The bytes as UTF-8, each bad sequence (in the lengths `first_utf8_fault` gives) replaced
// by one U+FFFD.
std::string utf8_lossy(ByteView bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_start(trim_end(s)); }
// Byte index of the first white-space scalar, or npos.
size_t find_white_space(std::string_view s);
size_t count_scalars(std::string_view s);

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);
bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix);

// The quoted form messages use to show a piece of user text unambiguously: between double
// quotes, with a backslash before '"' and '\', the escapes \0 \t \n \r for those controls and
// \u{hex} for every other control character: C0, DEL, C1, and the bidirectional format
// characters and line separators (U+061C, U+200E, U+200F, U+2028..U+202E, U+2066..U+206F,
// U+FFF9..U+FFFB), which would reorder the line or end it. A bad byte shows as U+FFFD.
std::string quoted(std::string_view s);
// Outside text for a terminal line where it stands unquoted (a path, a name): each control
// character in the escaped form of `quoted` and a bad byte as U+FFFD, the rest as it is,
// so the text cannot move the cursor, clear the screen or end the line.
std::string escape_controls(std::string_view s);
// The same for one character, between single quotes (the single quote escaped instead).
std::string quoted_char(char32_t c);
// A list of texts in the same form: ["a", "b"], items quoted, ", " between them.
std::string quoted_list(std::span<const std::string> items);
// The parts with `sep` between each two: "a, b" for ({"a", "b"}, ", "), empty for none.
std::string join(std::span<const std::string> parts, std::string_view sep);
// The same with `last` between the last two parts instead: "a, b and c" for
// ({"a", "b", "c"}, ", ", " and ").
std::string join(std::span<const std::string> parts, std::string_view sep, std::string_view last);

}  // namespace qn_util::text
