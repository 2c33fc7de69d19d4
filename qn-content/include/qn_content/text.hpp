#pragma once
// Plain text to the game's dialog glyph bytes. The same core runs at compile time, where it
// turns the built-in messages into constant bytes (a character without a glyph stops the
// build), and at run time for the scripted talkers' texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_content::text {

inline constexpr uint8_t GLYPH_LINE_BREAK = 0xFD;
inline constexpr uint8_t GLYPH_TILDE = 0xFE;
inline constexpr uint8_t GLYPH_END = 0xFF;

// The glyph of one character outside escapes: digits, letters of either case, space and
// ! * , - . / ?; a line feed or "$" breaks the line.
constexpr std::optional<uint8_t> glyph(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xD0 + (c - '0'));
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(0xDA + (c - 'A'));
  switch (c) {
    case ' ': return 0xF4;
    case '!': return 0x36;
    case '*': return 0x32;
    case ',': return 0x9C;
    case '-': return 0xF6;
    case '.': return 0xCF;
    case '/': return 0xCE;
    case '?': return 0x34;
    case '\n':
    case '$': return GLYPH_LINE_BREAK;
    case '~': return GLYPH_TILDE;
    default: return std::nullopt;
  }
}

constexpr std::optional<uint8_t> hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// Where an encoding stopped.
struct Fault {
  enum class Kind : uint8_t { None, EscapeShape, EscapeDigits, NoGlyph };
  Kind kind = Kind::None;
  size_t at = 0;      // EscapeDigits: first byte of the two characters; NoGlyph: the character
  size_t length = 0;  // bytes of those two characters, or of the character
  char32_t character = 0;
};

// One character of the text: its value and its length in bytes.
struct Char {
  char32_t value;
  size_t length;
};

// The encoder itself. `decode(text, pos)` reads the character at pos; `emit(byte)` takes
// each glyph byte. Stops at the first fault.
template <class Decode, class Emit>
constexpr Fault encode_with(std::string_view text, Decode decode, Emit emit) {
  for (size_t i = 0; i < text.size();) {
    const Char c = decode(text, i);
    const size_t at = i;
    i += c.length;
    if (c.value == '{') {
      // Exactly two characters, then the closing brace.
      Char digits[2] = {{0, 0}, {0, 0}};
      for (Char& d : digits) {
        if (i >= text.size()) return {Fault::Kind::EscapeShape};
        d = decode(text, i);
        i += d.length;
      }
      if (i >= text.size() || text[i] != '}') return {Fault::Kind::EscapeShape};
      const size_t length = digits[0].length + digits[1].length;
      const std::optional<uint8_t> high = digits[0].value == '+' ? std::optional<uint8_t>(0) : hex_digit(digits[0].value);
      const std::optional<uint8_t> low = hex_digit(digits[1].value);
      if (!high || !low) return {Fault::Kind::EscapeDigits, i - length, length};
      ++i;
      emit(static_cast<uint8_t>(*high << 4 | *low));
      continue;
    }
    const std::optional<uint8_t> g = glyph(c.value);
    if (!g) return {Fault::Kind::NoGlyph, at, c.length, c.value};
    emit(*g);
  }
  return {};
}

struct TextError {
  std::string text;
  std::string message() const { return text; }
  friend bool operator==(const TextError&, const TextError&) = default;
};

// The glyph bytes of `text` (UTF-8), without a terminator.
qn_util::Result<qn_util::Bytes, TextError> encode(std::string_view text);
// The same followed by the terminator GLYPH_END.
qn_util::Result<qn_util::Bytes, TextError> encode_message(std::string_view text);

// A message encoded at compile time: glyphs and terminator.
template <size_t N>
struct Message {
  std::array<uint8_t, N> bytes{};
  size_t size = 0;
  constexpr qn_util::ByteView view() const { return {bytes.data(), size}; }
};

namespace detail {
// Compile-time reading: ASCII as itself, every other byte a one-byte character without a
// glyph, so anything beyond ASCII is refused.
constexpr Char ascii_char(std::string_view s, size_t pos) { return {static_cast<unsigned char>(s[pos]), 1}; }
[[noreturn]] void no_glyph_in_message();  // never defined: reaching it at compile time stops the build
}  // namespace detail

// The text as a terminated message, at compile time.
template <size_t N = 64>
consteval Message<N> message(std::string_view text) {
  Message<N> m;
  const Fault f = encode_with(text, detail::ascii_char, [&](uint8_t b) {
    if (m.size == N) detail::no_glyph_in_message();
    m.bytes[m.size++] = b;
  });
  if (f.kind != Fault::Kind::None || m.size == N) detail::no_glyph_in_message();
  m.bytes[m.size++] = GLYPH_END;
  return m;
}

// True when the text encodes; for compile-time checks of texts kept as text.
consteval bool encodes(std::string_view text) {
  return encode_with(text, detail::ascii_char, [](uint8_t) {}).kind == Fault::Kind::None;
}

}  // namespace qn_content::text
