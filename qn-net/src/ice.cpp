#include "qn_net/ice.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "qn_util/text.hpp"

namespace qn_net::ice {

namespace {

constexpr std::string_view DEFAULT_URLS[] = {"stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302"};

using qn_util::text::eq_ignore_ascii_case;
using qn_util::text::starts_with_ignore_ascii_case;

// A scheme with something after its colon.
bool is_ice_url(std::string_view token) {
  for (std::string_view scheme : {"stun:", "turn:", "stuns:", "turns:"})
    if (starts_with_ignore_ascii_case(token, scheme) && token.size() > scheme.size()) return true;
  return false;
}

constexpr std::string_view MASK = "***";

// A mistyped token may be a credential ("credentail=..."): what follows "=" is never shown,
// and what is shown of the rest goes through the mask.
std::string shown_token(std::string_view token) {
  const size_t eq = token.find('=');
  return qn_util::text::quoted(mask_credentials(eq == std::string_view::npos ? token : token.substr(0, eq + 1)));
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }

// Where the value of a credential key starts: "credential" in any letter case followed by
// "=" or, mistyped, ":" ("credential=x", "ice_credential:x", "--credential=x").
std::optional<size_t> credential_value(std::string_view token) {
  constexpr std::string_view WORD = "credential";
  for (size_t at = 0; at + WORD.size() < token.size(); ++at) {
    const char sep = token[at + WORD.size()];
    if ((sep == '=' || sep == ':') && eq_ignore_ascii_case(token.substr(at, WORD.size()), WORD))
      return at + WORD.size() + 1;
  }
  return std::nullopt;
}

bool is_credential_key(std::string_view token) { return credential_value(token).has_value(); }

// The refusal of a token that is not a URL, naming it only as far as it may be shown.
std::string not_a_url(const IceToken& token) {
  if (!token.after_credential) return shown_token(token.text) + " is not a stun:/turn: URL";
  return "token " + std::to_string(token.number) +
         ", which follows the credential, is not a stun:/turn: URL (a credential ends at the first blank, tab, line "
         "feed or comma)";
}

// Where a URL's scheme ends in a piece of text ("turn:...", "x=ws://..."): the scheme starts
// after the piece's last "=" before its first ":", and is a letter then letters, digits, "+",
// "-" or ".". None when the piece is no URL.
std::optional<size_t> scheme_colon(std::string_view piece) {
  const size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const size_t eq = piece.substr(0, colon).rfind('=');
  const size_t start = eq == std::string_view::npos ? 0 : eq + 1;
  if (start == colon || !std::isalpha(static_cast<unsigned char>(piece[start]))) return std::nullopt;
  for (char c : piece.substr(start, colon - start))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  return colon;
}

// A URL's user information ("scheme:[//]user:password@host"): where the part to hide
// starts and where its last "@" is. Neither an ICE URL nor a signalling URL takes one, but a
// user may write it, and whatever is shown of the token must not carry the password.
struct UserInfo {
  size_t start = 0;
  size_t at = 0;
};
std::optional<UserInfo> user_info(std::string_view token) {
  const auto colon = scheme_colon(token);
  const size_t at = token.rfind('@');
  if (!colon || at == std::string_view::npos || at < *colon) return std::nullopt;
  size_t start = *colon + 1;
  if (token.substr(start).starts_with("//")) start += 2;
  return UserInfo{start, at};
}

// The spans of user information in the text: each runs from a URL's scheme to its last "@"
// before the next URL of the same word. A password may hold commas, which end a token but
// not a URL, and a piece of it may look like a scheme ("pa,ss:x@h").
std::vector<std::pair<size_t, size_t>> user_info_spans(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t word = 0; word < text.size();) {
    size_t word_end = word;
    while (word_end < text.size() && text[word_end] != ' ' && text[word_end] != '\t' && text[word_end] != '\n')
      ++word_end;
    const std::string_view whole = text.substr(word, word_end - word);
    std::vector<size_t> urls;
    for (size_t piece = 0; piece < whole.size();) {
      size_t piece_end = whole.find(',', piece);
      if (piece_end == std::string_view::npos) piece_end = whole.size();
      if (scheme_colon(whole.substr(piece, piece_end - piece))) urls.push_back(word + piece);
      piece = piece_end + 1;
    }
    for (size_t i = 0; i < urls.size();) {
      // The URL runs on to the first URL after its first "@": each part of the word is
      // looked at once, however many pieces look like URLs.
      const size_t at = whole.find('@', urls[i] - word);
      const size_t j = at == std::string_view::npos
                           ? urls.size()
                           : static_cast<size_t>(std::upper_bound(urls.begin() + i + 1, urls.end(), word + at) -
                                                 urls.begin());
      const size_t bound = j < urls.size() ? urls[j] : word_end;
      if (const auto info = user_info(text.substr(urls[i], bound - urls[i])))
        spans.emplace_back(urls[i] + info->start, urls[i] + info->at);
      i = j;
    }
    word = word_end + 1;
  }
  return spans;
}

std::string has_user_info(const IceToken& token) {
  return "token " + std::to_string(token.number) +
         " holds a user name or password before '@', which an ICE URL does not take (give the TURN user name and "
         "credential as username=... and credential=...)";
}

qn_util::Err<IceParseError> fail(std::string reason) { return qn_util::err(IceParseError{std::move(reason)}); }

}  // namespace

std::vector<IceToken> tokenize(std::string_view text) {
  std::vector<IceToken> tokens;
  bool after_credential = false;
  size_t pos = 0;
  while (pos < text.size()) {
    if (is_separator(text[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view token = text.substr(pos, end - pos);
    tokens.push_back(IceToken{token, pos, tokens.size() + 1, after_credential});
    after_credential = after_credential || is_credential_key(token);
    pos = end;
  }
  return tokens;
}

std::string mask_credentials(std::string_view text) {
  // The spans to hide, in order of their start; overlapping ones are hidden as one.
  std::vector<std::pair<size_t, size_t>> hidden;
  for (const IceToken& token : tokenize(text)) {
    const size_t end = token.offset + token.text.size();
    if (token.after_credential) {
      hidden.emplace_back(token.offset, end);
    } else if (const auto value = credential_value(token.text)) {
      hidden.emplace_back(token.offset + *value, end);
    } else if (const size_t eq = token.text.find('='); token.text.starts_with('-') && eq != std::string_view::npos) {
      // An option glued to its value ("--ice=..."): no option is written so, and the value
      // may be anything, a URL with a password or a credential.
      hidden.emplace_back(token.offset + eq + 1, end);
    }
  }
  for (const auto& span : user_info_spans(text)) hidden.push_back(span);
  std::sort(hidden.begin(), hidden.end());
  std::string out;
  size_t copied = 0;
  for (const auto& [from, to] : hidden) {
    if (to <= copied) continue;
    if (from >= copied) {
      out.append(text, copied, from - copied);
      out += MASK;
    }
    copied = to;
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

std::string IceParseError::message() const {
  return "ICE servers: " + reason +
         " (expected space-separated stun:/turn: URLs, optional username=... credential=..., or 'none' for same "
         "machine / LAN only)";
}

IceConfig IceConfig::default_config() {
  IceConfig c;
  for (std::string_view url : DEFAULT_URLS) c.urls.emplace_back(url);
  return c;
}

qn_util::Result<IceConfig, IceParseError> IceConfig::parse(std::string_view text) {
  IceConfig c;
  const std::vector<IceToken> tokens = tokenize(text);
  // A password may hold a comma, which splits it into tokens none of which looks like it:
  // the user information is found in the whole text, as the mask finds it, and refused where
  // it starts in a URL (a user name or credential may hold ":" and "@" of its own).
  for (const auto& span : user_info_spans(text)) {
    const auto after = std::upper_bound(tokens.begin(), tokens.end(), span.first,
                                        [](size_t at, const IceToken& t) { return at < t.offset; });
    if (after == tokens.begin()) continue;
    const IceToken& t = *(after - 1);
    if (span.first >= t.offset + t.text.size()) continue;
    if (!t.after_credential && !is_credential_key(t.text) && !t.text.starts_with("username="))
      return fail(has_user_info(t));
  }
  for (const IceToken& t : tokens) {
    const std::string_view token = t.text;
    if (token.starts_with("username=")) {
      c.username = std::string(token.substr(9));
    } else if (token.starts_with("credential=")) {
      c.credential = std::string(token.substr(11));
    } else if (eq_ignore_ascii_case(token, "none")) {
      // An explicit empty list: same machine or LAN only.
    } else if (eq_ignore_ascii_case(token, "default")) {
      for (std::string_view url : DEFAULT_URLS) c.urls.emplace_back(url);
    } else if (is_ice_url(token)) {
      if (token.find('@') != std::string_view::npos) return fail(has_user_info(t));
      c.urls.emplace_back(token);
    } else {
      return fail(not_a_url(t));
    }
  }
  if (c.urls.empty()) {
    if (c.username || c.credential) return fail("username/credential given without a turn: URL");
    return c;
  }
  for (const std::string& url : c.urls) {
    if (!starts_with_ignore_ascii_case(url, "turn")) continue;
    if (!c.username || !c.credential) return fail("a turn: URL needs username=... and credential=...");
    break;
  }
  return c;
}

std::string IceConfig::describe() const {
  if (urls.empty()) return "no ICE servers (same machine / LAN only)";
  bool turn = false;
  for (const std::string& url : urls) turn = turn || starts_with_ignore_ascii_case(url, "turn");
  std::string s = std::to_string(urls.size()) + " ICE server URL";
  if (urls.size() != 1) s += "s";
  if (turn) s += " incl. TURN";
  return s;
}

}  // namespace qn_net::ice
