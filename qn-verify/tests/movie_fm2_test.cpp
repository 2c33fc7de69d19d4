/*
 * Tests the FM2 movie parser through its text entry point and through its byte entry point, which
 * also checks UTF-8 and drops a leading byte-order mark. Each input line becomes a frame holding
 * its command byte, one bit-packed byte per non-empty pad field and its own line number. Other
 * non-blank lines become key/value header pairs. The exact error messages, which name the line and
 * the cause, are pinned here.
 */
#include <gtest/gtest.h>

#include "qn_verify/movie_fm2.hpp"

namespace qn_verify::movie_fm2 {
namespace {

using Pads = std::vector<uint8_t>;

// Fails the current test on a parse error but still returns a default movie, so table loops keep
// running.
Fm2Movie parse_ok(std::string_view text) {
  auto r = parse_fm2(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? *r : Fm2Movie{};
}

// Goes through the byte entry point so UTF-8 checks apply; "(parsed)" turns an unexpected success
// into a message mismatch.
std::string parse_error(std::string_view text) {
  auto r = parse_fm2_bytes(qn_util::as_bytes(text));
  return r.ok() ? "(parsed)" : r.error().message();
}

// Each cell maps to one bit, highest first, in the order R L D U T S B A, so "...U...A" gives 0x10
// | 0x01 = 0x11. Case does not matter, and the command may carry a plus sign and surrounding
// spaces.
TEST(Fm2, InputLinesGiveCommandAndPadBytes) {
  struct Case {
    std::string_view line;
    uint8_t command;
    Pads pads;
  };
  const Case cases[] = {
      {"|0|........|||", 0, {0x00}},
      {"|0|RLDUTSBA|||", 0, {0xFF}},
      {"|0|rldutsba|||", 0, {0xFF}},
      {"|0|...U...A|", 0, {0x11}},  // four pieces are enough
      {"|0|R.......|........||", 0, {0x80, 0x00}},
      {"|0||.......A||", 0, {0x01}},  // an empty port field does not count
      {"|0|        |||", 0, {0x00}},  // spaces are released buttons, not an empty field
      {"|+5|........|||", 5, {0x00}},
      {"| 255 |.L.....A|", 255, {0x41}},
      {"|0|R.......|.L......|..D.....|", 0, {0x80, 0x40, 0x20}},
  };
  for (const Case& c : cases) {
    const Fm2Movie m = parse_ok(c.line);
    ASSERT_EQ(m.frames.size(), 1u) << c.line;
    EXPECT_EQ(m.frames[0].command, c.command) << c.line;
    EXPECT_EQ(m.frames[0].pads, c.pads) << c.line;
    // With one frame, max_pads is its pad count, and pad1_track takes only the first pad byte of
    // each frame.
    EXPECT_EQ(m.max_pads, c.pads.size()) << c.line;
    EXPECT_EQ(m.pad1_track(), Pads{c.pads[0]}) << c.line;
  }
}

// Each cell column accepts one letter, and the message names it, so column 6 wants 'B'. Control
// characters and quotes are shown escaped, and a multi-byte character is quoted whole. A line
// needs its closing bar, a command of one or more decimal digits up to 255, and a non-empty pad
// field of exactly eight cells.
TEST(Fm2, MalformedInputLinesNameLineAndCause) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"|0|........", R"(fm2 line 1: malformed input line "|0|........")"},
      {"|256|........|", R"(fm2 line 1: bad command byte "256" (want decimal 0-255))"},
      {"|-1|........|", R"(fm2 line 1: bad command byte "-1" (want decimal 0-255))"},
      {"||........|", R"(fm2 line 1: bad command byte "" (want decimal 0-255))"},
      {"| |........|", R"(fm2 line 1: bad command byte " " (want decimal 0-255))"},
      {"|+|........|", R"(fm2 line 1: bad command byte "+" (want decimal 0-255))"},
      {"|0|.......|", R"(fm2 line 1: pad field "......." has 7 cells, want 8)"},
      {"|0|.........|", R"(fm2 line 1: pad field "........." has 9 cells, want 8)"},
      {"|0|........|.......|", R"(fm2 line 1: pad field "......." has 7 cells, want 8)"},
      {"|0|L.......|||", R"(fm2 line 1: bad glyph 'L' in column 0 (want 'R', '.' or space))"},
      {"|0|RLDUTSAB|", R"(fm2 line 1: bad glyph 'A' in column 6 (want 'B', '.' or space))"},
      {"|0|R\t......|", R"(fm2 line 1: bad glyph '\t' in column 1 (want 'L', '.' or space))"},
      {"|0|\xC3\xA9.......|", "fm2 line 1: bad glyph '\xC3\xA9' in column 0 (want 'R', '.' or space)"},
      {"|0|'.......|", R"(fm2 line 1: bad glyph '\'' in column 0 (want 'R', '.' or space))"},
      {"|0|||", "fm2 line 1: input line has no pad fields"},
      // Line numbers count header and blank lines; the first failure ends the parse.
      {"version 3\n\n|0|........|\n|0|.x......|\n|9999|", R"(fm2 line 4: bad glyph 'x' in column 1 (want 'L', '.' or space))"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// A header splits at the first run of white space into key and value. The value loses trailing
// white space but keeps inner gaps. Duplicates stay in file order, a bare key gets an empty value,
// and a white-space-only line counts as blank. An indented frame line is read as a header.
TEST(Fm2, HeaderLinesAndFileShape) {
  const std::string_view text =
      "version 3\n"
      "emuVersion   22020\n"
      "comment a remark  with  gaps  \n"
      "\n"
      "port0 1\n"
      "port0 1\n"
      "  |0|R.......|||\n"  // indented: a header line, not a frame
      "romChecksum\n"
      "author\xE3\x80\x80" "A. N. Other\xC2\xA0\n"  // ideographic and no-break spaces are white space
      "\t \n"
      "|0|R.......|........||\n"
      "|1|.......A|||\n";
  const Fm2Movie m = parse_ok(text);
  const std::vector<std::pair<std::string, std::string>> header = {
      {"version", "3"}, {"emuVersion", "22020"}, {"comment", "a remark  with  gaps"}, {"port0", "1"},
      {"port0", "1"},   {"|0|R.......|||", ""},   {"romChecksum", ""}, {"author", "A. N. Other"}};
  EXPECT_EQ(m.header, header);
  ASSERT_EQ(m.frames.size(), 2u);
  EXPECT_EQ(m.frames[0], (Fm2Frame{{0x80, 0x00}, 11, 0}));
  EXPECT_EQ(m.frames[1], (Fm2Frame{{0x01}, 12, 1}));
  // max_pads is the widest frame, 2 from the first frame even though the second has one pad.
  EXPECT_EQ(m.max_pads, 2u);
  EXPECT_EQ(m.pad1_track(), (Pads{0x80, 0x01}));

  // The same file with a byte-order mark and CR/LF line ends reads the same.
  std::string crlf = "\xEF\xBB\xBF";
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  auto same = parse_fm2_bytes(qn_util::as_bytes(crlf));
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_EQ(same->header, m.header);
  EXPECT_EQ(same->frames, m.frames);

  // Input with no frames is not an error: the track is empty and max_pads is 0.
  const Fm2Movie headers_only = parse_ok("version 3\nport0 1\n");
  EXPECT_TRUE(headers_only.frames.empty());
  EXPECT_TRUE(headers_only.pad1_track().empty());
  EXPECT_EQ(headers_only.max_pads, 0u);
  EXPECT_TRUE(parse_ok("").header.empty());
}

// Values keep their inner spaces, and every command byte is stored as read. "r.d.t.b." packs to
// 0x80 | 0x20 | 0x08 | 0x02 = 0xAA.
TEST(Fm2, FourPlayerMovieWithCommands) {
  const std::string_view text =
      "version 3\r\n"
      "emuVersion 20604\r\n"
      "rerecordCount 118\r\n"
      "palFlag 0\r\n"
      "romFilename Quenari II - The Adventure (USA)\r\n"
      "romChecksum base64:AAAAAAAAAAAAAAAAAAAAAA==\r\n"
      "guid 01234567-89AB-CDEF-0123-456789ABCDEF\r\n"
      "fourscore 1\r\n"
      "microphone 0\r\n"
      "port0 1\r\n"
      "port1 1\r\n"
      "port2 0\r\n"
      "comment author tester\r\n"
      "subtitle 12 Here we go\r\n"
      "|2|........|........|........|........|\r\n"   // power-on command
      "|0|...U.S.A|R.......|........|.......A|\r\n"
      "|1|.L..T...|........|..D.....|........|\r\n"   // soft reset, kept but not acted upon
      "|0|rldutsba|RLDUTSBA|r.d.t.b.|.l.u.s.a|\r\n";
  const Fm2Movie m = parse_ok(text);
  ASSERT_EQ(m.header.size(), 14u);
  EXPECT_EQ(m.header[4], (std::pair<std::string, std::string>{"romFilename", "Quenari II - The Adventure (USA)"}));
  EXPECT_EQ(m.header[13], (std::pair<std::string, std::string>{"subtitle", "12 Here we go"}));
  const std::vector<Fm2Frame> frames = {
      {{0x00, 0x00, 0x00, 0x00}, 15, 2},
      {{0x15, 0x80, 0x00, 0x01}, 16, 0},
      {{0x48, 0x00, 0x20, 0x00}, 17, 1},
      {{0xFF, 0xFF, 0xAA, 0x55}, 18, 0},
  };
  EXPECT_EQ(m.frames, frames);
  EXPECT_EQ(m.max_pads, 4u);
  EXPECT_EQ(m.pad1_track(), (Pads{0x00, 0x15, 0x48, 0xFF}));
}

// The byte count in each message is how many bytes began the bad sequence, and a sequence cut off
// by the end of input is reported as incomplete. Only one leading byte-order mark is dropped, so
// in the last case the second one is ordinary text and the stray byte sits at index 3.
TEST(Fm2, BytesMustBeUtf8) {
  struct Case {
    std::string_view bytes;
    std::string_view message;
  };
  const Case cases[] = {
      {"version 3\n\xFF", "fm2: not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 10"},
      {"ab\xE0\x80", "fm2: not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2"},  // overlong
      {"ab\xED\xA0\x80", "fm2: not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2"},  // surrogate
      {"ab\xE2\x82x", "fm2: not valid UTF-8: invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xF0\x9F\x98x", "fm2: not valid UTF-8: invalid utf-8 sequence of 3 bytes from index 0"},
      {"ab\xE2\x82", "fm2: not valid UTF-8: incomplete utf-8 byte sequence from index 2"},
      // Indices count from after a byte-order mark.
      {"\xEF\xBB\xBFx\xC0", "fm2: not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF\xF4", "fm2: not valid UTF-8: incomplete utf-8 byte sequence from index 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.bytes), c.message);
}

}  // namespace
}  // namespace qn_verify::movie_fm2
