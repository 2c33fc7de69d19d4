/*
 * Tests the JSON writer against the reader in json.hpp: format_f32 spells single floats, random
 * float bit patterns go through parse and read_f32, one sample tree is written in compact and
 * indented layouts, control characters are escaped, values JSON cannot hold mark the writer
 * failed, and a parsed tree is written back by write_value. Most cases parse the writer's text
 * again, so they also check that reader and writer agree.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "qn_util/json.hpp"

namespace qn_util::json {
namespace {

TEST(JsonWriter, FloatsShortestWithFraction) {
  struct Case {
    float v;
    std::string_view text;
  };
  // Each text keeps a ".0" or an exponent, so it reads back as a float. 1e15f is still written in
  // full and 0.00001f stays positional, while 1e16f and 1e-6f switch to exponent form.
  const Case cases[] = {
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {-2.5f, "-2.5"},
      {100000.0f, "100000.0"},
      {16777216.0f, "16777216.0"},
      {123.456f, "123.456"},
      {0.00001f, "0.00001"},
      {1e-6f, "1e-6"},
      {-1.5e-7f, "-1.5e-7"},
      {1e16f, "1e16"},
      {1e15f, "1000000000000000.0"},
      {FLT_MAX, "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.v), c.text);
}

TEST(JsonWriter, EveryFiniteFloatReadsBackExactly) {
  std::mt19937 rng(7);
  // Any 32-bit pattern is reinterpreted as a float. NaN and the infinities are skipped because
  // they have no JSON spelling. The fixed seed makes every run test the same 20000 patterns.
  for (int n = 0; n < 20000; ++n) {
    const uint32_t bits = rng();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = format_f32(v);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(parsed->kind(), Value::Kind::Float) << text;
    auto back = read_f32(*parsed);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    uint32_t back_bits;
    // Comparing bits rather than floats catches a sign lost on zero, since -0.0f == 0.0f would
    // pass.
    std::memcpy(&back_bits, &*back, sizeof back_bits);
    EXPECT_EQ(back_bits, bits) << text;
  }
}

void write_sample(Writer& w) {
  w.begin_object();
  w.key("a");
  w.uint_value(1);
  w.key("b");
  w.begin_array();
  w.int_value(-2);
  w.f32_value(0.5f);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("c");
  w.begin_object();
  w.key("d\"\\\n\x01\xC3\xA9");
  w.null_value();
  w.key("e");
  w.bool_value(true);
  w.end_object();
  w.end_object();
}

TEST(JsonWriter, CompactAndIndentedForms) {
  Writer compact;
  write_sample(compact);
  EXPECT_TRUE(compact.ok());
  EXPECT_EQ(compact.text(), "{\"a\":1,\"b\":[-2,0.5,{},[]],\"c\":{\"d\\\"\\\\\\n\\u0001\xC3\xA9\":null,\"e\":true}}");
  // Passing true selects the indented layout: two spaces per level, a space after each colon, and
  // empty objects and arrays kept as {} and [].
  Writer indented(true);
  write_sample(indented);
  EXPECT_EQ(indented.text(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    -2,\n"
            "    0.5,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\\\"\\\\\\n\\u0001\xC3\xA9\": null,\n"
            "    \"e\": true\n"
            "  }\n"
            "}");
  // Both read back to the same tree.
  EXPECT_EQ(*parse(compact.text()), *parse(indented.text()));
}

// Every control character goes out escaped, the last one (U+001F) included, so the strict
// reader, which refuses a raw one, reads the text back; U+0020 and U+007F go out as they are.
TEST(JsonWriter, ControlCharactersAreEscapedAndReadBack) {
  std::string all;
  for (int c = 0; c <= 0x20; ++c) all += static_cast<char>(c);
  all += '\x7F';
  Writer w;
  w.string_value(all);
  ASSERT_TRUE(w.ok());
  EXPECT_TRUE(w.text().starts_with("\"\\u0000\\u0001"));
  EXPECT_TRUE(w.text().ends_with("\\u001e\\u001f \x7F\""));
  for (const char c : w.text()) EXPECT_GE(static_cast<uint8_t>(c), 0x20u);
  auto back = parse(w.text());
  ASSERT_TRUE(back.ok()) << back.error().message();
  const auto read = read_string(*back);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, all);
}

TEST(JsonWriter, UnwritableValuesMarkTheWriterFailed) {
  // A case passes only if the writer reports failure while its text still parses.
  const auto fails = [](auto&& write) {
    Writer w;
    w.begin_array();
    write(w);
    w.end_array();
    return !w.ok() && parse(w.text()).ok();  // still well-formed: the value became null
  };
  EXPECT_TRUE(fails([](Writer& w) { w.f32_value(std::numeric_limits<float>::quiet_NaN()); }));
  EXPECT_TRUE(fails([](Writer& w) { w.f32_value(-std::numeric_limits<float>::infinity()); }));
  EXPECT_TRUE(fails([](Writer& w) { w.f64_value(std::numeric_limits<double>::infinity()); }));
  EXPECT_TRUE(fails([](Writer& w) { w.string_value("bad \xFF byte"); }));
  // DBL_MAX is finite, so f64_value accepts it and the lambda returns false.
  EXPECT_FALSE(fails([](Writer& w) { w.f64_value(DBL_MAX); }));
}

TEST(JsonWriter, ParsedValuesWriteBackUnchanged) {
  // The input mixes spellings -0, 2.50 and 1E+2, an integer above the uint64 range, an exponent
  // that underflows a double, and the key "k" twice.
  const std::string_view text =
      "{\"n\":[0,-0,2.50,1E+2,18446744073709551616,-1e-400],\"s\":\"\\u00e9\\t\",\"o\":{\"k\":[{},[],null]},"
      "\"k\":false,\"k\":true}";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  Writer w;
  write_value(w, *v);
  // Literals and repeated keys are kept; only the escape of a printable character changes.
  EXPECT_EQ(w.text(),
            "{\"n\":[0,-0,2.50,1E+2,18446744073709551616,-1e-400],\"s\":\"\xC3\xA9\\t\",\"o\":{\"k\":[{},[],null]},"
            "\"k\":false,\"k\":true}");
  EXPECT_EQ(*parse(w.text()), *v);
}

}  // namespace
}  // namespace qn_util::json
