/*
 * Turns dialog text into font bytes. encode decodes the text as UTF-8, lets encode_with write one
 * byte at a time, and maps its first fault to a message. encode_message adds GLYPH_END only when
 * encoding succeeded.
 */
#include "qn_content/text.hpp"

#include "qn_util/text.hpp"

namespace qn_content::text {

qn_util::Result<qn_util::Bytes, TextError> encode(std::string_view text) {
  qn_util::Bytes out;
  const auto decode = [](std::string_view s, size_t pos) {
    const qn_util::text::Scalar c = qn_util::text::decode(s, pos);
    // A bad byte is its own one-byte character, and it has no glyph.
    return Char{c.valid() ? c.value : char32_t{0xFFFD}, c.length};
  };
  const Fault f = encode_with(text, decode, [&](uint8_t b) { out.push_back(b); });
  switch (f.kind) {
    case Fault::Kind::None: return out;
    case Fault::Kind::EscapeShape: return qn_util::err(TextError{"bad escape in " + qn_util::text::quoted(text)});
    case Fault::Kind::EscapeDigits:
      return qn_util::err(TextError{"bad escape {" + std::string(text.substr(f.at, f.length)) + "}"});
    case Fault::Kind::NoGlyph:
      return qn_util::err(
          TextError{"character " + qn_util::text::quoted_char(f.character) + " has no glyph in the dialog font"});
  }
  // Reached only if f.kind holds a value outside the named kinds.
  return out;
}

qn_util::Result<qn_util::Bytes, TextError> encode_message(std::string_view text) {
  auto bytes = encode(text);
  if (bytes) bytes->push_back(GLYPH_END);
  return bytes;
}

}  // namespace qn_content::text
