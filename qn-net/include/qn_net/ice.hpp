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

  // The tokens of `qn_util::secret::tokenize`, the split the mask reads too, so the mask
  // hides whatever this could take as part of a credential: stun:/stuns:/turn:/turns: URLs,
  // "username=...", "credential=...", "none" (adds nothing) and "default" (the two default
  // URLs). A TURN URL needs both a user name and a credential; a URL with user information
  // ("user:pass@") is refused. A refused token is quoted only up to its first "=" and through
  // the mask, and one after a secret key or with user information only by its number.
  static qn_util::Result<IceConfig, IceParseError> parse(std::string_view text);

  // One line for the log: how many URLs, and whether TURN is among them.
  std::string describe() const;

  friend bool operator==(const IceConfig&, const IceConfig&) = default;
};

}  // namespace qn_net::ice
