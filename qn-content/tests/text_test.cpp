/*
 * Checks the dialog text encoder: glyph bytes for letters, digits and punctuation, escapes in
 * braces, line breaks and the end marker. Refusals must carry exact messages, and the compile-time
 * message builder must match the run-time one. The randomizer's encoder is compared on every
 * printable character and on random strings.
 */
#include "qn_content/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "qn_rando/text.hpp"

namespace {

using qn_util::Bytes;
namespace text = qn_content::text;

TEST(ContentText, EncodesGlyphsEscapesAndBreaks) {
  struct Case {
    std::string in;
    Bytes want;
  };
  const Case cases[] = {
      {"Hi!", {0xE1, 0xE2, 0x36}},
      {"{+5}", {0x05}},
      {"{ff}", {0xFF}},
      {"{3A}", {0x3A}},
      {"a\nb$c~", {0xDA, 0xFD, 0xDB, 0xFD, 0xDC, 0xFE}},
      {"09 ,-./?*", {0xD0, 0xD9, 0xF4, 0x9C, 0xF6, 0xCF, 0xCE, 0x34, 0x32}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto got = text::encode(c.in);
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // encode_message appends the 0xFF end marker, which encode leaves off.
  auto m = text::encode_message("Hi!");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, (Bytes{0xE1, 0xE2, 0x36, 0xFF}));
}

TEST(ContentText, RefusesBadEscapesAndCharactersWithoutGlyph) {
  struct Case {
    std::string in;
    std::string message;
  };
  const Case cases[] = {
      {"{5}", "bad escape in \"{5}\""},
      {"x{12", "bad escape in \"x{12\""},
      {"{GG}", "bad escape {GG}"},
      {"{+G}", "bad escape {+G}"},
      {"a#b", "character '#' has no glyph in the dialog font"},
      {"caf\xC3\xA9", "character '\xC3\xA9' has no glyph in the dialog font"},
  };
  for (const Case& c : cases) {
    auto got = text::encode(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().message(), c.message) << c.in;
    EXPECT_FALSE(text::encode_message(c.in).ok()) << c.in;
  }
}

TEST(ContentText, CompileTimeMessagesMatchTheRunTimeEncoder) {
  constexpr auto m = text::message("SEE THE\nSAGE.");
  // The static_assert makes the compile-time encoder's checks run during the build.
  static_assert(text::encodes("{+1}OK~") && !text::encodes("{5}") && !text::encodes("caf\xC3\xA9"));
  auto want = text::encode_message("SEE THE\nSAGE.");
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(Bytes(m.view().begin(), m.view().end()), *want);
}

// The randomizer's dialog encoder is the reference for the same text.
void expect_same_as_reference(const std::string& s) {
  auto ours = text::encode(s);
  auto ref = qn_rando::text::encode(s);
  ASSERT_EQ(ours.ok(), ref.ok()) << qn_util::hex_lower(qn_util::as_bytes(s));
  if (ours.ok()) {
    EXPECT_EQ(*ours, *ref) << s;
  }
}

TEST(ContentText, AgreesWithTheRandomizerEncoder) {
  for (int c = 0x20; c < 0x7F; ++c) expect_same_as_reference(std::string(1, static_cast<char>(c)));
  expect_same_as_reference("\n");

  std::mt19937 rng(47);
  // Mostly letters and escapes, so that many strings encode; sometimes any byte.
  const std::string alphabet = "ABCxyz019 !*,-./?$~\n{}+fF#\t";
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const size_t len = rng() % 24;
    for (size_t k = 0; k < len; ++k)
      s.push_back(rng() % 8 == 0 ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()]);
    expect_same_as_reference(s);
  }
}

}  // namespace
