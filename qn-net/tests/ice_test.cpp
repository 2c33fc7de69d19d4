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
      {"stun:", "'stun:' is not a stun:/turn: URL"},
      {"stuns:", "'stuns:' is not a stun:/turn: URL"},
      {"relay:1", "'relay:1' is not a stun:/turn: URL"},
      {"Username=u stun:a", "'Username=' is not a stun:/turn: URL"},
      // A mistyped secret is not echoed.
      {"turn:r username=u credentail=hunter2", "'credentail=' is not a stun:/turn: URL"},
      {"turn:r", "a turn: URL needs username=... and credential=..."},
      {"turn:r username=u", "a turn: URL needs username=... and credential=..."},
      {"stun:a TURNS:r credential=c", "a turn: URL needs username=... and credential=..."},
      {"username=u", "username/credential given without a turn: URL"},
      {"none credential=c", "username/credential given without a turn: URL"},
      {"stun:a username=u", "accepted"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(c.text), c.reason) << c.text;
}
