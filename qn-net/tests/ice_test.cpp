#include "qn_net/ice.hpp"

#include <string>

#include <gtest/gtest.h>

using qn_net::ice::IceConfig;

namespace {

const std::string EXPECTED_TAIL =
    " (expected space-separated stun:/turn: URLs, optional username=... credential=..., or 'none' for same machine / "
    "LAN only)";

std::string reason_of(std::string_view text) {
  auto r = IceConfig::parse(text);
  if (r.ok()) return "accepted";
  const std::string msg = r.error().message();
  EXPECT_EQ(msg, "ICE servers: " + r.error().reason + EXPECTED_TAIL);
  return r.error().reason;
}

}  // namespace

TEST(IceConfig, EmptyListForms) {
  for (const char* text : {"", "none", "NoNe", " , \n\t", "none none"}) {
    auto r = IceConfig::parse(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_TRUE(r->urls.empty());
    EXPECT_EQ(r->describe(), "no ICE servers (same machine / LAN only)");
  }
}

TEST(IceConfig, DefaultTurnAndCredentialsInAnyOrder) {
  for (const char* text : {"default turn:relay.example:3478 username=u credential=secret",
                           "credential=secret,username=u,TURN:relay.example:3478,DEFAULT"}) {
    auto r = IceConfig::parse(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(r->urls.size(), 3u);
    EXPECT_EQ(r->username, "u");
    EXPECT_EQ(r->credential, "secret");
    EXPECT_EQ(r->describe(), "3 ICE server URLs incl. TURN");
    EXPECT_EQ(r->describe().find("secret"), std::string::npos);
  }
  auto d = IceConfig::parse("default");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, IceConfig::default_config());
  EXPECT_EQ(d->describe(), "2 ICE server URLs");
  EXPECT_FALSE(d->username.has_value());
}

TEST(IceConfig, UrlsAreKeptAsWrittenAndLaterCredentialsWin) {
  auto r = IceConfig::parse("STUN:Host:1 stuns:h turns:t username=a username= credential=x credential=y");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->urls, (std::vector<std::string>{"STUN:Host:1", "stuns:h", "turns:t"}));
  EXPECT_EQ(r->username, "");
  EXPECT_EQ(r->credential, "y");
  EXPECT_EQ(r->describe(), "3 ICE server URLs incl. TURN");
  auto one = IceConfig::parse("stun:a");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->describe(), "1 ICE server URL");
}

TEST(IceConfig, Rejections) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"stun:", "\"stun:\" is not a stun:/turn: URL"},
      {"stuns:", "\"stuns:\" is not a stun:/turn: URL"},
      {"relay:1", "\"relay:1\" is not a stun:/turn: URL"},
      {"Username=u stun:a", "\"Username=\" is not a stun:/turn: URL"},
      // A mistyped secret is not echoed.
      {"turn:r username=u credentail=hunter2", "\"credentail=\" is not a stun:/turn: URL"},
      {"turn:r", "a turn: URL needs username=... and credential=..."},
      {"turn:r username=u", "a turn: URL needs username=... and credential=..."},
      {"stun:a TURNS:r credential=c", "a turn: URL needs username=... and credential=..."},
      {"username=u", "username/credential given without a turn: URL"},
      {"none credential=c", "username/credential given without a turn: URL"},
      {"stun:a username=u", "accepted"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(c.text), c.reason) << c.text;
}

// A credential may hold any character; whatever the split makes of it, no refusal and no
// masked text shows a piece of it.
TEST(IceConfig, ACredentialIsNeverShownHoweverItSplits) {
  const std::string secret = "S3CR3T";
  const std::string forms[] = {" " + secret,        "ab " + secret,       "ab," + secret,  "ab\r" + secret,
                               "ab\n" + secret,     "ab\t" + secret,      "ab=" + secret,  "\"" + secret + "\"",
                               "'" + secret + " x'", "x, turn:" + secret};
  for (const std::string& form : forms) {
    for (const std::string& key : {std::string("credential="), std::string("CREDENTIAL=")}) {
      const std::string text = "turn:example.org username=ana " + key + form + " stun:after";
      auto r = IceConfig::parse(text);
      if (!r.ok()) {
        EXPECT_EQ(r.error().message().find(secret), std::string::npos) << r.error().message();
      }
      const std::string masked = qn_net::ice::mask_credentials(text);
      EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
      EXPECT_TRUE(masked.starts_with("turn:example.org username=ana " + key + "***")) << masked;
    }
  }
  // The split part of a credential is refused by its position alone.
  EXPECT_EQ(reason_of("turn:example.org username=ana credential= s3cr3t"),
            "token 4, which follows the credential, is not a stun:/turn: URL (a credential ends at the first blank, "
            "tab, line feed or comma)");
  // A URL's user information is its password, whatever the scheme: refused without being
  // repeated, and masked wherever the text is shown.
  for (const std::string& url : {"turn:ana:" + secret + "@host:3478", "TURNS:ana:" + secret + "@h", "stun:" + secret + "@h"}) {
    const std::string text = "stun:a " + url + " username=ana credential=x";
    auto r = IceConfig::parse(text);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().reason,
              "token 2 holds a user name or password before '@', which an ICE URL does not take (give the TURN user "
              "name and credential as username=... and credential=...)");
    const std::string masked = qn_net::ice::mask_credentials(text);
    EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
  }
  EXPECT_EQ(qn_net::ice::mask_credentials("turn:ana:pw@host:3478,ws://ana:p@ss@h x@y"), "turn:***@host:3478,ws://***@h x@y");
  // Separators stay, so the log still shows the text's shape; tokens before the key are kept.
  EXPECT_EQ(qn_net::ice::mask_credentials("stun:a,credential=x y,,z\tusername=u"), "stun:a,credential=*** ***,,***\t***");
  EXPECT_EQ(qn_net::ice::mask_credentials("credential="), "credential=***");
  EXPECT_EQ(qn_net::ice::mask_credentials("stun:a username=u"), "stun:a username=u");
}

// Every way a secret reaches an echoed argument: a credential key mistyped with ":", an
// option glued to its value, a URL glued to an option or to a key, a password holding a
// comma (which ends a token but not a URL) or a piece that looks like a scheme.
TEST(IceConfig, TheMaskCoversEveryFormASecretIsTypedIn) {
  const std::string secret = "S3CR3TX";
  struct Case {
    std::string text;
    std::string masked;
  };
  const Case cases[] = {
      {"credential:" + secret, "credential:***"},
      {"CREDENTIAL:" + secret + ",tail", "CREDENTIAL:***,***"},
      {"ice_credential=" + secret, "ice_credential=***"},
      {"--credential=" + secret, "--credential=***"},
      {"--ice=turn:ana:" + secret + "@t.example:3478", "--ice=***"},
      {"-x=" + secret, "-x=***"},
      {"x=ws://ana:" + secret + "@127.0.0.1:3536", "x=ws://***@127.0.0.1:3536"},
      {"ws://ana:pa," + secret + "@h", "ws://***@h"},
      {"turn:ana:pa," + secret + ":x@h", "turn:***@h"},
      {"stun:a,stun:b@h", "stun:***@h"},  // which URL the "@" ends is unknown: both hidden
  };
  for (const Case& c : cases) EXPECT_EQ(qn_net::ice::mask_credentials(c.text), c.masked) << c.text;
  // The parser quotes a refused token through the same mask.
  auto r = IceConfig::parse("credential:" + secret);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().reason, "\"credential:***\" is not a stun:/turn: URL");
}

TEST(IceConfig, TokensAndWhatFollowsACredentialKey) {
  const auto tokens = qn_net::ice::tokenize(" stun:a,,Credential=b\rc\td ");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].text, "stun:a");
  EXPECT_EQ(tokens[0].offset, 1u);
  EXPECT_EQ(tokens[1].text, "Credential=b\rc");  // a carriage return is part of a token
  EXPECT_EQ(tokens[2].number, 3u);
  EXPECT_FALSE(tokens[0].after_credential);
  EXPECT_FALSE(tokens[1].after_credential);
  EXPECT_TRUE(tokens[2].after_credential);
}
