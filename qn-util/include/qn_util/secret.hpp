#pragma once
// What of a user's text may be a secret, and the one form in which a message repeats user
// text: the secret parts hidden first, then the rest quoted with its control characters
// escaped. The order matters: quoted, a URL no longer starts its piece of text and a key no
// longer ends its word, and a mask run over a whole message takes the message's own words
// after a key for its value ("token: expected a string"). So every message masks the user's
// text where it takes it in. A program may still mask each message whole on its way out, as a
// guard for text that came in some other way: the quotes around a text masked there end the
// values in it, so the words after it stay, though a message's own words that follow a key's
// "=" or ":" do not. A text masked again stays as it is (`masked` of `masked` is the same), so
// a message masked where it took its text in and again on its way out shows the same: where
// the text as masked would read a value on past where it ended (text glued after a mask reads
// as part of it), that much is hidden at once. The mask fails safe: where it cannot tell
// where a value ends, it hides more, never less.
//
// What is hidden ("***" in its place):
// - the value of a secret key, and only the value: a key is one of `KEYS`, in any letter case,
//   at the end of any name, followed by "=" or ":" with or without blanks around it and after
//   the quote that closes a quoted name ("password=x", "ICE_TOKEN : x", "--credential=x",
//   "\"password\": \"x\"", the same escaped inside a JSON string), wherever it stands: glued
//   after a string, an object or a list, inside a value. Any of
//   its characters, the quote that closes its name and its "=" or ":" may be written as JSON
//   escapes, as JSON reads them, a level down too ("\"\\u0070assword\": ...", "\\\\u0070",
//   "\\u0022", "password\\u003dx"). A quoted name's value may stand after any whitespace JSON
//   allows around its ":", on a line after the name too, and escaped where the JSON stands
//   inside a JSON string ("\"password\":\n  \"x\""); blanks escaped at any level stand
//   around any key's "=" or ":" as blanks do. The value is
//   - a quoted string: what stands between its quotes, its escapes read ("\"a\\\"b\""), its
//     quotes escaped as "\\u0022" too; what stands glued after its closing quote goes on as a
//     value that is no string, as a shell reads "password=\"a\"b" ("password=\"***\"***"), and
//     where a key inside it ends it with its "=" or ":", that key's value read from the closing
//     quote is hidden too ("'a password='***'");
//   - an object or a list: all of it, to the bracket that closes it;
//   - a JSON member's number or word: up to a blank, comma or closing bracket;
//   - anything else: up to a blank, tab, line feed, comma or the carriage return of a CRLF (in
//     a text between double quotes or backticks, a line feed or tab escaped too: "\\n"), or up
//     to a character that the word of its key has made a separator: a "/" where the key names
//     a part of a path (a "/" came before it, and no "?" of a URL's query since), a ";" or "&"
//     where one came before (a "?" too, for "&"), a quote, backtick or bracket that is open, or
//     the quote that closes a text between quotes, backticks or apostrophes that holds blanks
//     and the key, where that quote ends a word ("create \"/My Games/x/secret=***\": ..."). So
//     a path shows all but the value in the part that holds the key
//     ("/My Games/Secret:***/game.nes"), while a token that holds a "/" or ";" of its own
//     ("token=ab/cd==") is hidden whole. A key word inside a value does not end it
//     ("password=My/Passwd:Is/Long" is hidden whole): a key in a value is read as well, and
//     its value hidden with the one around it, and a string it starts with its closing
//     quote. What stands glued after an object, a list or a string goes on as such a value,
//     its keys read as the keys of any value are ("password=[1]token: ***" shows
//     "password=*** ***"), and a separator inside a URL's user information ends none
//     ("password=ws://a:b,c@h" is hidden whole);
//   - nothing, where the key's line ends after it (a value may stand on the lines after its
//     key only while they are indented, or after a quoted name). The next line keeps its key
//     and value, hidden ("password:***\ntoken: ***"); a key that follows a key on its line is
//     taken for the first one's value, and its own value is hidden too
//     ("credential = *** = ***"); a quoted name that a key ends is no value
//     ("{\"password\":***\n\"token\": \"***\"}"), though where it stands glued after the
//     mask, masked again it would be, so it is hidden with its value ("{\\\"password\\\":***}");
// - the value of an option glued to it ("--ice=..."), up to the next blank or comma: no
//   option is written so, and the value may be anything;
// - the user information of anything written as a URL, wherever a scheme and its colon stand
//   in a word ("turn:***@host", "x=ws://***@host", "\"ws://***@host\"", "{\"k\":\"ws://***@h\"}"),
//   up to its last "@" even where the password holds a comma or a colon.
// A percent-encoded character reads as the character it encodes ("credential%3Dx",
// "ws%3A%2F%2Fana%3Apw%40host"), so a key or URL pasted in its encoded form is found too;
// the text shown keeps the encoding. Only a character written as itself ends a value: an
// encoded blank or "/" is part of an encoded value ("password=a%20b%2Fc").

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn_util::secret {

inline constexpr std::string_view MASK = "***";

inline constexpr std::array<std::string_view, 9> KEYS = {"credential", "password", "passwd",  "passphrase", "secret",
                                                         "token",      "apikey",   "api_key", "api-key"};

// One token of text: the text is split at blanks, tabs, line feeds and commas (runs of them
// skipped). The ICE server list is read through the same split, and a value that is no
// quoted string ends at least there, so the mask hides all its parser takes as a credential.
struct Token {
  std::string_view text;
  size_t offset = 0;  // where it starts in the text
  size_t number = 0;  // 1 for the first token
  // It comes after a secret key. A credential typed with a blank or comma in it goes on into
  // the tokens after its key, which the mask shows: a reader that refuses one of them names it
  // only by its number.
  bool after_key = false;
};
std::vector<Token> tokenize(std::string_view text);

// Where the value of the first secret key in a token starts, in any form the mask knows;
// none without a key.
std::optional<size_t> key_value(std::string_view token);

// [from, to) in a text.
using Span = std::pair<size_t, size_t>;

// The user information of every URL in the text, each from after its scheme (and "//") to
// its last "@" before the next URL of the same word.
std::vector<Span> user_info_spans(std::string_view text);

// The text with every secret part replaced by `MASK`, separators kept.
std::string masked(std::string_view text);
// The piece [from, to) of `whole` as it shows in `masked(whole)`: a piece read on its own
// may miss a secret that its neighbours make plain ("pa" of "turn:ana:pa,ss@host").
std::string masked_part(std::string_view whole, size_t from, size_t to);

// The form every message gives user text: `text::quoted` of the masked text.
std::string shown(std::string_view text);
// The same for a piece of a longer argument (`part` lies inside `whole`), masked as it is
// in the whole.
std::string shown_part(std::string_view whole, std::string_view part);

}  // namespace qn_util::secret
