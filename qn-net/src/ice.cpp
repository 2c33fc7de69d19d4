#include "qn_net/ice.hpp"

#include <cctype>
#include <optional>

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

constexpr std::string_view CREDENTIAL_KEY = "credential=";
constexpr std::string_view MASK = "***";

// A mistyped token may be a credential ("credentail=..."): what follows "=" is never shown.
std::string_view shown_token(std::string_view token) {
  const size_t eq = token.find('=');
  return eq == std::string_view::npos ? token : token.substr(0, eq + 1);
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }

bool is_credential_key(std::string_view token) { return starts_with_ignore_ascii_case(token, CREDENTIAL_KEY); }

// The refusal of a token that is not a URL, naming it only as far as it may be shown.
std::string not_a_url(const IceToken& token) {
  if (!token.after_credential) return "'" + std::string(shown_token(token.text)) + "' is not a stun:/turn: URL";
  return "token " + std::to_string(token.number) +
         ", which follows the credential, is not a stun:/turn: URL (a credential ends at the first blank, tab, line "
         "feed or comma)";
}

// A URL's user information ("scheme:[//]user:password@host"): where the part to hide
// starts and where its last "@" is. Neither an ICE URL nor a signalling URL takes one, but a
// user may write it, and whatever is shown of the token must not carry the password.
struct UserInfo {
  size_t start = 0;
  size_t at = 0;
};
std::optional<UserInfo> user_info(std::string_view token) {
  const size_t colon = token.find(':');
  const size_t at = token.rfind('@');
  if (colon == 0 || colon == std::string_view::npos || at == std::string_view::npos || at < colon) return std::nullopt;
  for (char c : token.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  size_t start = colon + 1;
  if (token.substr(start).starts_with("//")) start += 2;
  return UserInfo{start, at};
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
  std::string out;
  size_t copied = 0;
  for (const IceToken& token : tokenize(text)) {
    if (token.after_credential) {
      out.append(text, copied, token.offset - copied);
      out += MASK;
    } else if (is_credential_key(token.text)) {
      out.append(text, copied, token.offset + CREDENTIAL_KEY.size() - copied);
      out += MASK;
    } else if (const auto info = user_info(token.text)) {
      out.append(text, copied, token.offset + info->start - copied);
      out += MASK;
      copied = token.offset + info->at;
      continue;
    } else {
      continue;
    }
    copied = token.offset + token.text.size();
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
  for (const IceToken& t : tokenize(text)) {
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
