/*
 * Decodes, checks, repairs and encodes UTF-8, and on that builds trimming, searching, counting,
 * case-blind comparison and quoting for display. step_at reads one sequence. decode_slow,
 * first_utf8_fault and utf8_lossy each turn its Step into their own answer. trim_end walks
 * backwards through decode_before, while the other walkers go forwards through decode. quoted,
 * escape_controls and quoted_char share append_escaped, each naming its own quote character.
 */
#include "qn_util/text.hpp"

#include <vector>

namespace qn_util::text {
namespace {

// One step of UTF-8 at `pos`: a well-formed sequence gives its length and value; a bad one
// gives the length of its longest prefix that could begin a well-formed sequence (1 to 3), or
// 0 when the input ends inside a sequence well-formed so far.
struct Step {
  bool valid;
  size_t length;
  char32_t value;
};

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Needs pos < b.size(). For example, C3 A9 has width 2 and a second byte within 80..BF, so the
// value is (0x03 << 6) | 0x29 = 0xE9.
Step step_at(ByteView b, size_t pos) {
  const uint8_t first = b[pos];
  if (first < 0x80) return {true, 1, first};
  size_t width = 0;
  if (first >= 0xC2 && first <= 0xDF) width = 2;
  else if (first >= 0xE0 && first <= 0xEF) width = 3;
  else if (first >= 0xF0 && first <= 0xF4) width = 4;
  // Continuation bytes, the overlong leads C0 and C1, and F5..FF start nothing and fail alone.
  if (width == 0) return {false, 1, 0};

  const size_t left = b.size() - pos;
  // Each read checks the remaining length first, so a sequence cut off by the end reports length 0
  // instead of reading past it.
  if (left < 2) return {false, 0, 0};
  const uint8_t second = b[pos + 1];
  // The second byte's range depends on the first: this excludes overlong forms,
  // surrogates and values above U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (first == 0xE0) lo = 0xA0;
  else if (first == 0xED) hi = 0x9F;
  else if (first == 0xF0) lo = 0x90;
  else if (first == 0xF4) hi = 0x8F;
  // A bad second byte fails with length 1, and a bad third or fourth byte fails with 2 or 3. The
  // well-formed prefix so counts as one bad unit, and the next step starts at the offending byte.
  if (second < lo || second > hi) return {false, 1, 0};
  if (width == 2) return {true, 2, static_cast<char32_t>((first & 0x1F) << 6 | (second & 0x3F))};

  if (left < 3) return {false, 0, 0};
  const uint8_t third = b[pos + 2];
  if (!is_continuation(third)) return {false, 2, 0};
  if (width == 3)
    return {true, 3, static_cast<char32_t>((first & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F))};

  if (left < 4) return {false, 0, 0};
  const uint8_t fourth = b[pos + 3];
  if (!is_continuation(fourth)) return {false, 3, 0};
  return {true, 4,
          static_cast<char32_t>((first & 0x07) << 18 | (second & 0x3F) << 12 | (third & 0x3F) << 6 | (fourth & 0x3F))};
}

}  // namespace

// Every failure, a truncated tail included, gives REPLACEMENT with length 1, so a caller stepping
// by length visits each byte.
Scalar decode_slow(std::string_view s, size_t pos) {
  const Step st = step_at(as_bytes(s), pos);
  if (!st.valid) return {REPLACEMENT, 1};
  return {st.value, st.length};
}

// Backs up over at most three continuation bytes, decodes forward, and keeps the result only if it
// ends exactly at end; otherwise the last byte alone counts as REPLACEMENT. For C3 A9 with end 2,
// start goes to 1, then 0, and length 2 ends at 2.
Scalar decode_before(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<uint8_t>(s[start]))) --start;
  const Scalar sc = decode(s, start);
  if (start + sc.length == end) return sc;
  return {REPLACEMENT, 1};
}

// For example, 0xE9 takes the two-byte branch: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// For example, 61 E2 82 gives {1, 2, true}, with the cut-off sequence running to the end, while E2
// 28 A1 gives {0, 1, false}.
std::optional<Utf8Fault> first_utf8_fault(ByteView bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    // ASCII runs dominate every text this reads.
    if (bytes[pos] < 0x80) {
      ++pos;
      continue;
    }
    const Step s = step_at(bytes, pos);
    if (s.valid) {
      pos += s.length;
      continue;
    }
    if (s.length == 0) return Utf8Fault{pos, bytes.size() - pos, true};
    return Utf8Fault{pos, s.length, false};
  }
  return std::nullopt;
}

// Each bad prefix that step_at reports becomes one REPLACEMENT, so E2 82 28 gives one replacement,
// then '('.
std::string utf8_lossy(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    const Step s = step_at(bytes, pos);
    if (s.valid) {
      out.append(reinterpret_cast<const char*>(bytes.data() + pos), s.length);
      pos += s.length;
    } else {
      append_utf8(out, REPLACEMENT);
      // Length 0 means the rest is one cut-off sequence, so it becomes a single replacement and
      // the loop ends instead of stalling.
      pos = s.length == 0 ? bytes.size() : pos + s.length;
    }
  }
  return out;
}

// Tab through carriage return, space, NEL, no-break space, and the listed non-ASCII spaces and
// line and paragraph separators.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    const Scalar sc = decode(s, pos);
    if (!is_white_space(sc.value)) break;
    pos += sc.length;
  }
  return s.substr(pos);
}

// For example, 61 E3 80 80 (a, then U+3000): decode_before finds start 1 and length 3, which is a
// space, so end falls from 4 to 1.
std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    const Scalar sc = decode_before(s, end);
    if (!is_white_space(sc.value)) break;
    end -= sc.length;
  }
  return s.substr(0, end);
}

size_t find_white_space(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    const Scalar sc = decode(s, pos);
    if (is_white_space(sc.value)) return pos;
    pos += sc.length;
  }
  return std::string_view::npos;
}

// A byte that fails to decode counts as whatever decode reports for it.
size_t count_scalars(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); pos += decode(s, pos).length) ++n;
  return n;
}

// Works byte by byte, so the result keeps the input's length.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && eq_ignore_ascii_case(s.substr(0, prefix.size()), prefix);
}

// The size check keeps s.size() - suffix.size() from wrapping around, which would make substr
// throw.
bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && eq_ignore_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

namespace {

// What would act on the line rather than show: the C0 and C1 controls and DEL; the format
// characters of bidirectional text (the Arabic letter mark, the left-to-right and
// right-to-left marks, embeddings and overrides, isolates), which can make a name read
// backwards or move the text after it; the line and paragraph separators, which end a line;
// the deprecated format controls beside the isolates and the interlinear annotation
// characters, which change or hide what follows.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB);
}

void append_escaped(std::string& out, char32_t c, char quote) {
  switch (c) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out.push_back('\\');
    out.push_back(quote);
  } else if (is_control(c)) {
    out += "\\u{" + hex_lower(c, 1) + "}";
  } else {
    append_utf8(out, c);
  }
}

}  // namespace

// The text's own backslashes and double quotes are escaped too, so none can end the quoted span.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t pos = 0; pos < s.size();) {
    const Scalar sc = decode(s, pos);
    append_escaped(out, sc.value, '"');
    pos += sc.length;
  }
  out.push_back('"');
  return out;
}

// Unlike quoted, backslashes and quotes pass through unchanged.
std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const Scalar sc = decode(s, pos);
    if (is_control(sc.value)) append_escaped(out, sc.value, '\0');
    else append_utf8(out, sc.value);
    pos += sc.length;
  }
  return out;
}

std::string quoted_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, c, '\'');
  out.push_back('\'');
  return out;
}

// For example, {a, b} gives ["a", "b"], and no items give [].
std::string quoted_list(std::span<const std::string> items) {
  std::vector<std::string> shown;
  shown.reserve(items.size());
  for (const std::string& item : items) shown.push_back(quoted(item));
  return "[" + join(shown, ", ") + "]";
}

std::string join(std::span<const std::string> parts, std::string_view sep) { return join(parts, sep, sep); }

// last goes only before the final part: {a, b, c} with ", " and " and " gives "a, b and c". One
// part gives "a", and none give an empty string.
std::string join(std::span<const std::string> parts, std::string_view sep, std::string_view last) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += i + 1 == parts.size() ? last : sep;
    out += parts[i];
  }
  return out;
}

}  // namespace qn_util::text
