#pragma once
// What of a user's text may be a secret, and the one form in which a message repeats user
// text: the secret parts hidden first, then the rest quoted with its control characters
// escaped. The order matters: quoted, a URL no longer starts its piece of text and a key no
// longer ends its word, and a mask run over a whole sentence hides the sentence's own words
// after a key. So every message masks the user's text where it takes it in, never the
// message it made.
//
// What is hidden ("***" in its place):
// - the value of a secret key: one of `KEYS`, in any letter case, ending a word and followed
//   by "=" or ":" ("password=x", "ICE_TOKEN:x", "--credential=x"), and every token after the
//   key in the same text, which may be a piece of a value that holds a blank or a comma;
// - the value of an option glued to it ("--ice=..."): no option is written so, and the value
//   may be anything;
// - the user information of anything written as a URL, wherever a scheme and its colon stand
//   in a word ("turn:***@host", "x=ws://***@host", "\"ws://***@host\"", "{\"k\":\"ws://***@h\"}"),
//   up to its last "@" even where the password holds a comma or a colon.
// A percent-encoded character reads as the character it encodes ("credential%3Dx",
// "ws%3A%2F%2Fana%3Apw%40host"), so a key or URL pasted in its encoded form is found too;
// the text shown keeps the encoding.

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
// skipped). The ICE server list is read through the same split, so the mask hides exactly
// what its parser could take as part of a credential.
struct Token {
  std::string_view text;
  size_t offset = 0;  // where it starts in the text
  size_t number = 0;  // 1 for the first token
  // It comes after a secret key: a value that holds a separator goes on into the tokens
  // that follow its key, so none of them may be shown.
  bool after_key = false;
};
std::vector<Token> tokenize(std::string_view text);

// Where the value of the first secret key in a token starts; none without a key.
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
