#pragma once
// The ICE servers a netplay peer uses to find a path to the other: STUN and TURN URLs as
// the user writes them on the command line or in the settings, with the TURN user name and
// credential. The credential is a secret: nothing here prints it, describe() included.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_util/result.hpp"

namespace qn_net::ice {

// One token of ICE text. The text is split at blanks, tabs, line feeds and commas (runs of
// them skipped), and the parser and the log's mask both read it through this one split, so
// the mask hides exactly what the parser could take as part of a credential.
struct IceToken {
  std::string_view text;
  size_t offset = 0;  // where it starts in the text
  size_t number = 0;  // 1 for the first token
  // It comes after a credential key ("credential=" in any letter case, or mistyped with
  // ":"): a credential that holds a separator goes on into the tokens that follow its key,
  // so none of them may be shown.
  bool after_credential = false;
};
std::vector<IceToken> tokenize(std::string_view text);

// The text as it may be logged or echoed, each hidden part replaced by "***", separators
// kept: the value of every credential key ("credential" in any letter case followed by "="
// or, mistyped, ":") and every token after one; the value of an option glued to it
// ("--ice=***"); and the user information of anything written as a URL ("turn:***@host",
// "--x=ws://***@host"), up to its last "@" even where the password holds a comma.
std::string mask_credentials(std::string_view text);

struct IceParseError {
  std::string reason;

  // "ICE servers: {reason} (expected ...)": one sentence that also says what is accepted.
  std::string message() const;
  friend bool operator==(const IceParseError&, const IceParseError&) = default;
};

struct IceConfig {
  std::vector<std::string> urls;  // as written, case kept
  std::optional<std::string> username;
  std::optional<std::string> credential;

  // Two public STUN servers, no credentials.
  static IceConfig default_config();

  // The tokens of `tokenize`: stun:/stuns:/turn:/turns: URLs, "username=...",
  // "credential=...", "none" (adds nothing) and "default" (the two default URLs). A TURN URL
  // needs both a user name and a credential; a URL with user information ("user:pass@")
  // is refused. A refused token is quoted only up to its first "=" and through the mask, and
  // one after a credential key or with user information only by its number.
  static qn_util::Result<IceConfig, IceParseError> parse(std::string_view text);

  // One line for the log: how many URLs, and whether TURN is among them.
  std::string describe() const;

  friend bool operator==(const IceConfig&, const IceConfig&) = default;
};

}  // namespace qn_net::ice
