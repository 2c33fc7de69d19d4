#pragma once
// Just enough UTF-8 for source and dialog texts: their white space is Unicode white space,
// and their characters are code points. A byte that does not start a valid sequence is
// taken as one character of its own, so that no input can stop a scan.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qn_rando::utf8 {

struct Char {
  char32_t code;  // the byte itself for an invalid sequence
  size_t length;  // bytes taken, at least 1
};

inline Char decode(std::string_view s, size_t i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  // Sequence length, payload bits of the lead byte, and the least code point that needs
  // that length (shorter encodings are invalid).
  struct Lead {
    uint8_t mask, value;
    size_t length;
    char32_t min;
  };
  static constexpr Lead LEADS[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  const Lead* lead = nullptr;
  for (const Lead& l : LEADS)
    if ((b0 & l.mask) == l.value) lead = &l;
  if (lead == nullptr) return {b0, 1};
  const size_t n = lead->length;
  const char32_t min = lead->min;
  char32_t c = b0 & static_cast<uint8_t>(~lead->mask);
  if (i + n > s.size()) return {b0, 1};
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {b0, 1};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {b0, 1};
  return {c, n};
}

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const Char c = decode(s, i);
    if (!is_white_space(c.code)) break;
    i += c.length;
  }
  return s.substr(i);
}

inline std::string_view trim(std::string_view s) {
  s = trim_start(s);
  // Scanning forward keeps the decoder simple; texts here are short lines.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const Char c = decode(s, i);
    i += c.length;
    if (!is_white_space(c.code)) end = i;
  }
  return s.substr(0, end);
}

// Position of the first white-space character, or s.size().
inline size_t find_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Char c = decode(s, i);
    if (is_white_space(c.code)) return i;
    i += c.length;
  }
  return s.size();
}

inline size_t count_chars(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += decode(s, i).length) ++n;
  return n;
}

}  // namespace qn_rando::utf8
