#include "qn_net/ice.hpp"

#include <string>

#include <gtest/gtest.h>

#include "qn_util/secret.hpp"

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

// A credential may hold any character but those the list is split at; whatever the split makes
// of a text, no refusal shows a piece of it, and the mask hides all the parser takes as the
// credential, the characters that end a value elsewhere ("/", ";", "&", quotes, brackets)
// included.
TEST(IceConfig, ACredentialIsNeverShownHoweverItSplits) {
  const std::string secret = "S3CR3T";
  // The secret stands in the credential's own token: the mask hides it wherever the text shows.
  const std::string whole[] = {" " + secret,        "ab\r" + secret, "ab=" + secret, "\"" + secret + "\"",
                               "'" + secret + " x'", "a/b;c&d'e\"f)g]h}" + secret};
  // The secret is split off the credential at a blank, tab, line feed or comma: the parser
  // takes it as a token of its own, which it refuses by its number alone or reads as a URL,
  // and the mask, which ends a value where the parser does, hides all it takes as the
  // credential.
  const std::string split[] = {"ab " + secret, "ab," + secret, "ab\n" + secret, "ab\t" + secret, "x, turn:" + secret};
  // A URL the parser takes, holding every character that may end a value elsewhere or open
  // something that one closes, may stand before the credential.
  const std::string opener = "stun:h/x?;&('\"[{ ";
  for (const std::string& key : {std::string("credential="), std::string("CREDENTIAL=")}) {
    const auto check = [&](const std::string& form, const std::string& before = "") {
      const std::string text = before + "turn:example.org username=ana " + key + form + " stun:after";
      const std::string masked = qn_util::secret::masked(text);
      auto r = IceConfig::parse(text);
      if (!r.ok()) {
        EXPECT_EQ(r.error().message().find(secret), std::string::npos) << r.error().message();
      } else {
        EXPECT_EQ(masked.find(key + *r->credential), std::string::npos) << masked;
      }
      EXPECT_TRUE(masked.starts_with(before + "turn:example.org username=ana " + key)) << masked;
      EXPECT_NE(masked.find("***"), std::string::npos) << masked;
      return masked;
    };
    for (const std::string& form : whole) {
      EXPECT_EQ(check(form).find(secret), std::string::npos) << form;
      EXPECT_EQ(check(form, opener).find(secret), std::string::npos) << form;
    }
    for (const std::string& form : split) check(form);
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
    const std::string masked = qn_util::secret::masked(text);
    EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
  }
  EXPECT_EQ(qn_util::secret::masked("turn:ana:pw@host:3478,ws://ana:p@ss@h x@y"), "turn:***@host:3478,ws://***@h x@y");
  // Separators stay, so the log still shows the text's shape; only the value goes.
  EXPECT_EQ(qn_util::secret::masked("stun:a,credential=x y,,z\tusername=u"), "stun:a,credential=*** y,,z\tusername=u");
  EXPECT_EQ(qn_util::secret::masked("credential="), "credential=***");
  EXPECT_EQ(qn_util::secret::masked("stun:a username=u"), "stun:a username=u");
}

// The parser quotes a refused token through the mask, and reads a secret key in any form
// the mask knows.
TEST(IceConfig, ARefusedTokenIsQuotedThroughTheMask) {
  const std::string secret = "S3CR3TX";
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"credential:" + secret, "\"credential:***\" is not a stun:/turn: URL"},
      {"credential%3D" + secret, "\"credential%3D***\" is not a stun:/turn: URL"},
      {"password:" + secret + " x", "\"password:***\" is not a stun:/turn: URL"},
      {"\"turn:ana:" + secret + "@h\"", "token 1 holds a user name or password before '@', which an ICE URL does not "
                                       "take (give the TURN user name and credential as username=... and "
                                       "credential=...)"},
      {"turn:h username=a token=b " + secret, "\"token=***\" is not a stun:/turn: URL"},
      {"turn:h username=a credential=b token:" + secret, "token 4, which follows the credential, is not a stun:/turn: "
                                                         "URL (a credential ends at the first blank, tab, line feed or "
                                                         "comma)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_of(c.text), c.reason) << c.text;
}
