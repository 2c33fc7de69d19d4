#include "qn_util/secret.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_util/text.hpp"

namespace {

using qn_util::secret::masked;
using qn_util::secret::masked_part;
using qn_util::secret::shown;
using qn_util::secret::shown_part;

const std::string SECRET = "S3CR3TX";

struct Case {
  std::string text;
  std::string masked;
};

}  // namespace

// Every way a secret reaches an echoed argument: a credential key mistyped with ":", an
// option glued to its value, a URL glued to an option or to a key, a password holding a
// comma (which ends a token but not a URL) or a piece that looks like a scheme, a URL
// between quotes or brackets, and any of these percent-encoded.
TEST(Secret, TheMaskCoversEveryFormASecretIsTypedIn) {
  const Case cases[] = {
      {"credential:" + SECRET, "credential:***"},
      {"CREDENTIAL:" + SECRET + ",tail", "CREDENTIAL:***,tail"},
      {"ice_credential=" + SECRET, "ice_credential=***"},
      {"--credential=" + SECRET, "--credential=***"},
      {"--ice=turn:ana:" + SECRET + "@t.example:3478", "--ice=***"},
      {"-x=" + SECRET, "-x=***"},
      {"x=ws://ana:" + SECRET + "@127.0.0.1:3536", "x=ws://***@127.0.0.1:3536"},
      {"ws://ana:pa," + SECRET + "@h", "ws://***@h"},
      {"turn:ana:pa," + SECRET + ":x@h", "turn:***@h"},
      {"stun:a,stun:b@h", "stun:***@h"},  // which URL the "@" ends is unknown: both hidden
      {"\"turn:ana:" + SECRET + "@h\"", "\"turn:***@h\""},
      {"'ws://ana:" + SECRET + "@h'", "'ws://***@h'"},
      {"(turn:ana:" + SECRET + "@h)", "(turn:***@h)"},
      {"1turn:ana:" + SECRET + "@h", "1turn:***@h"},
      {"\"credential=" + SECRET + "\"", "\"credential=***\""},
      {"credential%3D" + SECRET, "credential%3D***"},
      {"password%3a" + SECRET + "%20tail", "password%3a***"},
      {"ws%3A%2F%2Fana%3A" + SECRET + "%40h", "ws%3A%2F%2F***%40h"},
      {"x%3Dturn%3Aana%3A" + SECRET + "%40h", "x%3Dturn%3A***%40h"},
      {"--ice%3D" + SECRET, "--ice%3D***"},
      {R"({"a":{"turn:ana:)" + SECRET + R"(@h":true}})", R"({"a":{"turn:***@h":true}})"},
      {"turn:ana:pw@host:3478,ws://ana:p@" + SECRET + "@h", "turn:***@host:3478,ws://***@h"},
  };
  for (const Case& c : cases) EXPECT_EQ(masked(c.text), c.masked) << c.text;
  // Separators stay, so the log still shows the text's shape; only the value goes.
  EXPECT_EQ(masked("stun:a,credential=x y,,z\tusername=u"), "stun:a,credential=*** y,,z\tusername=u");
  EXPECT_EQ(masked("credential="), "credential=***");
}

// Each secret key, in any letter case, ending any name, with "=" or ":" glued or between
// blanks, in percent form, and as the name of a JSON member; the key list is written out
// here, so a key dropped from the mask fails.
TEST(Secret, EverySecretKeyHidesItsValue) {
  const std::vector<std::string> keys = {"credential", "password", "passwd",  "passphrase", "secret",
                                         "token",      "apikey",   "api_key", "api-key"};
  for (const std::string& key : keys) {
    std::string upper = key;
    for (char& c : upper) c = qn_util::text::ascii_upper(c);
    for (const std::string& name : {key, upper, "ice_" + key, "--" + key}) {
      for (const std::string sep : {"=", ":", " = ", "\t: ", "%3D", "%3a", "%20%3D"}) {
        const std::string text = "a " + name + sep + SECRET + " tail";
        EXPECT_EQ(masked(text), "a " + name + sep + "*** tail") << text;
      }
      const std::string member = "{\"" + name + "\": \"" + SECRET + "\", \"a\": 1}";
      EXPECT_EQ(masked(member), "{\"" + name + "\": \"***\", \"a\": 1}") << member;
    }
  }
}

// A key's value in JSON: a string between its quotes with its escapes (also a level deeper,
// JSON inside a JSON string, and in single quotes), a number or word up to what ends it in
// JSON, an object or a list whole; the rest of the text shows.
TEST(Secret, AJsonMemberHidesItsValueOnly) {
  const Case cases[] = {
      {R"({"abilities":{"double_jump":true},"password":")" + SECRET + R"("})",
       R"({"abilities":{"double_jump":true},"password":"***"})"},
      {R"({ "Ice_Credential" : "S3 CR,3T\"X}\\" , "a": 1 })", R"({ "Ice_Credential" : "***" , "a": 1 })"},
      {R"({"token": 918273645, "a": 1})", R"({"token": ***, "a": 1})"},
      {R"({"a":{"secret":true}})", R"({"a":{"secret":***}})"},
      {R"({"a": 1, "secret": null})", R"({"a": 1, "secret": ***})"},
      {R"({"apikey": ["S3", "CR3TX"], "a": 1})", R"({"apikey": ***, "a": 1})"},
      {R"({"apikey": {"k": "}]", "l": [{}]}, "a": 1})", R"({"apikey": ***, "a": 1})"},
      {R"({"x":"{\"password\":\"S3\\\"CR3TX\"}","y":1})", R"({"x":"{\"password\":\"***\"}","y":1})"},
      {"{'passwd': 'S3 CR3TX', 'a': 1}", "{'passwd': '***', 'a': 1}"},
      {"PASSPHRASE:\r\n  " + SECRET + "\nnext", "PASSPHRASE:\r\n  ***\nnext"},
      {"password=\"S3 CR3TX\" tail", "password=\"***\" tail"},
      {R"({"password":")" + SECRET, R"({"password":"***)"},  // never closed: hidden to the end
      {"password:", "password:***"},
      {"password = ,x", "password =*** ,x"},  // no token of its own: the split stays as typed
  };
  for (const Case& c : cases) EXPECT_EQ(masked(c.text), c.masked) << c.text;
}

// A JSON member's value may stand after any whitespace JSON allows, on the next line too, also
// in JSON written inside a JSON string; a key word inside a value neither ends it nor shows
// the rest of it.
TEST(Secret, AValueIsReadAsJsonReadsItAndWholeWhateverKeysItHolds) {
  const Case cases[] = {
      {"{\"password\":\n\"" + SECRET + "\"}", "{\"password\":\n\"***\"}"},
      {"{\"password\"\r\n :\r\n\t \"" + SECRET + "\"}", "{\"password\"\r\n :\r\n\t \"***\"}"},
      {"{\"token\":\n918273645,\n\"a\": 1}", "{\"token\":\n***,\n\"a\": 1}"},
      {R"({"x":"{\"password\":\n\")" + SECRET + R"(\"}"})", R"({"x":"{\"password\":\n\"***\"}"})"},
      {R"({"x":"{\"password\":\r\n \")" + SECRET + R"(\"}"})", R"({"x":"{\"password\":\r\n \"***\"}"})"},
      {"password=My/Passwd:Is/Long", "password=***"},
      {"a password=My/Passwd:Is/Long b", "a password=*** b"},
      {"token=S3/secret=CR/3TX x", "token=*** x"},
      {"password=token:\"S3 CR3TX\" x", "password=*** x"},
      {"password=token:{\"S3\": \"CR 3TX\"} x", "password=*** x"},
      {"/a/password=S3?token=CR/3TX b", "/a/password=*** b"},
      {"credential=ab\rS3CR3TX\r\nnext", "credential=***\r\nnext"},
  };
  for (const Case& c : cases) EXPECT_EQ(masked(c.text), c.masked) << c.text;
}

// The property over generated texts: every key form, separator and value shape in every
// surrounding the mask reads. A generated secret is made of letters nothing else in the texts
// holds (no key, separator or surrounding), so any of them in the masked text is a piece of a
// secret; and the text around the value shows as typed, the value alone replaced.
namespace {

constexpr std::string_view SECRET_LETTERS = "QXZJ";

struct Shape {
  std::string value;  // as typed
  std::string shown;  // as the mask shows it
  std::string holds;  // the characters in it that some surroundings make separators
};

// Values that are no string: with "/", ":", "=", key words, encoded separators, and each
// character a surrounding may end a value with.
const std::vector<Shape> PLAIN = {
    {"QZ7XJ", "***", ""},
    {"***QZ7XJ", "***", ""},  // a value that starts as the mask does is still hidden whole
    {"QX/Passwd:ZJ/Qong", "***", "/"},
    {"QJ=ZX:QJ", "***", ""},
    {"Qtoken=ZJ", "***", ""},
    {"token:QX", "***", ""},
    {"password=token=QX", "***", ""},
    {"ZQ:SECRET:XJ/Api-Key=Q", "***", "/"},
    {"QX%2FZJ%20Q%3Dcredential%3AJ", "***", ""},
    {"QX?apikey=Z/J", "***", "/"},
    {"QJ;passphrase=X", "***", ";"},
    {"QJ&api_key=X", "***", "&"},
    {"Q'X\"Z", "***", "'\""},
    {"Q)X]Z}J", "***", ")]}"},
    {"Q\\ X\\,Z", "***", ""},
    // A key that follows the key: its value, after a blank, is hidden too; so is a string that
    // a key inside the value starts.
    {"token: QX", "*** ***", ""},
    {"Passwd =\tQX", "*** =\t***", ""},
    {"token:\"QX, ZJ\"", "***", "\""},
    // An object or a list and what stands glued after it, a URL with a comma in its password
    // (not where a scheme stands before it in its word: the user information starts there).
    {"{QX}ZJ", "***", "}"},
    {"[\"QX\"]*ZJ", "***", "]\""},
    {"ws://ana:QX,ZJ@host", "***", "/&\""},
    // A key glued after an object or a list, a blank at its separator: its value is hidden too.
    {"[1,2]token: QX", "*** ***", "]"},
    {"{}Api-Key =QX", "*** =***", "}"},
    {"[{\"k\": 1}]password :\tQX", "*** :\t***", "]}\""},
    // A key inside text that the value goes on over: a blank a backslash keeps, an encoded one.
    {"QX\\ token: ZJ", "*** ***", ""},
    {"QX%20token:%20ZJ", "***", ""},
};
// Quoted strings: blanks, commas, separators, key words and escaped quotes inside.
const std::vector<Shape> QUOTED = {
    {"\"QX ZJ, Q/token: X=J\"", "\"***\"", "\""},
    {"'QX: Z=J passwd=Q'", "'***'", "'"},
    {"\"Q\\\"X J\\\\\"", "\"***\"", "\""},
    // What stands glued after the closing quote goes on as a value; a key in it, a blank at its
    // separator.
    {"\"QX/Z\"token: J", "\"***\"*** ***", "\""},
    {"'QX:Z'Secret :J", "'***'*** :***", "'"},
};
// The values of a JSON member.
const std::vector<Shape> JSON_VALUES = {
    {"\"QX ZJ/password: Q\"", "\"***\"", ""},
    {"\"Q\\\"X\\\\J, }]\"", "\"***\"", ""},
    {"918273645", "***", ""},
    {"{\"k\": \"QX\", \"l\": [1, \"Z}\"]}", "***", ""},
    {"[\"QX\", {\"token\": \"ZJ\"}]", "***", ""},
};
// What JSON allows around a member's ":".
const std::vector<std::string> JSON_SPACE = {"", " ", "\t", "\n", "\r\n", "\n\t  ", " \r\n "};
// The same in JSON written inside a JSON string.
const std::vector<std::string> ESCAPED_JSON_SPACE = {"", " ", "\\n", "\\r\\n", "\\t", " \\n  "};

// A character as a JSON escape ("\\u0070"), after `backslashes`, its hex digits in capitals or not.
std::string json_escape(char c, std::string_view backslashes, bool capitals) {
  char hex[5];
  std::snprintf(hex, sizeof hex, capitals ? "%04X" : "%04x", static_cast<unsigned>(c));
  return std::string(backslashes) + "u" + hex;
}

// The forms of a key: as it is, in capitals, ending a longer name, as an option, and with a
// character written as a JSON escape: its first, and the one in its middle a level down (the
// "_" or "-" of api_key and api-key), as JSON reads a name.
std::vector<std::string> key_forms(std::string_view key) {
  const std::string k(key);
  const size_t middle = k.size() / 2;
  return {k,
          qn_util::text::ascii_upper(key),
          "ice_" + k,
          "--" + k,
          json_escape(k[0], "\\", false) + k.substr(1),
          k.substr(0, middle) + json_escape(k[middle], "\\\\", true) + k.substr(middle + 1)};
}

struct Generated {
  std::string text;
  std::string expected;
};

// The texts of one key form: a plain or quoted value after each separator in each
// surrounding that lets its characters stand in a value, a JSON member's value after any
// JSON whitespace (also a level down, inside a JSON string).
std::vector<Generated> texts_for(const std::string& name) {
  struct Surrounding {
    std::string before, after;
    std::string ends;  // what ends a value that is no string here
    bool next_line;    // a value may stand on the indented line after its key
  };
  const Surrounding surroundings[] = {
      {"a ", " tail", "", true},
      {"x = 1\r\n", "\r\nnext = 2", "", true},
      {"/home/ana/My Games/", "/game.nes", "/", false},
      {"https://h.example/v1?room=a&", "&b=2", "&", false},
      {"user=a;", ";host=h", ";", false},
      {"say \"", "\" ok", "\"", false},
      {"say '", "' ok", "'", false},
      {"(", ") x", ")", false},
      {"[", "] x", "]", false},
      {"{", "} x", "}", false},
      // A quoted text that holds blanks, as a message quotes a path: its closing quote ends the
      // value, and it and what follows stay.
      {"create \"/tmp/a b/x/", "\": Not a directory", "/\"", false},
      {"at \"/tmp/a b/x/", " rest\" (moved?)", "/\"", false},
      {"{\"path\": \"/a b/", "\"}", "/\"", false},
      {"say 'C: My Games/", "' ok", "/'", false},
      {"read \"a b:", "\".", "\"", false},
  };
  const std::vector<std::string> separators = {"=",   ":",   " = ",       "\t:\t",    " :",
                                               "%3D", "%3a", "%20%3D%20", "\\u003d", "\\\\u003A"};
  const std::vector<std::string> next_line = {":\n  ", "=\r\n\t", ": \n \t"};
  std::vector<Generated> out;
  for (const Surrounding& s : surroundings) {
    std::vector<std::string> seps = separators;
    if (s.next_line) seps.insert(seps.end(), next_line.begin(), next_line.end());
    for (const std::string& sep : seps) {
      for (const std::vector<Shape>* shapes : {&PLAIN, &QUOTED})
        for (const Shape& v : *shapes) {
          if (v.holds.find_first_of(s.ends) != std::string::npos) continue;
          out.push_back({s.before + name + sep + v.value + s.after, s.before + name + sep + v.shown + s.after});
        }
    }
  }
  for (const std::string& before : JSON_SPACE)
    for (const std::string& after : JSON_SPACE)
      for (const Shape& v : JSON_VALUES) {
        const std::string head = "{\"a\": 1, \"" + name + "\"" + before + ":" + after;
        out.push_back({head + v.value + after + ", \"b\": [2]}", head + v.shown + after + ", \"b\": [2]}"});
        const std::string single = "{'a': 1, '" + name + "'" + before + ":" + after;
        out.push_back({single + v.value + "}", single + v.shown + "}"});
      }
  for (const std::string& before : ESCAPED_JSON_SPACE)
    for (const std::string& after : ESCAPED_JSON_SPACE) {
      const std::string head = R"({"x":"{\"a\":1,\")" + name + "\\\"" + before + ":" + after;
      out.push_back({head + R"(\"QX ZJ/token: Q}\"}","y":1})", head + R"(\"***\"}","y":1})"});
      // Its quotes written as JSON escapes.
      const std::string escaped = R"({"x":"{\u0022a\u0022:1,\u0022)" + name + "\\u0022" + before + ":" + after;
      out.push_back({escaped + R"(\u0022QX ZJ/token: Q}\u0022}","y":1})", escaped + R"(\u0022***\u0022}","y":1})"});
    }
  return out;
}

// A URL's user information in each scheme and surrounding, its password holding a colon, a
// comma, a "/" or an "@".
std::vector<Generated> urls() {
  std::vector<Generated> out;
  const std::pair<std::string, std::string> surroundings[] = {
      {"a ", ":3478/p tail"}, {"\"", "\" x"}, {"{\"url\": \"", "/p\"}"}, {"x=", ""}, {"(", ") x"}};
  for (const std::string scheme : {"ws://", "wss://", "https://", "turn:", "TURNS:", "stun:"})
    for (const std::string password : {"QX", "QX:ZJ", "QX,ZJ", "Q/X@Z", "Q%40X"})
      for (const auto& [before, after] : surroundings)
        out.push_back({before + scheme + "ana:" + password + "@host" + after, before + scheme + "***@host" + after});
  return out;
}

// No secret of the texts shows, the text around each shows as typed, and each masked again
// stays as it is, as a message is masked again on its way out.
void expect_masked(const std::vector<Generated>& all) {
  size_t failures = 0;
  for (const Generated& g : all) {
    const std::string out = masked(g.text);
    const std::string again = masked(out);
    const bool leaked = out.find_first_of(SECRET_LETTERS) != std::string::npos;
    if ((leaked || out != g.expected || again != out) && ++failures <= 20)
      ADD_FAILURE() << (leaked             ? "a secret shows"
                        : out != g.expected ? "the text around the value changed"
                                            : "masking it again changed it")
                    << "\n  text:     " << qn_util::text::quoted(g.text) << "\n  masked:   "
                    << qn_util::text::quoted(out) << "\n  again:    " << qn_util::text::quoted(again)
                    << "\n  expected: " << qn_util::text::quoted(g.expected);
  }
  EXPECT_EQ(failures, 0u) << "of " << all.size() << " texts";
}

}  // namespace

// The property for each key, a test of its own so that each stays quick in a sanitized tree.
class GeneratedSecret : public testing::TestWithParam<std::string_view> {};

TEST_P(GeneratedSecret, NoneShowsAndTheTextAroundItDoes) {
  std::vector<Generated> all;
  for (const std::string& name : key_forms(GetParam()))
    for (Generated& g : texts_for(name)) all.push_back(std::move(g));
  expect_masked(all);
  EXPECT_GT(all.size(), 10000u);
}

INSTANTIATE_TEST_SUITE_P(EveryKey, GeneratedSecret, testing::ValuesIn(qn_util::secret::KEYS),
                         [](const testing::TestParamInfo<std::string_view>& key) {
                           std::string name;
                           for (char c : key.param) name += c == '-' ? std::string("_hyphen_") : std::string(1, c);
                           return name;
                         });

TEST(Secret, NoGeneratedUrlCredentialShows) {
  const std::vector<Generated> all = urls();
  expect_masked(all);
  EXPECT_GT(all.size(), 100u);
}

// A value that is no string ends at a blank, tab, line feed or comma, and at a "/", ";", "&",
// quote or closing bracket only where the word of its key makes that a separator: a path
// shows after the value in its part, a token that holds such a character of its own, or
// follows a word that does, is hidden whole.
// A backslash keeps the next character in the value, and an encoded character never ends it.
TEST(Secret, AValueEndsWhereItsTextEndsIt) {
  const Case cases[] = {
      {"/home/ana/My Games/Secret:" + SECRET + "/game.nes", "/home/ana/My Games/Secret:***/game.nes"},
      {"/home/ana/My Games/Top Secret: " + SECRET + " Quest/game.nes",
       "/home/ana/My Games/Top Secret: *** Quest/game.nes"},
      {"games/password=" + SECRET + ".nes", "games/password=***"},
      {"token=S3/CR3TX==", "token=***"},
      {"https://h/v1?token=S3/CR3TX&room=a", "https://h/v1?token=***&room=a"},
      {"a=1&token=" + SECRET + "&b=2", "a=1&token=***&b=2"},
      {"credential=S3&CR3TX", "credential=***"},
      {"user=a;password=" + SECRET + ";host=h", "user=a;password=***;host=h"},
      {"password=S3;CR3TX", "password=***"},
      {"\"credential=" + SECRET + "\" and more", "\"credential=***\" and more"},
      {"say \"hi\" password=S3\"CR3TX", "say \"hi\" password=***"},
      {"Ana's/password=S3'CR3TX/x", "Ana's/password=***/x"},  // an apostrophe opens nothing
      {"'x' 'password=" + SECRET + "' x", "'x' 'password=***' x"},
      {"(password=" + SECRET + ") x", "(password=***) x"},
      {"password=S3)CR]3T}X", "password=***"},
      {"{token:" + SECRET + "}", "{token:***}"},
      {"[secret=" + SECRET + "]", "[secret=***]"},
      {"password=S3\\ CR3\\,TX x", "password=*** x"},
      {"password=S3%20CR3TX%2Fx%2C y", "password=*** y"},
      {"/a/Secret%3A" + SECRET + "/b", "/a/Secret%3A***/b"},
      {"/a/Secret:S3%2FCR3TX", "/a/Secret:***"},
      {"/a/Top Secret:S3/CR3TX", "/a/Top Secret:***"},
      {"stun:h/x?;&('\"[{ credential=S3/C;R&3'T\")X]}", "stun:h/x?;&('\"[{ credential=***"},
      {"\"a\" \"secret = " + SECRET + "\" b", "\"a\" \"secret = ***\" b"},
  };
  for (const Case& c : cases) EXPECT_EQ(masked(c.text), c.masked) << c.text;
}

// A key inside a text between quotes that holds blanks, as a message quotes a path: its value
// ends at the quote that closes the text, where that quote ends a word, so the quote and what
// follows stay; the text masked again, as a message is on its way out, stays the same. A
// quote that ends no word is part of the value, and an apostrophe inside a word opens nothing.
TEST(Secret, AValueInAQuotedTextWithBlanksEndsAtItsClosingQuote) {
  const Case cases[] = {
      {"create \"/tmp/a b/x/secret=" + SECRET + "\": Not a directory", "create \"/tmp/a b/x/secret=***\": Not a directory"},
      {"at \"/tmp/a b/password=" + SECRET + "\" (moved or deleted?).", "at \"/tmp/a b/password=***\" (moved or deleted?)."},
      {"{\"path\": \"/a b/secret=" + SECRET + "\"}", "{\"path\": \"/a b/secret=***\"}"},
      {"[\"/a b/secret=" + SECRET + "\"]", "[\"/a b/secret=***\"]"},
      {"read \"a b: password=" + SECRET + "\".", "read \"a b: password=***\"."},
      {"say 'My Games/token=" + SECRET + "' ok", "say 'My Games/token=***' ok"},
      {"x `a b/token=" + SECRET + "`, y", "x `a b/token=***`, y"},
      {"\"a b/password=S3\"CR3TX\" x", "\"a b/password=***\" x"},
      {"\"a b/password=S3\":CR3TX x", "\"a b/password=*** x"},
      {"it's a b/password=S3'CR3TX' x", "it's a b/password=*** x"},
      {"\"a b\" \"c d/token=S3\"CR3TX x", "\"a b\" \"c d/token=*** x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masked(c.text), c.masked) << c.text;
    EXPECT_EQ(masked(c.masked), c.masked) << c.text;
  }
}

// Masked again, a text stays as it is: a mask beside a mask reads as one, and a value that the
// text masked again would read on past what ended it is hidden so far at once. A value that
// starts like the mask is still a value.
TEST(Secret, AMaskedTextMaskedAgainStaysTheSame) {
  const Case cases[] = {
      {"password=***" + SECRET + " x", "password=*** x"},
      {"\"token\": \"***" + SECRET + "\"", "\"token\": \"***\""},
      {"--credential=***" + SECRET, "--credential=***"},
      {"password=ws://ana:pa," + SECRET + "@host x", "password=*** x"},
      {"password:{\"a\": 1}*" + SECRET + " x", "password:*** x"},
      {"token:[1]" + SECRET + " x", "token:*** x"},
      {"token:@" + SECRET, "token:***"},
      // Text glued after a mask reads as part of the value masked again, so it is hidden at once.
      {"password=token:\"a b\"xyz x", "password=*** x"},
      {"{password='token'=" + SECRET + "} x", "{password=***} x"},
      {"{}token\": S3CR3TXsecret:\"b c\"` x", "{}token\": *** x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masked(c.text), c.masked) << c.text;
    EXPECT_EQ(masked(c.masked), c.masked) << c.text;
  }
}

// A key with nothing after it on its line has an empty value: the line after it keeps its own
// key and value, and the mask hides that one too. A value written below its key on an indented
// line is still its value, and a key that follows a key is hidden as the first one's value,
// its own value with it.
TEST(Secret, AKeyWithoutAValueLeavesTheNextKeyItsOwn) {
  const Case cases[] = {
      {"password:\ntoken: " + SECRET, "password:***\ntoken: ***"},
      {"password:\r\ntoken: " + SECRET + "\nnext", "password:***\r\ntoken: ***\nnext"},
      {"password= \nnext token=" + SECRET, "password=*** \nnext token=***"},
      {"credential = password = " + SECRET, "credential = *** = ***"},
      {"credential=password=" + SECRET + " x", "credential=*** x"},
      {"password: my_token: " + SECRET, "password: *** ***"},
      {"password:\n  token: " + SECRET, "password:\n  *** ***"},
      {"passphrase:\n\t" + SECRET + "\nx", "passphrase:\n\t***\nx"},
      {"{\"password\":\n\"token\": \"" + SECRET + "\"}", "{\"password\":***\n\"token\": \"***\"}"},
      {"{\"password\": \"ice_token\": \"" + SECRET + "\"}", "{\"password\":*** \"ice_token\": \"***\"}"},
      // Where the mask of the empty value would stand glued to the next name, that name and its
      // value are hidden with it: masked again, the text would read them as the first value.
      {R"({\"password\":\"token\":\")" + SECRET + R"(\"})", R"({\"password\":***})"},
      // A quoted string that is followed by a colon but ends in no key is hidden as a value, and
      // what stands glued after it with it.
      {"{\"password\": \"" + SECRET + "\": 1}", "{\"password\": \"***\"*** 1}"},
  };
  for (const Case& c : cases) EXPECT_EQ(masked(c.text), c.masked) << c.text;
}

// A key glued after a string, an object or a list, or inside text that a value goes on over,
// is read as any key is: its value is hidden whatever blanks stand at its "=" or ":", and the
// text after it shows as it would after the pair.
TEST(Secret, AKeyGluedAfterAValueHidesItsValue) {
  const Case cases[] = {
      {"password=[1,2]token: " + SECRET, "password=*** ***"},
      {"/nonexistent/password={}token =" + SECRET + ".fm2", "/nonexistent/password=*** =***"},
      {"password={\"k\": [1]}api_key = " + SECRET + " x", "password=*** = *** x"},
      {"x=[1]token: " + SECRET, "x=[1]token: ***"},
      // What stands glued after a string goes on as a value, as a shell reads "password=\"a\"b".
      {"password=\"S3\"CR3TX x", "password=\"***\"*** x"},
      {"password=\"a\"token: " + SECRET, "password=\"***\"*** ***"},
      {"password='a'token :" + SECRET, "password='***'*** :***"},
      {"/a/password = \"b\"token: " + SECRET + "/c", "/a/password = \"***\"*** ***/c"},
      {"{\"password\":\"a\"token : \"S3 CR3TX\", \"b\": 1}", "{\"password\":\"***\"*** : \"***\", \"b\": 1}"},
      {R"({\"password\":\"a\"token: )" + SECRET + "}", R"({\"password\":\"***\"*** ***})"},
      {"password=token:\"a b\"secret: " + SECRET, "password=*** ***"},
      {"password=ab\\ token: " + SECRET, "password=*** ***"},
      // The quote that ends a string may as well open the value of a key the string ends with.
      {"say 'a password='S3 CR3TX' ok", "say 'a password='***' ok"},
      {"token='a password='S3 CR3TX' ok", "token='***'*** ok"},
      {"token=\"a b password=\"S3 CR3TX\" ok", "token=\"***\"*** ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masked(c.text), c.masked) << c.text;
    EXPECT_EQ(masked(c.masked), c.masked) << c.text;
  }
}

// A key, the quote that closes its name and its "=" or ":" may be written with JSON escapes,
// any letter, in either case, its hex digits in either case, a level down too, and
// percent-encoded; JSON reads them as the characters they stand for, and so does the mask.
TEST(Secret, AKeyWrittenWithJsonEscapesHidesItsValue) {
  const Case cases[] = {
      {R"({"\u0070assword": ")" + SECRET + R"("})", R"({"\u0070assword": "***"})"},
      {R"({"P\u0041SSWORD": "S3 CR3TX"})", R"({"P\u0041SSWORD": "***"})"},
      {R"({"api\u005Fkey": 918273645})", R"({"api\u005Fkey": ***})"},
      {R"({"api\u002dkey": [1, 2]})", R"({"api\u002dkey": ***})"},
      {R"({"\u0074\u006F\u006B\u0065\u006E": ")" + SECRET + R"("})", R"({"\u0074\u006F\u006B\u0065\u006E": "***"})"},
      {R"(ice_\u0074oken=)" + SECRET, R"(ice_\u0074oken=***)"},
      {R"({"x":"{\"\\u0070assword\": \"S3 CR3TX\"}"})", R"({"x":"{\"\\u0070assword\": \"***\"}"})"},
      {R"({"x":"{\u0022password\u0022:\u0022S3 CR3TX\u0022}"})", R"({"x":"{\u0022password\u0022:\u0022***\u0022}"})"},
      {R"({"x":"password\u003d)" + SECRET + R"("})", R"({"x":"password\u003d***"})"},
      {R"(token\u003A)" + SECRET + " x", R"(token\u003A*** x)"},
      {R"(token\\u003a)" + SECRET + " x", R"(token\\u003a*** x)"},
      {R"(password\u0020=\u0020)" + SECRET, R"(password\u0020=\u0020***)"},
      {R"({"x":"token:\t\"S3 CR3TX\""})", R"({"x":"token:\t\"***\""})"},
      {R"({"x":"password:\n  )" + SECRET + R"("})", R"({"x":"password:\n  ***"})"},
      {"%5Cu0070assword=" + SECRET, "%5Cu0070assword=***"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masked(c.text), c.masked) << c.text;
    EXPECT_EQ(masked(c.masked), c.masked) << c.text;
  }
  // An escape that reads as no key, or a key with no "=" or ":", is no secret.
  for (const std::string text :
       {R"(\u0070asswords=3)", R"(\u0070assword_hint)", R"(\u00zzassword=3)", R"(\\u0070assword)"})
    EXPECT_EQ(masked(text), text);
}

// The part of a path after a key's value shows, whatever blanks stand around the key's "=" or
// ":": a key word in a folder's name hides only the rest of that folder's name.
TEST(Secret, APathKeepsItsTailAfterAKeyAndABlank) {
  const Case cases[] = {
      {"/home/ana/My Games/Secret: Evermore/game.nes", "/home/ana/My Games/Secret: ***/game.nes"},
      {"/home/ana/Secret :Evermore/game.nes", "/home/ana/Secret :***/game.nes"},
      {"/home/ana/Secret = Evermore/saves/game.nes", "/home/ana/Secret = ***/saves/game.nes"},
      {"/home/ana/Password:\tEvermore/game.nes", "/home/ana/Password:\t***/game.nes"},
  };
  for (const Case& c : cases) EXPECT_EQ(masked(c.text), c.masked) << c.text;
}

// What is no secret stays as typed: a word that only starts with a key, a name that holds one
// in its middle, a URL without "@", a pad map, a path, percent forms that encode nothing.
TEST(Secret, WhatIsNoSecretStays) {
  for (const std::string& text :
       {std::string("South=A,East=B,Start=none"), std::string("stun:a username=u"), std::string("tokens=3"),
        std::string("token_count:3"), std::string("password_hint"), std::string("ws://127.0.0.1:3536"),
        std::string("/home/ana/game.nes"), std::string("100%"), std::string("%zz%3"), std::string("16:9"),
        std::string("a@b"), std::string("/home/ana/Secret of the Cave/game.nes"), std::string("My Secrets: x"),
        std::string("Top Secret"), std::string("token_count : 3"), std::string("{\"tokens\": 3}")})
    EXPECT_EQ(masked(text), text);
}

// A piece of a longer argument shows as it does in the whole: the password of a URL that a
// comma splits into two pieces is hidden in both, and so is a piece of a quoted value.
TEST(Secret, APieceIsMaskedAsInTheWhole) {
  const std::string whole = "South=turn:ana:pa," + SECRET + "@h,East=B";
  EXPECT_EQ(masked_part(whole, 0, 17), "South=turn:***");
  EXPECT_EQ(masked_part(whole, 18, 27), "***@h");
  EXPECT_EQ(masked_part(whole, 28, whole.size()), "East=B");
  EXPECT_EQ(masked_part("a credential=\"x y\"", 16, 17), "***");
  EXPECT_EQ(masked_part("a credential=x y", 15, 16), "y");
  EXPECT_EQ(masked_part("abc", 1, 99), "bc");
  const std::string_view view = whole;
  EXPECT_EQ(shown_part(view, view.substr(18, 9)), "\"***@h\"");
  // A piece that does not lie in the whole is shown on its own.
  EXPECT_EQ(shown_part("abc", "ws://ana:x@h"), "\"ws://***@h\"");
}

// Shown: masked first, then quoted, so the quote cannot hide a URL from the mask and the mask
// cannot eat the quote or what follows it.
TEST(Secret, ShownMasksThenQuotes) {
  EXPECT_EQ(shown("\"turn:ana:" + SECRET + "@h\""), "\"\\\"turn:***@h\\\"\"");
  EXPECT_EQ(shown("credential=" + SECRET), "\"credential=***\"");
  EXPECT_EQ(shown("a\x1b[2J\xc2\x9b\xff"), "\"a\\u{1b}[2J\\u{9b}\xEF\xBF\xBD\"");
  EXPECT_EQ(shown("a\u202Eb\u2028"), "\"a\\u{202e}b\\u{2028}\"");
  EXPECT_EQ("got " + shown("password=" + SECRET) + ", expected a number", "got \"password=***\", expected a number");
}

TEST(Secret, TokensAndWhatFollowsASecretKey) {
  const auto tokens = qn_util::secret::tokenize(" stun:a,,Credential=b\rc\td ");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].text, "stun:a");
  EXPECT_EQ(tokens[0].offset, 1u);
  EXPECT_EQ(tokens[1].text, "Credential=b\rc");  // a carriage return is part of a token
  EXPECT_EQ(tokens[2].number, 3u);
  EXPECT_FALSE(tokens[0].after_key);
  EXPECT_FALSE(tokens[1].after_key);
  EXPECT_TRUE(tokens[2].after_key);
  EXPECT_EQ(qn_util::secret::key_value("x=password:y"), 11u);
  EXPECT_EQ(qn_util::secret::key_value("{\"password\":\"y\"}"), 12u);
  EXPECT_EQ(qn_util::secret::key_value("username=u"), std::nullopt);
}
