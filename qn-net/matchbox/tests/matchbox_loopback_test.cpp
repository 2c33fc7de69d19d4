// Two transports in one process meet through the test signalling server with no ICE
// servers, their candidates on 127.0.0.1 only. Waits are bounded; nothing here is timed.

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <thread>

#include "matchbox_kit.hpp"
#include "qn_util_testkit/standard_error.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_net::matchbox {
namespace {

using transport::Channel;
using test_signal::SignalServer;
using namespace testing;

MatchboxTransport open(const SignalServer& server, const std::string& room, Options options = local()) {
  return open_at(server.url() + "/qn-" + room, std::move(options));
}

TEST(MatchboxLoopback, MeetsStageByStageAndCarriesBothChannels) {
  // The server holds the signals until a has shown stage 2: on a busy machine the peer
  // connection could otherwise open between two of a's reads, and stage 2 would go unseen.
  auto server = *SignalServer::start({.room_capacity = 2, .after_id = {}, .hold_signals = true});
  MatchboxTransport a = open(*server, "abc");
  std::vector<uint8_t> stages{a.stage()};
  auto note = [&] {
    if (a.stage() != stages.back()) stages.push_back(a.stage());
  };
  ASSERT_TRUE(pump({&a}, [&] { return note(), a.stage() == 1; }));
  EXPECT_EQ(a.send(Channel::Reliable, std::vector<uint8_t>{1}).error().message(), "not connected");
  std::optional<MatchboxTransport> b(open(*server, "abc"));
  ASSERT_TRUE(pump({&a, &*b}, [&] { return note(), a.stage() == 2; }));
  server->release_signals();

  // What each side receives. The probes sent while connecting are longer than any numbered
  // packet below, so they are told apart however their delivery interleaves with those.
  const std::vector<uint8_t> probe(250, 0xA5);
  size_t probes_sent = 0, probes_got = 0;
  std::vector<std::vector<uint8_t>> got[2], unreliable[2];
  transport::PacketList in;
  auto take = [&] {
    for (int side = 0; side < 2; ++side) {
      in.clear();
      (side == 0 ? *b : a).recv(in);
      for (const auto& pk : in) {
        if (side == 0 && pk.channel == Channel::Reliable && pk.bytes == probe)
          ++probes_got;
        else
          (pk.channel == Channel::Reliable ? got : unreliable)[side].push_back(pk.bytes);
      }
    }
  };
  ASSERT_TRUE(until([&] {
    take();
    note();
    // Connected only once both channels are open: a reliable send must then succeed.
    if (a.state().kind == K::Connected) {
      EXPECT_TRUE(a.send(Channel::Reliable, probe).ok());
      ++probes_sent;
    }
    return a.state().kind == K::Connected && b->state().kind == K::Connected;
  }));
  EXPECT_EQ(stages, (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(b->stage(), 3);
  ASSERT_TRUE(got[0].empty() && got[1].empty() && unreliable[0].empty() && unreliable[1].empty());

  // 1,000 packets each way on the reliable channel: all, in order, intact.
  auto packet = [](int side, int i) {
    std::vector<uint8_t> b(1 + i % 200);
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(side * 101 + i * 7 + k);
    b[0] = static_cast<uint8_t>(i);
    return b;
  };
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(a.send(Channel::Reliable, packet(0, i)).ok());
    ASSERT_TRUE(b->send(Channel::Reliable, packet(1, i)).ok());
    if (i < 100) {
      ASSERT_TRUE(a.send(Channel::Unreliable, packet(2, i)).ok());
      ASSERT_TRUE(b->send(Channel::Unreliable, packet(3, i)).ok());
    }
  }
  ASSERT_TRUE(until([&] {
    take();
    return probes_got >= probes_sent && got[0].size() >= 1000 && got[1].size() >= 1000;
  })) << probes_got << " of " << probes_sent << " probes, " << got[0].size() << " and " << got[1].size()
      << " packets";
  // A packet delivered twice would come after the last one expected.
  std::this_thread::sleep_for(200ms);
  take();
  EXPECT_EQ(probes_got, probes_sent);
  for (int side = 0; side < 2; ++side) {
    ASSERT_EQ(got[side].size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[side][i], packet(side, i)) << i;
    // The unreliable channel may drop or reorder, never alter.
    for (const auto& u : unreliable[side]) EXPECT_EQ(u, packet(side + 2, u[0]));
  }

  // Closing one side: the other sees its peer leave, for good.
  b.reset();
  ASSERT_TRUE(pump({&a}, [&] { return a.state().kind == K::PeerLeft; }));
  EXPECT_EQ(a.stage(), 4);
  EXPECT_EQ(a.send(Channel::Reliable, std::vector<uint8_t>{1}).error().message(), "ziva closed");
}

TEST(MatchboxLoopback, AThirdMemberIsRefusedAsRoomFull) {
  auto server = *SignalServer::start();
  Pair p(server->url() + "/qn-abc");
  ASSERT_TRUE(p.connect());
  MatchboxTransport c = open(*server, "abc");
  ASSERT_TRUE(pump({&c}, [&] { return c.state().kind != K::Connecting; }));
  EXPECT_EQ(c.state().kind, K::RoomFull);
  EXPECT_EQ(c.stage(), 4);
  EXPECT_EQ(p.a.state().kind, K::Connected);
}

TEST(MatchboxLoopback, NoServerGivesTheJoinTimeOut) {
  auto server = *SignalServer::start();
  const std::string url = server->url();
  server.reset();  // the port is free again: nothing listens there
  Options o = local();
  o.join_timeout_ms = 300;
  MatchboxTransport t = MatchboxTransport::connect(url + "/qn-abc", std::nullopt, o);
  ASSERT_TRUE(pump({&t}, [&] { return t.state().kind != K::Connecting; }));
  EXPECT_EQ(t.state(), transport::ZivaState::failed(join_timeout_text(url, 0)));
  EXPECT_EQ(t.stage(), 4);
}

// The transport writes nothing to standard error by itself, where neither the shell's mask nor
// its log would see it: the ICE servers it leaves out (the default list's second, any further
// STUN server the player named, which may hold what the mask hides) are its caller's to tell.
TEST(MatchboxLoopback, WritesNothingToStandardError) {
  gst_init(nullptr, nullptr);  // what GStreamer says of the system's plugins is not the transport's
  auto server = *SignalServer::start();
  const std::string url = server->url();
  server.reset();  // nothing listens there: the transport runs its course to the join time-out
  const std::optional<ice::IceConfig> settings[] = {
      std::nullopt,
      *ice::IceConfig::parse("stun:127.0.0.1:9 stun:127.0.0.1:10/token=S3CR3TX stuns:127.0.0.1:11"),
  };
  for (const auto& ice : settings) {
    SCOPED_TRACE(ice ? "two STUN servers left out" : "the default servers");
    qn_util_testkit::TempDir dir("matchbox_quiet");
    qn_util_testkit::StandardErrorToFile written(dir.path / "stderr");
    ASSERT_TRUE(written.capturing());
    {
      Options o = local();
      o.join_timeout_ms = 300;
      MatchboxTransport t = MatchboxTransport::connect(url + "/qn-abc", ice, o);
      EXPECT_TRUE(pump({&t}, [&] { return t.state().kind != K::Connecting; }));
    }
    EXPECT_EQ(written.text(), "");
  }
}

TEST(MatchboxLoopback, ARefusedUpgradeGivesTheConnectionText) {
  auto server = *SignalServer::start();
  // The server answers 404 outside /qn- rooms.
  MatchboxTransport t = MatchboxTransport::connect(server->url() + "/elsewhere", std::nullopt,
                                                   [] {
                                                     Options o = local();
                                                     o.retry_pause_ms = 10;
                                                     return o;
                                                   }());
  ASSERT_TRUE(pump({&t}, [&] { return t.state().kind != K::Connecting; }));
  ASSERT_EQ(t.state().kind, K::Failed);
  EXPECT_TRUE(t.state().text.starts_with("could not connect to the signal server (HTTP status 404")) << t.state().text;
  EXPECT_TRUE(t.state().text.ends_with("); check that re-dozeda is running and that the signal URL is right"));
}

TEST(MatchboxLoopback, AServerStoppedMidSessionIsReported) {
  auto server = *SignalServer::start();
  Pair p(server->url() + "/qn-abc");
  ASSERT_TRUE(p.connect());
  server->stop();
  ASSERT_TRUE(pump({&p.a}, [&] { return p.a.state().kind != K::Connected; }));
  ASSERT_EQ(p.a.state().kind, K::Failed);
  EXPECT_TRUE(p.a.state().text.starts_with("signal server disconnected: ")) << p.a.state().text;
}

TEST(MatchboxLoopback, BlockedIceGivesTheAdvice) {
  // The other member never answers the offer, so the peer connection cannot open.
  auto server = *SignalServer::start();
  Options o = local();
  o.ice_timeout_ms = 1500;
  MatchboxTransport a = open(*server, "abc", o);
  ASSERT_TRUE(pump({&a}, [&] { return a.stage() == 1; }));
  auto b = test_signal::BareClient::connect(server->url() + "/qn-abc");
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(pump({&a}, [&] { return a.state().kind != K::Connecting; }));
  EXPECT_EQ(a.state(), transport::ZivaState::failed(ice_timeout_text(1)));
}

}  // namespace
}  // namespace qn_net::matchbox
