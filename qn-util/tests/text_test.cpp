/*
 * Tests for the UTF-8 and display helpers of qn_util::text. One table checks that forward
 * decoding, fault finding, validation, lossy conversion and scalar counting agree on the same
 * bytes. Further tests cover encode/decode round trips at every width, white-space search and
 * trimming by whole scalars, ASCII-only case folding, and the quoted, escaped and joined forms
 * used for messages.
 */
#include "qn_util/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn_util::text {
namespace {

// Each input: its scalars as decode walks it, and the first fault validation reports.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Scalar> scalars;
  // The first fault validation reports; nullopt means the bytes are valid UTF-8. In the table the
  // flag is true only for the case that ends inside a sequence.
  std::optional<Utf8Fault> fault;
  // Lossy output can be shorter than the scalar walk: a cut-off prefix such as "\xE2\x82" decodes
  // as two bad scalars but becomes one U+FFFD.
  std::string lossy;
};

TEST(Text, DecodeValidateAndLossyShareOneRule) {
  const std::string fffd = "\xEF\xBF\xBD";
  // What decode yields for a byte that cannot start or continue a valid sequence. Its length 1
  // makes the walk step past one byte, so "\xC0\xAF" gives two of these.
  const Scalar bad{REPLACEMENT, 1};
  const DecodeCase cases[] = {
      {"empty", "", {}, std::nullopt, ""},
      {"ascii", "a\x7F", {{'a', 1}, {0x7F, 1}}, std::nullopt, "a\x7F"},
      {"every width", "\xC2\x85\xE2\x80\xA8\xF0\x9F\x98\x80", {{0x85, 2}, {0x2028, 3}, {0x1F600, 4}}, std::nullopt,
       "\xC2\x85\xE2\x80\xA8\xF0\x9F\x98\x80"},
      {"a real U+FFFD", fffd, {{REPLACEMENT, 3}}, std::nullopt, fffd},
      {"lone continuation", "a\x80z", {{'a', 1}, bad, {'z', 1}}, Utf8Fault{1, 1, false}, "a" + fffd + "z"},
      {"overlong two bytes", "\xC0\xAF", {bad, bad}, Utf8Fault{0, 1, false}, fffd + fffd},
      {"overlong three bytes", "\xE0\x80\xAF", {bad, bad, bad}, Utf8Fault{0, 1, false}, fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", {bad, bad, bad}, Utf8Fault{0, 1, false}, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}, Utf8Fault{0, 1, false},
       fffd + fffd + fffd + fffd},
      {"lead F5", "\xF5\x80\x80\x80", {bad, bad, bad, bad}, Utf8Fault{0, 1, false}, fffd + fffd + fffd + fffd},
      {"lead F6", "\xF6\x90\x80\x80", {bad, bad, bad, bad}, Utf8Fault{0, 1, false}, fffd + fffd + fffd + fffd},
      {"lead F7", "\xF7\xBF\xBF\xBF", {bad, bad, bad, bad}, Utf8Fault{0, 1, false}, fffd + fffd + fffd + fffd},
      {"lead beyond F4", "\xF8\x88", {bad, bad}, Utf8Fault{0, 1, false}, fffd + fffd},
      {"third byte missing mid-text", "\xE2\x82z", {bad, bad, {'z', 1}}, Utf8Fault{0, 2, false}, fffd + "z"},
      {"fourth byte missing mid-text", "\xF0\x9F\x98z", {bad, bad, bad, {'z', 1}}, Utf8Fault{0, 3, false},
       fffd + "z"},
      {"ends inside a sequence", "ok\xE2\x82", {{'o', 1}, {'k', 1}, bad, bad}, Utf8Fault{2, 2, true}, "ok" + fffd},
  };
  for (const DecodeCase& c : cases) {
    std::vector<Scalar> got;
    // Steps by each decoded length, which must be at least 1 or the loop never ends. For "a\x80z",
    // i goes 0, 1, 2, one byte per scalar.
    for (size_t i = 0; i < c.bytes.size(); i += got.back().length) got.push_back(decode(c.bytes, i));
    ASSERT_EQ(got.size(), c.scalars.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].value, c.scalars[k].value) << c.name << " scalar " << k;
      EXPECT_EQ(got[k].length, c.scalars[k].length) << c.name << " scalar " << k;
    }
    EXPECT_EQ(first_utf8_fault(as_bytes(c.bytes)), c.fault) << c.name;
    EXPECT_EQ(is_utf8(c.bytes), !c.fault) << c.name;
    EXPECT_EQ(utf8_lossy(as_bytes(c.bytes)), c.lossy) << c.name;
    // Counts the same walk, so each bad byte counts once: "\xF5\x80\x80\x80" has 4 scalars.
    EXPECT_EQ(count_scalars(c.bytes), c.scalars.size()) << c.name;
  }
  // Both scalars carry REPLACEMENT, but only the one decoded from a real U+FFFD is valid.
  EXPECT_FALSE(decode("\x80", 0).valid());
  EXPECT_TRUE(decode(fffd, 0).valid());
}

TEST(Text, EncodeRoundTripsEveryWidth) {
  // Values on each side of the 1-to-2, 2-to-3 and 3-to-4 byte boundaries, plus U+10FFFF, the
  // highest scalar.
  for (const char32_t c : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                           char32_t{0xFFFD}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    const std::string s = encode(c);
    const Scalar back = decode(s, 0);
    EXPECT_EQ(back.value, c);
    EXPECT_EQ(back.length, s.size());
    // Decoding backwards from the end must reach the same scalar that forward decoding started
    // with.
    EXPECT_EQ(decode_before(s, s.size()).value, c);
  }
}

TEST(Text, WhiteSpaceAndTrim) {
  struct Case {
    std::string in, trimmed;
    // Byte offset of the first white-space scalar, or npos when there is none.
    size_t first_space;
  };
  const Case cases[] = {
      {"", "", std::string_view::npos},
      {"abc", "abc", std::string_view::npos},
      {" \t\r\n\v\fx y\t", "x y", 0},
      // NEL, no-break space, line separator and ideographic space are white space...
      {"\xC2\x85\xC2\xA0word\xE2\x80\xA8\xE3\x80\x80", "word", 0},
      {"a\xE3\x80\x80" "b", "a\xE3\x80\x80" "b", 1},
      // ...but their second bytes alone are bad bytes, not white space.
      {"\x85word\xA0", "\x85word\xA0", std::string_view::npos},
      // A bad sequence whose tail looks like white space keeps it.
      {"x\x80\xC2\xA0", "x\x80", 2},
      {"x\x80\x80\x80\x80 ", "x\x80\x80\x80\x80", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in), c.trimmed) << c.in;
    // In "x\x80\x80\x80\x80 " the four bad bytes are skipped one at a time, so the space is found
    // at offset 5.
    EXPECT_EQ(find_white_space(c.in), c.first_space) << c.in;
  }
  // trim_start strips only leading white space and trim_end only trailing, so each leaves the
  // other end's space in place.
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a "), "  a");
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0x200B));  // zero-width space is not white space
}

// Only A-Z and a-z change; the two-byte É and é stay as they are, so they never compare equal
// ignoring case.
TEST(Text, AsciiCaseLeavesEverythingElseAlone) {
  EXPECT_EQ(ascii_lower("Quenari II \xC3\x89"), "quenari ii \xC3\x89");
  EXPECT_EQ(ascii_upper("lda #$0f \xC3\xA9"), "LDA #$0F \xC3\xA9");
  EXPECT_TRUE(eq_ignore_ascii_case("LogKey", "logkey"));
  EXPECT_FALSE(eq_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(eq_ignore_ascii_case("ab", "abc"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("LogKey:#P1", "logkey:"));
  EXPECT_FALSE(starts_with_ignore_ascii_case("Log", "logkey"));
  EXPECT_TRUE(ends_with_ignore_ascii_case("main.S", ".s"));
  EXPECT_FALSE(ends_with_ignore_ascii_case("s", ".s"));
}

}  // namespace
}  // namespace qn_util::text

// Sits outside both namespaces, so every call is fully qualified.
TEST(Text, QuotedForm) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"South", R"("South")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string_view("\0\t\n\r", 4), R"("\0\t\n\r")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xc2\x85 é'", "\"\\u{85} é'\""},
      {"\xff", "\"\xef\xbf\xbd\""},
      // Bidirectional format characters and line separators, each range at both ends; their
      // neighbours (the Arabic semicolon, the zero-width joiner of an emoji, a hyphenation
      // point, a narrow no-break space, superscript zero, the object replacement character,
      // and the unassigned U+2065 and U+FFF8) are text.
      {"\u061C\u200E\u200F\u2028\u202E\u2066\u206F\uFFF9\uFFFB",
       R"("\u{61c}\u{200e}\u{200f}\u{2028}\u{202e}\u{2066}\u{206f}\u{fff9}\u{fffb}")"},
      {"\u061B\u200D\u2027\u202F\u2065\u2070\uFFF8\uFFFC", "\"\u061B\u200D\u2027\u202F\u2065\u2070\uFFF8\uFFFC\""},
  };
  for (const Case& c : cases) EXPECT_EQ(qn_util::text::quoted(c.in), c.want) << c.in;
  EXPECT_EQ(qn_util::text::quoted_char(U'\''), R"('\'')");
  EXPECT_EQ(qn_util::text::quoted_char(U'"'), R"('"')");
  const std::vector<std::string> args{"--rom", "a \"b\".nes"};
  EXPECT_EQ(qn_util::text::quoted_list(args), R"(["--rom", "a \"b\".nes"])");
  EXPECT_EQ(qn_util::text::quoted_list({}), "[]");
  const std::vector<std::string> parts{"gl", "", "vulkan"};
  // Empty parts are kept, so the separator appears on both sides of the empty one.
  EXPECT_EQ(qn_util::text::join(parts, ", then "), "gl, then , then vulkan");
  EXPECT_EQ(qn_util::text::join(std::span(parts).first(1), "; "), "gl");
  EXPECT_EQ(qn_util::text::join({}, "; "), "");
  // The last separator goes only between the final two parts: "gl" + ", " + "" + " and " +
  // "vulkan". With two parts only it is used, and with one part none is.
  EXPECT_EQ(qn_util::text::join(parts, ", ", " and "), "gl,  and vulkan");
  EXPECT_EQ(qn_util::text::join(std::span(parts).first(2), ", ", " and "), "gl and ");
  EXPECT_EQ(qn_util::text::join(std::span(parts).first(1), ", ", " and "), "gl");

  // Unquoted: only what would act on a terminal is escaped.
  const Case unquoted[] = {
      {"packs/my pack é", "packs/my pack é"},
      {"a\"b\\c", "a\"b\\c"},
      {std::string_view("\0\t\n\r", 4), R"(\0\t\n\r)"},
      {"\x1b[2J\x7f", R"(\u{1b}[2J\u{7f})"},
      {"\xc2\x85\xff", "\\u{85}\xef\xbf\xbd"},
      {"a\u202Eb\u2029c", R"(a\u{202e}b\u{2029}c)"},
  };
  // Escapes the same controls and bad bytes as quoted, but adds no quotes and leaves quote and
  // backslash alone.
  for (const Case& c : unquoted) EXPECT_EQ(qn_util::text::escape_controls(c.in), c.want) << c.in;
}
