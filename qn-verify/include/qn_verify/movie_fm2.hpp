#pragma once
// Reader for fm2 text movies: header lines, then one input line per frame with a command
// field and one field of eight button glyphs per controller port.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_verify::movie_fm2 {

// One input line. Pad bytes: bit 7 Right, 6 Left, 5 Down, 4 Up, 3 Start, 2 Select, 1 B, 0 A.
struct Fm2Frame {
  std::vector<uint8_t> pads;  // one per non-empty pad field, in field order; never empty
  uint32_t line = 0;          // 1-based line number in the text
  uint8_t command = 0;        // kept as recorded; resets and other commands are not replayed

  friend bool operator==(const Fm2Frame&, const Fm2Frame&) = default;
};

struct Fm2Movie {
  std::vector<std::pair<std::string, std::string>> header;  // file order, duplicates kept
  std::vector<Fm2Frame> frames;
  size_t max_pads = 0;  // most pad bytes on any one input line

  // Player 1's pad byte of every frame, in order.
  std::vector<uint8_t> pad1_track() const;
};

struct Fm2Error {
  enum class Kind : uint8_t { NotUtf8, MalformedLine, BadCommand, PadFieldWidth, BadGlyph, NoPadFields };

  Kind kind = Kind::MalformedLine;
  uint32_t line = 0;  // 0 when the failure concerns the whole file
  std::string text;   // NotUtf8: the description; otherwise the offending piece of the line
  size_t count = 0;   // PadFieldWidth: characters; BadGlyph: column
  char32_t glyph = 0;  // BadGlyph: the glyph found
  char want = 0;       // BadGlyph: the letter the column expects

  // The failure itself, e.g. "bad command byte \"x\" (want decimal 0-255)".
  std::string reason() const;
  // "fm2 line {}: {}", or "fm2: {}" when the failure concerns the whole file.
  std::string message() const;
};

// The whole file: drops a UTF-8 byte-order mark, requires UTF-8, then parses.
qn_util::Result<Fm2Movie, Fm2Error> parse_fm2_bytes(qn_util::ByteView bytes);
qn_util::Result<Fm2Movie, Fm2Error> parse_fm2(std::string_view text);

}  // namespace qn_verify::movie_fm2
