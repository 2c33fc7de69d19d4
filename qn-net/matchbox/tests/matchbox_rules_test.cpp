// The transport's rules that need no network: signalling frames, ICE servers in webrtcbin's
// form, the connection stage and the time-out texts.

#include <gtest/gtest.h>

#include "qn_net/matchbox.hpp"

namespace qn_net::matchbox {
namespace {

namespace sig = signal;

TEST(MatchboxSignal, ServerFramesReadAndWriteBack) {
  const std::vector<std::pair<std::string, sig::ServerMessage>> cases = {
      {R"({"IdAssigned":"m1"})", sig::IdAssigned{"m1"}},
      {R"({"NewPeer":"m2"})", sig::NewPeer{"m2"}},
      {R"({"PeerLeft":"m2"})", sig::PeerLeft{"m2"}},
      {R"({"Signal":{"sender":"m2","data":{"Offer":"v=0\r\n"}}})", sig::Relayed{"m2", sig::Offer{"v=0\r\n"}}},
      {R"({"Signal":{"sender":"m2","data":{"Answer":"a"}}})", sig::Relayed{"m2", sig::Answer{"a"}}},
      {R"({"Signal":{"sender":"m2","data":{"IceCandidate":"candidate:1"}}})",
       sig::Relayed{"m2", sig::IceCandidate{"candidate:1"}}},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(sig::read_server_message(text), message);
    EXPECT_EQ(sig::write_server_message(message), text);
  }
  const sig::Outgoing out{"m1", sig::IceCandidate{"candidate:1 1 UDP 1 127.0.0.1 5000 typ host"}};
  EXPECT_EQ(sig::write_client_message(out),
            R"({"Signal":{"receiver":"m1","data":{"IceCandidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host"}}})");
  EXPECT_EQ(sig::read_client_message(sig::write_client_message(out)), out);
}

TEST(MatchboxSignal, UnknownShapesAreIgnored) {
  for (const char* text : {
           "", "not json", "[]", "{}", R"({"IdAssigned":1})", R"({"IdAssigned":""})", R"({"Hello":"m1"})",
           R"({"NewPeer":"m2","PeerLeft":"m3"})",                             // two members
           R"({"Signal":{"sender":"m2"}})",                                   // no data
           R"({"Signal":{"sender":"m2","data":{"Offer":"x"},"more":1}})",     // a member too many
           R"({"Signal":{"sender":"m2","data":{"Bye":"x"}}})",                // unknown signal
           R"({"Signal":{"sender":"m2","data":{"Offer":"x","Answer":"y"}}})", // two signals
           R"({"Signal":{"receiver":"m2","data":{"Offer":"x"}}})",            // the client's form
           R"({"NewPeer":"m2"} trailing)",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(sig::read_server_message(text));
  }
  const std::string long_id(sig::MAX_ID + 1, 'x');
  EXPECT_FALSE(sig::read_server_message(R"({"NewPeer":")" + long_id + R"("})"));
  EXPECT_TRUE(sig::read_server_message(R"({"NewPeer":")" + long_id.substr(1) + R"("})"));
  EXPECT_FALSE(sig::read_client_message(R"({"Signal":{"sender":"m2","data":{"Offer":"x"}}})"));
}

TEST(MatchboxIce, ServersInWebrtcbinForm) {
  auto config = *ice::IceConfig::parse(
      "stun:stun.example.org:3478 STUN:second.example.org:3478 stuns:secure.example.org "
      "turn:relay.example.org:3478?transport=udp TURNS:relay.example.org:5349 "
      "username=ana@home credential=s3cr3t:/@%+ ");
  const WebrtcIce w = webrtc_ice(config);
  EXPECT_EQ(w.stun_server, "stun://stun.example.org:3478");
  EXPECT_EQ(w.unused, (std::vector<std::string>{"STUN:second.example.org:3478", "stuns:secure.example.org"}));
  EXPECT_EQ(w.turn_servers,
            (std::vector<std::string>{"turn://ana%40home:s3cr3t%3A%2F%40%25%2B@relay.example.org:3478?transport=udp",
                                      "turns://ana%40home:s3cr3t%3A%2F%40%25%2B@relay.example.org:5349"}));
  EXPECT_EQ(percent_escape("AZaz09-._~ é"), "AZaz09-._~%20%C3%A9");
  const WebrtcIce none = webrtc_ice(*ice::IceConfig::parse("none"));
  EXPECT_FALSE(none.stun_server);
  EXPECT_TRUE(none.turn_servers.empty());
}

TEST(MatchboxStage, FromStateAndProgress) {
  using K = transport::ZivaState::Kind;
  const Progress nothing;
  const Progress joined{true, {}};
  const Progress seen{true, {"m2"}};
  EXPECT_EQ(stage_of({K::Connecting, {}}, false, nothing), 0);
  EXPECT_EQ(stage_of({K::Connecting, {}}, false, joined), 1);
  EXPECT_EQ(stage_of({K::Connecting, {}}, false, seen), 2);
  EXPECT_EQ(stage_of({K::Connected, {}}, true, seen), 3);
  for (const auto& ended : {transport::ZivaState{K::PeerLeft, {}}, transport::ZivaState{K::RoomFull, {}},
                            transport::ZivaState::failed("x")})
    EXPECT_EQ(stage_of(ended, true, seen), 4);
  EXPECT_EQ(seen.debug(), R"(Progress { joined: true, peers: ["m2"] })");
  EXPECT_EQ(nothing.debug(), "Progress { joined: false, peers: [] }");
}

TEST(MatchboxTimeouts, TextsNameTheServerOnly) {
  EXPECT_EQ(server_of("ws://host:3536/qn-abc"), "ws://host:3536");
  EXPECT_EQ(server_of("wss://host/qn-abc/x"), "wss://host");
  EXPECT_EQ(server_of("host:1/qn-abc"), "host:1");
  EXPECT_EQ(server_of("ws://host:3536"), "ws://host:3536");
  EXPECT_EQ(join_timeout_text("ws://127.0.0.1:9/qn-abc", 10),
            "could not join the room on the signal server ws://127.0.0.1:9 within 10 s; check that re-dozeda is "
            "running there and that the signal URL is right");
  EXPECT_EQ(ice_timeout_text(15),
            "the other player is in the room but the peer ziva did not open within 15 s; on one machine or LAN set "
            "ICE servers to 'none' and check the firewall, across the internet make sure UDP is not blocked or add a "
            "TURN server (see README.md)");
}

}  // namespace
}  // namespace qn_net::matchbox
