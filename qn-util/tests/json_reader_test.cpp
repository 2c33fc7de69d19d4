/*
 * Tests for the JSON reader. parse turns text or bytes into a Value tree that keeps each number's
 * text and kind and each node's line and column. The typed readers (read_int, read_f32,
 * read_variant, Fields and others) check kind and range on that tree and return an Error whose
 * message ends with the position. The helpers below turn a parse into a comparable string or a
 * Value, so most tests are tables of input and expected message.
 */
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "qn_util/json.hpp"

namespace qn_util::json {
namespace {

// A success yields "(parsed)" instead of an error text, so a case that should fail but parses
// shows up as a plain string mismatch.
std::string parse_error(std::string_view text) {
  auto r = parse(text);
  if (r) return "(parsed)";
  return r.error().message();
}

// On a parse failure the test is marked failed but carries on with an empty Value, so one bad row
// does not stop the table.
Value parsed(std::string_view text) {
  auto r = parse(text);
  if (!r) ADD_FAILURE() << text << ": " << r.error().message();
  return r ? std::move(*r) : Value{};
}

TEST(JsonReader, SyntaxErrorsNameLineAndColumn) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   \n  ", "EOF while parsing a value at line 2 column 3"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,\n  2,\n  ]", "trailing comma at line 3 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"01", "invalid number: leading zero at line 1 column 2"},
      {"-", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 3"},
      {"1e+", "invalid number at line 1 column 4"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"nul!", "expected value at line 1 column 4"},
      {"NaN", "expected value at line 1 column 1"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"// note\n{}", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 2"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 2"},
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},          // overlong "/"
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},  // above U+10FFFF
      {"\"\xE2\x82\"", "invalid UTF-8 in string at line 1 column 2"},          // cut short
      // Columns count characters, not bytes.
      {"{\"\xC3\xA9\xE2\x82\xAC\": tru}", "expected value at line 1 column 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// Each level adds one opener, "[" or "{\"k\":", so MAX_DEPTH levels pass and one more fails. In
// the array case the 129th `[` sits at column 129, which is where the error is reported.
TEST(JsonReader, NestingIsBounded) {
  const auto nested = [](size_t n, char open, std::string_view close) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += open == '{' ? "{\"k\":" : "[";
    s += "0";
    for (size_t i = 0; i < n; ++i) s += close;
    return s;
  };
  EXPECT_TRUE(parse(nested(MAX_DEPTH, '[', "]")).ok());
  EXPECT_TRUE(parse(nested(MAX_DEPTH, '{', "}")).ok());
  EXPECT_EQ(parse_error(nested(MAX_DEPTH + 1, '[', "]")), "nesting deeper than 128 levels at line 1 column 129");
  EXPECT_EQ(parse(nested(MAX_DEPTH + 1, '{', "}")).error().kind, Error::Kind::TooDeep);
  // Far beyond the limit, and unterminated: an error, not a stack overflow.
  EXPECT_EQ(parse(std::string(1'000'000, '[')).error().kind, Error::Kind::TooDeep);
}

TEST(JsonReader, NumbersKeepTheirKind) {
  using K = Value::Kind;
  struct Case {
    std::string text;
    K kind;
    std::optional<uint64_t> u64;
    std::optional<int64_t> i64;
    std::optional<double> f64;
  };
  // The kind follows the text alone: without a fraction or exponent it is Unsigned, or Signed with
  // a leading minus (even "-0"), and anything with "." or "e" is Float. Each accessor answers only
  // when the value fits. 2^64 stays Unsigned but has no u64. "1e400" and a 401-digit integer
  // overflow the double and have no f64, while "1e-400" underflows to zero and 1e-310 stays a
  // subnormal.
  const Case cases[] = {
      {"0", K::Unsigned, 0, 0, 0.0},
      {"-0", K::Signed, std::nullopt, 0, -0.0},
      {"2.0", K::Float, std::nullopt, std::nullopt, 2.0},
      {"1e2", K::Float, std::nullopt, std::nullopt, 100.0},
      {"-0.0", K::Float, std::nullopt, std::nullopt, -0.0},
      {"18446744073709551615", K::Unsigned, UINT64_MAX, std::nullopt, 18446744073709551615.0},
      {"18446744073709551616", K::Unsigned, std::nullopt, std::nullopt, 18446744073709551616.0},
      {"-9223372036854775808", K::Signed, std::nullopt, INT64_MIN, -9223372036854775808.0},
      {"-9223372036854775809", K::Signed, std::nullopt, std::nullopt, -9223372036854775809.0},
      {"1e400", K::Float, std::nullopt, std::nullopt, std::nullopt},
      {"-1E+400", K::Float, std::nullopt, std::nullopt, std::nullopt},
      {"1" + std::string(400, '0'), K::Unsigned, std::nullopt, std::nullopt, std::nullopt},
      {"1e-400", K::Float, std::nullopt, std::nullopt, 0.0},
      {"-0.0000001e-400", K::Float, std::nullopt, std::nullopt, -0.0},
      {"1e-310", K::Float, std::nullopt, std::nullopt, 1e-310},
      {"1.7976931348623157e308", K::Float, std::nullopt, std::nullopt, DBL_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Value v = parsed(c.text);
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(v.text(), c.text);
    EXPECT_EQ(v.as_u64(), c.u64);
    EXPECT_EQ(v.as_i64(), c.i64);
    ASSERT_EQ(v.as_f64().has_value(), c.f64.has_value());
    if (c.f64) {
      EXPECT_EQ(*v.as_f64(), *c.f64);
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked separately;
      // "-0.0000001e-400" must underflow to a negative zero.
      EXPECT_EQ(std::signbit(*v.as_f64()), std::signbit(*c.f64));
    }
  }
}

TEST(JsonReader, StringsAndTreeShape) {
  const Value v = parsed(
      "{\"s\": \"\\u00e9\\ud83d\\ude00\\n\\/\\\"\\\\\\b\\f\\r\\t\\u0000\xE2\x82\xAC\",\n"
      " \"a\": [null, true, false, {}, []],\n"
      " \"s\": 2}");
  ASSERT_EQ(v.kind(), Value::Kind::Object);
  ASSERT_EQ(v.members().size(), 3u);  // a repeated key stays in the tree; typed readers refuse it
  EXPECT_EQ(v.find("s")->text(), std::string("\xC3\xA9\xF0\x9F\x98\x80\n/\"\\\b\f\r\t", 14) + '\0' + "\xE2\x82\xAC");
  EXPECT_EQ(v.members()[2].key_pos, (Pos{3, 2}));
  EXPECT_EQ(v.members()[2].value.pos(), (Pos{3, 7}));
  const Value& a = *v.find("a");
  EXPECT_EQ(a.pos(), (Pos{2, 7}));
  ASSERT_EQ(a.items().size(), 5u);
  EXPECT_TRUE(a.items()[0].is_null());
  EXPECT_TRUE(a.items()[1].as_bool());
  EXPECT_EQ(a.items()[2].kind(), Value::Kind::Bool);
  EXPECT_EQ(a.items()[3].kind(), Value::Kind::Object);
  EXPECT_EQ(a.items()[4].kind(), Value::Kind::Array);
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(a.find("s"), nullptr);
  // Byte input behaves as text input.
  const std::string_view text = "[1, \"x\"]";
  EXPECT_EQ(*parse(as_bytes(text)), *parse(text));
}

TEST(JsonReader, TypedReadsCheckKindAndRange) {
  struct Case {
    std::string text;
    std::function<std::string(const Value&)> read;
    std::string want;  // the value read, or the error message
  };
  // Formats by the result's type through if constexpr: bools as words, strings as they are, floats
  // through format_f64 and integers through std::to_string. A failure becomes its message.
  const auto show = [](auto r) -> std::string {
    if (!r) return r.error().message();
    using T = std::decay_t<decltype(*r)>;
    if constexpr (std::is_same_v<T, bool>)
      return *r ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::string>)
      return *r;
    else if constexpr (std::is_floating_point_v<T>)
      return format_f64(*r);
    else
      return std::to_string(*r);
  };
  const auto u8 = [&](const Value& v) { return show(read_int<uint8_t>(v)); };
  const auto i8 = [&](const Value& v) { return show(read_int<int8_t>(v)); };
  const auto u16 = [&](const Value& v) { return show(read_int<uint16_t>(v)); };
  const auto u64 = [&](const Value& v) { return show(read_int<uint64_t>(v)); };
  const auto i64 = [&](const Value& v) { return show(read_int<int64_t>(v)); };
  const auto f32 = [&](const Value& v) { return show(read_f32(v)); };
  const auto f64 = [&](const Value& v) { return show(read_f64(v)); };
  const auto boolean = [&](const Value& v) { return show(read_bool(v)); };
  const auto str = [&](const Value& v) { return show(read_string(v)); };
  // f32 values are rounded from the double and shown widened, so 0.1 prints as
  // 0.10000000149011612. 3.40282356e38 still rounds to the largest float, 3.5e38 does not fit, and
  // 1e-50 rounds to 0.0.
  const Case cases[] = {
      {"255", u8, "255"},
      {"256", u8, "invalid value: integer `256`, expected u8 at line 1 column 1"},
      {"-1", u8, "invalid value: integer `-1`, expected u8 at line 1 column 1"},
      {"-0", u8, "invalid value: integer `-0`, expected u8 at line 1 column 1"},
      {"2.0", u8, "invalid type: floating point `2.0`, expected u8 at line 1 column 1"},
      {"1e0", u8, "invalid type: floating point `1e0`, expected u8 at line 1 column 1"},
      {"\"5\"", u8, "invalid type: string \"5\", expected u8 at line 1 column 1"},
      {"true", u8, "invalid type: boolean `true`, expected u8 at line 1 column 1"},
      {"null", u8, "invalid type: null, expected u8 at line 1 column 1"},
      {"[1]", u8, "invalid type: array, expected u8 at line 1 column 1"},
      {"-128", i8, "-128"},
      {"-0", i8, "0"},
      {"127", i8, "127"},
      {"200", i8, "invalid value: integer `200`, expected i8 at line 1 column 1"},
      {"-129", i8, "invalid value: integer `-129`, expected i8 at line 1 column 1"},
      {"65535", u16, "65535"},
      {"65536", u16, "invalid value: integer `65536`, expected u16 at line 1 column 1"},
      {"18446744073709551615", u64, "18446744073709551615"},
      {"18446744073709551616", u64, "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 1"},
      {"-9223372036854775808", i64, "-9223372036854775808"},
      {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 1"},
      {"1", f32, "1.0"},
      {"-0", f32, "-0.0"},
      {"0.1", f32, "0.10000000149011612"},
      {"3.4028235e38", f32, "3.4028234663852886e38"},  // the largest float, as written
      {"-3.4028235e38", f32, "-3.4028234663852886e38"},
      {"3.40282356e38", f32, "3.4028234663852886e38"},  // still rounds to the largest float
      {"3.5e38", f32, "invalid value: floating point `3.5e38`, expected a finite f32 at line 1 column 1"},
      {"-1e39", f32, "invalid value: floating point `-1e39`, expected a finite f32 at line 1 column 1"},
      {"1e400", f32, "invalid value: floating point `1e400`, expected a finite f32 at line 1 column 1"},
      {"1000000000000000000000000000000000000000", f32,
       "invalid value: integer `1000000000000000000000000000000000000000`, expected a finite f32 at line 1 column 1"},
      {"1e-50", f32, "0.0"},
      {"\"1\"", f32, "invalid type: string \"1\", expected f32 at line 1 column 1"},
      {"1e308", f64, "1e308"},
      {"1e309", f64, "invalid value: floating point `1e309`, expected a finite f64 at line 1 column 1"},
      {"false", boolean, "false"},
      {"0", boolean, "invalid type: integer `0`, expected a boolean at line 1 column 1"},
      {"\"true\"", boolean, "invalid type: string \"true\", expected a boolean at line 1 column 1"},
      {"\"x\"", str, "x"},
      {"{}", str, "invalid type: object, expected a string at line 1 column 1"},
      {"\"a\\nb\\u001b[2J\"", str, "a\nb\x1b[2J"},
      {"\"a\\nb\\u001b[2J\"", boolean,
       "invalid type: string \"a\\nb\\u{1b}[2J\", expected a boolean at line 1 column 1"},
      // Long values are shortened in messages.
      {"\"" + std::string(60, 'a') + "\"", boolean,
       "invalid type: string \"" + std::string(48, 'a') + "...\", expected a boolean at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(parsed(c.text)), c.want) << c.text;
}

// A text an error repeats is the user's: masked, then shown in the escaped form every message
// uses, whatever kind of error quotes it. Control characters (C0, DEL and C1, which a
// terminal reads as the start of a command) and bad bytes never come through raw, and a
// secret is masked before the excerpt is cut, so a cut cannot hide the end of a password
// from the mask.
TEST(JsonReader, ErrorExcerptsAreMaskedThenEscaped) {
  // A string is never a boolean, so every call fails and shows how the string's excerpt is masked
  // and escaped.
  const auto as_bool = [](const std::string& json) {
    auto r = read_bool(parsed(json));
    return r ? std::string("accepted") : r.error().message();
  };
  const auto tail = std::string(", expected a boolean at line 1 column 1");
  EXPECT_EQ(as_bool("\"\\u009b2J\\u007f\""), "invalid type: string \"\\u{9b}2J\\u{7f}\"" + tail);
  EXPECT_EQ(as_bool("\"a\\\"b\\\\\""), "invalid type: string \"a\\\"b\\\\\"" + tail);
  EXPECT_EQ(as_bool("\"ws://ana:S3CR3TX@h\""), "invalid type: string \"ws://***@h\"" + tail);
  EXPECT_EQ(as_bool("\"password=S3CR3TX\""), "invalid type: string \"password=***\"" + tail);
  // The 60 p's reach past the 48-character cut, yet the whole user part up to the @ is masked
  // first, leaving a short excerpt.
  EXPECT_EQ(as_bool("\"turn:ana:" + std::string(60, 'p') + "S3CR3TX@h\""),
            "invalid type: string \"turn:***@h\"" + tail);
  // 46 a's plus three U+009B make 49 characters, and the cut keeps 48, so two escaped U+009B
  // remain before "...". The limit counts source characters, not escaped text.
  EXPECT_EQ(as_bool("\"" + std::string(46, 'a') + "\\u009b\\u009b\\u009b\""),
            "invalid type: string \"" + std::string(46, 'a') + "\\u{9b}\\u{9b}...\"" + tail);

  // Keys and names reach the excerpt from the reader's callers, not only from parsed text:
  // a bad byte shows as U+FFFD.
  static constexpr std::array<std::string_view, 1> NAMES = {"og"};
  // The invalid byte shows as U+FFFD, the C1 character and ESC are escaped, and the text after
  // "token:" is masked as after "password=".
  const std::string bad = "a\xff\xc2\x9b\x1b[2Jtoken:S3CR3TX";
  EXPECT_EQ(Error::unknown_variant(Pos{}, bad, NAMES).message(),
            "unknown variant `a\xEF\xBF\xBD\\u{9b}\\u{1b}[2Jtoken:***`, expected one of `og` at line 1 column 1");
  EXPECT_EQ(Error::duplicate_field(Pos{}, bad).message(),
            "duplicate field `a\xEF\xBF\xBD\\u{9b}\\u{1b}[2Jtoken:***` at line 1 column 1");
}

// read_variant accepts a string, or an object whose single key names the variant with a null
// value, and returns the variant's index in NAMES: "red" gives 2 and {"none":null} gives 1. Names
// match case-sensitively. A non-null value is reported at the value (column 8) and an unknown key
// at the key (column 2). The enum name passed in appears in the message for an integer.
TEST(JsonReader, UnitVariants) {
  static constexpr std::array<std::string_view, 3> NAMES = {"og", "none", "red"};
  struct Case {
    std::string_view text;
    std::string want;
  };
  const Case cases[] = {
      {"\"red\"", "2"},
      {"{\"none\":null}", "1"},
      {"\"Red\"", "unknown variant `Red`, expected one of `og`, `none`, `red` at line 1 column 1"},
      {"{\"blue\":null}", "unknown variant `blue`, expected one of `og`, `none`, `red` at line 1 column 2"},
      {"{\"red\":1}", "invalid type: integer `1`, expected null at line 1 column 8"},
      {"{\"red\":null,\"og\":null}", "invalid value: object, expected an object with a single key at line 1 column 1"},
      {"{}", "invalid value: object, expected an object with a single key at line 1 column 1"},
      {"3", "invalid type: integer `3`, expected enum Colour at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = read_variant(parsed(c.text), "Colour", NAMES);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().message(), c.want) << c.text;
  }
}

// The defaults stand for absent fields, so "{}" and "[]" both read as Pair{}.
struct Pair {
  uint8_t a = 7;
  bool b = false;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// Fields reads either form of a struct: read(i, ...) takes key KEYS[i] from an object, or element
// i from an array. "struct Pair" goes into messages, and min_len sets the fewest array elements
// accepted. With require_b set, require(1) makes an absent b an error, and finish gives p only
// when no step failed.
Result<Pair, Error> read_pair(const Value& v, size_t min_len = 0, bool require_b = false) {
  static constexpr std::array<std::string_view, 2> KEYS = {"a", "b"};
  Fields f(v, "struct Pair", KEYS, min_len);
  Pair p;
  f.read(0, p.a);
  if (require_b) f.require(1);
  f.read(1, p.b);
  return f.finish(p);
}

TEST(JsonReader, FieldsOfObjectsAndArrays) {
  struct Case {
    std::string_view text;
    std::optional<Pair> want;
    std::string error;
    size_t min_len = 0;
    bool require_b = false;
  };
  // Forty keys cycle through k0 to k29, so k0 is the first to repeat, at i = 30. The brace, ten
  // 7-character entries like "\"k0\":0," and twenty 9-character ones fill columns 1 to 251, so the
  // repeat's quote is at 252.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
  wide += "\"a\":1}";
  // Unknown keys are skipped with whatever they hold, and "A" is not "a". An array longer than
  // KEYS is refused at its first extra element (column 9 of "[1,true,3]"), and one shorter than
  // min_len at its bracket. With min_len 0 the message says "at most 2", with 1 "at least 1", and
  // with 2 just "2".
  const Case cases[] = {
      {"{}", Pair{}, ""},
      {"{\"b\":true,\"a\":3}", Pair{3, true}, ""},
      {"{\"x\":{\"deep\":[1,{\"y\":null}]},\"a\":1,\"A\":\"case\"}", Pair{1, false}, ""},
      {"[]", Pair{}, ""},
      {"[9]", Pair{9, false}, ""},
      {"[9,true]", Pair{9, true}, ""},
      {"{\"a\":1,\n \"a\":2}", std::nullopt, "duplicate field `a` at line 2 column 2"},
      // Any repeated key is refused, known or not.
      {"{\"z\":1,\"a\":2,\"z\":3}", std::nullopt, "duplicate field `z` at line 1 column 14"},
      // The same rule on a large object reports the first repeat in text order.
      {wide, std::nullopt, "duplicate field `k0` at line 1 column 252"},
      {"[1,true,3]", std::nullopt, "invalid length 3, expected struct Pair with at most 2 elements at line 1 column 9"},
      {"[1]", std::nullopt, "invalid length 1, expected struct Pair with 2 elements at line 1 column 1", 2},
      {"[]", std::nullopt, "invalid length 0, expected struct Pair with at least 1 elements at line 1 column 1", 1},
      {"[1,true,3]", std::nullopt, "invalid length 3, expected struct Pair with 2 elements at line 1 column 9", 2},
      {"{\"a\":1}", std::nullopt, "missing field `b` at line 1 column 1", 0, true},
      {"{\"a\":300}", std::nullopt, "invalid value: integer `300`, expected u8 at line 1 column 6"},
      {"[1, 2]", std::nullopt, "invalid type: integer `2`, expected a boolean at line 1 column 5"},
      {"\"a\"", std::nullopt, "invalid type: string \"a\", expected struct Pair at line 1 column 1"},
      {"null", std::nullopt, "invalid type: null, expected struct Pair at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_pair(parsed(c.text), c.min_len, c.require_b);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// An untagged-enum failure names the enum and the position of the value that matched no variant.
TEST(JsonReader, NoVariantMessage) {
  EXPECT_EQ(Error::no_variant(parsed("true"), "PaletteSpec").message(),
            "data did not match any variant of untagged enum PaletteSpec at line 1 column 1");
}

}  // namespace
}  // namespace qn_util::json
