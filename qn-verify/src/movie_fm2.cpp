/*
 * Reads an FM2 movie text into header pairs and frames of pad bytes. parse_fm2_bytes drops a
 * leading UTF-8 byte-order mark, rejects bytes that are not UTF-8 and passes the text to
 * parse_fm2, which walks it line by line. A line whose first column is a bar goes to
 * read_input_line, which splits it at bars, reads the command byte and turns each non-empty later
 * field into one pad byte through read_pad_field; every other non-blank line becomes a header key
 * and value. The first bad line ends the parse with an Fm2Error holding its kind, line number,
 * text and counts, which reason() and message() turn into words.
 */
#include "qn_verify/movie_fm2.hpp"

#include <algorithm>
#include <optional>

#include "text.hpp"

namespace qn_verify::movie_fm2 {
namespace {

using qn_util::err;
using Parsed = qn_util::Result<Fm2Movie, Fm2Error>;

// Builds an error for one line; count holds the cell count of a field of the wrong width or the
// column of a bad glyph, and stays 0 for other kinds.
Fm2Error line_error(Fm2Error::Kind kind, uint32_t line, std::string_view text, size_t count = 0) {
  Fm2Error e;
  e.kind = kind;
  e.line = line;
  e.text = std::string(text);
  e.count = count;
  return e;
}

// The letter each glyph column holds when pressed, and the pad bit it sets (7 - column).
constexpr char kColumnLetters[8] = {'R', 'L', 'D', 'U', 'T', 'S', 'B', 'A'};

// One pad field of exactly eight glyphs; sets `error` and returns 0 on a bad glyph.
uint8_t read_pad_field(std::string_view field, uint32_t line, std::optional<Fm2Error>& error) {
  // Columns map to bits from the high end: column 0 sets 0x80 and column 7 sets 0x01, so
  // "R......A" yields 0x81. The caller has already checked that the field holds eight scalars.
  uint8_t pad = 0;
  size_t pos = 0;
  for (int column = 0; column < 8; ++column) {
    const text::Scalar glyph = text::decode(field, pos);
    pos += glyph.length;
    const char want = kColumnLetters[column];
    // A dot or a space is an unpressed button and leaves its bit clear.
    if (glyph.value == U'.' || glyph.value == U' ') continue;
    // The expected letter is accepted in either case, so "r......a" also yields 0x81.
    if (glyph.value == static_cast<char32_t>(want) || glyph.value == static_cast<char32_t>(want - 'A' + 'a')) {
      pad = static_cast<uint8_t>(pad | (0x80 >> column));
      continue;
    }
    // Any other glyph, including the letter of a different column, is an error naming the column,
    // the glyph found and the letter wanted.
    Fm2Error e = line_error(Fm2Error::Kind::BadGlyph, line, {}, static_cast<size_t>(column));
    e.glyph = glyph.value;
    e.want = want;
    error = std::move(e);
    return 0;
  }
  return pad;
}

// An input line: "|command|port0|port1|...".
qn_util::Result<Fm2Frame, Fm2Error> read_input_line(std::string_view line, uint32_t number) {
  // Splitting "|0|R.......|........|" gives "", "0", "R.......", "........" and a last empty
  // piece; the first piece is empty because the caller only sends lines that start with a bar.
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t bar = line.find('|', start);
    pieces.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  // Fewer than four pieces means no bar after the first port field: "|0|R......." gives only
  // three.
  if (pieces.size() < 4) return err(line_error(Fm2Error::Kind::MalformedLine, number, line));

  // The command is plain decimal from 0 to 255 after trimming, with an optional '+': "+3" reads as
  // 3 and "256" fails.
  const std::optional<uint64_t> command = text::parse_unsigned(text::trim(pieces[1]), 255);
  if (!command) return err(line_error(Fm2Error::Kind::BadCommand, number, pieces[1]));

  Fm2Frame frame;
  frame.line = number;
  frame.command = static_cast<uint8_t>(*command);
  for (size_t i = 2; i < pieces.size(); ++i) {
    const std::string_view field = pieces[i];
    // Empty fields, such as the one after the final bar or an unused port between two bars, add no
    // pad.
    if (field.empty()) continue;
    // Width is counted in Unicode scalars, not bytes, so a multi-byte glyph fills one cell and is
    // then reported as a BadGlyph rather than a width error.
    const size_t cells = text::count_scalars(field);
    if (cells != 8) return err(line_error(Fm2Error::Kind::PadFieldWidth, number, field, cells));
    std::optional<Fm2Error> glyph_error;
    const uint8_t pad = read_pad_field(field, number, glyph_error);
    if (glyph_error) return err(std::move(*glyph_error));
    frame.pads.push_back(pad);
  }
  // A line such as "|0||" has only empty fields; frames must hold at least one pad because
  // pad1_track reads the first.
  if (frame.pads.empty()) return err(line_error(Fm2Error::Kind::NoPadFields, number, {}));
  return frame;
}

}  // namespace

std::vector<uint8_t> Fm2Movie::pad1_track() const {
  std::vector<uint8_t> track;
  track.reserve(frames.size());
  // front() never meets an empty vector: read_input_line rejects every frame without pads.
  for (const Fm2Frame& f : frames) track.push_back(f.pads.front());
  return track;
}

std::string Fm2Error::reason() const {
  switch (kind) {
    case Kind::NotUtf8:
      return "not valid UTF-8: " + text;
    case Kind::MalformedLine:
      return "malformed input line " + text::quoted(text);
    case Kind::BadCommand:
      return "bad command byte " + text::quoted(text) + " (want decimal 0-255)";
    case Kind::PadFieldWidth:
      return "pad field " + text::quoted(text) + " has " + std::to_string(count) + " cells, want 8";
    case Kind::BadGlyph:
      return "bad glyph " + text::quoted_char(glyph) + " in column " + std::to_string(count) + " (want " +
             text::quoted_char(static_cast<char32_t>(want)) + ", '.' or space)";
    case Kind::NoPadFields:
      return "input line has no pad fields";
  }
  return {};
}

std::string Fm2Error::message() const {
  if (line == 0) return "fm2: " + reason();
  return "fm2 line " + std::to_string(line) + ": " + reason();
}

Parsed parse_fm2_bytes(qn_util::ByteView bytes) {
  // The three bytes EF BB BF are the UTF-8 byte-order mark; dropping them keeps them out of the
  // first header key.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  if (std::optional<std::string> bad = text::utf8_error(bytes))
    return err(line_error(Fm2Error::Kind::NotUtf8, 0, *bad));
  return parse_fm2({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

Parsed parse_fm2(std::string_view source) {
  Fm2Movie movie;
  text::Lines lines(source);
  std::string_view raw;
  uint32_t number = 0;
  while (lines.next(raw, number)) {
    const std::string_view line = text::trim_end(raw);
    // Blank and white-space-only lines are skipped but still counted, so later errors keep their
    // true line numbers.
    if (text::trim_start(line).empty()) continue;
    // Only a bar in the very first column makes an input line; an indented one is a header.
    if (line.front() == '|') {
      auto frame = read_input_line(line, number);
      if (!frame) return err(std::move(frame.error()));
      // max_pads records the widest frame, since lines may carry different numbers of port fields.
      movie.max_pads = std::max(movie.max_pads, frame->pads.size());
      movie.frames.push_back(std::move(*frame));
      continue;
    }
    const std::string_view header = text::trim_start(line);
    // The key runs to the first white space and the value is the rest with leading space removed:
    // "romFilename my game" gives "romFilename" and "my game"; a line without white space gets an
    // empty value.
    const size_t gap = text::find_white_space(header);
    if (gap == std::string_view::npos) {
      movie.header.emplace_back(std::string(header), std::string());
    } else {
      movie.header.emplace_back(std::string(header.substr(0, gap)), std::string(text::trim_start(header.substr(gap))));
    }
  }
  return movie;
}

}  // namespace qn_verify::movie_fm2
