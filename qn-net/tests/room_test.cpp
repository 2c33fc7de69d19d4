/*
 * Tests room-name checking and the building of a room URL from a signalling server URL. room_url
 * returns either the URL or an error whose message names the input it refused. The signal URL is
 * checked first, so a bad signal URL reports its own message even when the room name is also bad.
 */
#include "qn_net/room.hpp"

#include <string>

#include <gtest/gtest.h>

using qn_net::room_name_valid;
using qn_net::room_url;
using qn_net::RoomUrlError;

// Only 1 to 32 characters of ASCII letters, digits, '-' and '_' pass; spaces, punctuation, a
// non-ASCII letter and a newline all fail.
TEST(RoomName, LengthAndCharacters) {
  EXPECT_TRUE(room_name_valid("a"));
  EXPECT_TRUE(room_name_valid("Az09-_"));
  EXPECT_TRUE(room_name_valid(std::string(32, 'x')));
  EXPECT_FALSE(room_name_valid(""));
  EXPECT_FALSE(room_name_valid(std::string(33, 'x')));
  for (const char* bad : {"a.b", "a b", "a/b", "ä", "a\n"}) EXPECT_FALSE(room_name_valid(bad)) << bad;
}

TEST(RoomUrl, BuildsFromATrimmedSignalUrl) {
  struct Case {
    const char* signal;
    const char* want;
  };
  const Case cases[] = {
      {" ws://host:3536/ ", "ws://host:3536/qn-abc"},
      {"\tws://host:3536///\n", "ws://host:3536/qn-abc"},
      {"wss://example.org", "wss://example.org/qn-abc"},
      {"ws://127.0.0.1:3536", "ws://127.0.0.1:3536/qn-abc"},
  };
  for (const Case& c : cases) {
    auto r = room_url(c.signal, "abc");
    ASSERT_TRUE(r.ok()) << c.signal;
    EXPECT_EQ(*r, c.want);
  }
}

TEST(RoomUrl, SignalUrlIsCheckedBeforeTheRoom) {
  const std::string long_room(33, 'r');
  for (const char* bad : {"ws://host:3536/path", "wsx://host", "ws://", "ws:///", "http://host", "ws://a?b", "ws://a#b",
                          "ws://a b", "WS://host", "", "ws://ana:S3CR3T@host", "wss://@host:1"}) {
    for (const std::string& room : {std::string("abc"), long_room}) {
      auto r = room_url(bad, room);
      ASSERT_FALSE(r.ok()) << bad;
      EXPECT_EQ(r.error().message(), "signal URL must be ws://host[:port] or wss://host[:port]") << bad;
    }
  }
  for (const std::string& room : {long_room, std::string("a.b"), std::string()}) {
    auto r = room_url("ws://host", room);
    ASSERT_FALSE(r.ok()) << room;
    EXPECT_EQ(r.error().message(), "room name must be 1-32 characters of A-Z a-z 0-9 _ -");
  }
}
