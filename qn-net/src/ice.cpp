#include "qn_net/ice.hpp"

#include <algorithm>

#include "qn_util/secret.hpp"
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

using qn_util::secret::Token;

// A mistyped token may be a secret ("credentail=..."): what follows "=" is never shown, and
// what is shown of the rest goes through the mask.
std::string shown_token(std::string_view token) {
  const size_t eq = token.find('=');
  return qn_util::secret::shown(eq == std::string_view::npos ? token : token.substr(0, eq + 1));
}

bool is_secret_key(std::string_view token) { return qn_util::secret::key_value(token).has_value(); }

// The refusal of a token that is not a URL, naming it only as far as it may be shown.
std::string not_a_url(const Token& token) {
  if (!token.after_key) return shown_token(token.text) + " is not a stun:/turn: URL";
  return "token " + std::to_string(token.number) +
         ", which follows the credential, is not a stun:/turn: URL (a credential ends at the first blank, tab, line "
         "feed or comma)";
}

std::string has_user_info(const Token& token) {
  return "token " + std::to_string(token.number) +
         " holds a user name or password before '@', which an ICE URL does not take (give the TURN user name and "
         "credential as username=... and credential=...)";
}

qn_util::Err<IceParseError> fail(std::string reason) { return qn_util::err(IceParseError{std::move(reason)}); }

}  // namespace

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
  const std::vector<Token> tokens = qn_util::secret::tokenize(text);
  // A password may hold a comma, which splits it into tokens none of which looks like it:
  // the user information is found in the whole text, as the mask finds it, and refused where
  // it starts in a URL (a user name or credential may hold ":" and "@" of its own).
  for (const auto& span : qn_util::secret::user_info_spans(text)) {
    const auto after = std::upper_bound(tokens.begin(), tokens.end(), span.first,
                                        [](size_t at, const Token& t) { return at < t.offset; });
    if (after == tokens.begin()) continue;
    const Token& t = *(after - 1);
    if (span.first >= t.offset + t.text.size()) continue;
    if (!t.after_key && !is_secret_key(t.text) && !t.text.starts_with("username="))
      return fail(has_user_info(t));
  }
  for (const Token& t : tokens) {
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
