/*
 * Tests the lockstep Session. update(link, now) drains packets from a transport link and runs the
 * timers. latch_local queues this side's pad for its next frame, and poll releases a frame once
 * both players' pads for it are known. take_events yields Started, Stalled, Resumed and Closed
 * notices. FakeLink lets a test deliver single messages and inspect what was sent, while loopback
 * pairs carry real traffic between two sessions with chosen latency, jitter and loss. Failures are
 * checked both by the close reason's message and by the Bye code sent to the peer.
 */
#include "qn_net/session.hpp"

#include <array>

#include <gtest/gtest.h>

#include "fake_link.hpp"
#include "qn_net/loopback.hpp"

namespace {

using namespace qn_net;
using namespace qn_net::session;
using qn_net::testing::FakeLink;
using qn_net::testing::only;
using transport::Channel;
using wire::Role;

// The identity fields match on both sides unless a test edits them, so a Hello built from the
// peer's config passes every check by default.
SessionConfig config(Role role, uint8_t delay = 2) {
  SessionConfig c;
  c.role = role;
  c.input_delay = delay;
  c.rom_crc = 0x1234;
  c.trapset_hash = 0xABCD;
  c.coop_flags = 1;
  c.hash_interval = 60;
  c.stall_timeout_ms = 5000;
  return c;
}

// Passing another protocol lets a test pose as a peer in a different net mode.
wire::Hello hello_of(const SessionConfig& c, uint16_t protocol = wire::PROTO_LOCKSTEP) {
  return {protocol, c.role, c.rom_crc, c.trapset_hash, c.coop_flags, c.input_delay, c.hash_interval};
}

// The create result is dereferenced unchecked, so only configs known to be accepted may be passed
// here.
Session make(const SessionConfig& c) { return *Session::create(c); }

// Drains every pending event and keeps the reason of the last Closed one, or nothing if the
// session has not closed.
std::optional<CloseReason> closed_with(Session& s) {
  std::optional<CloseReason> r;
  for (auto& e : s.take_events())
    if (auto* c = std::get_if<event::Closed>(&e)) r = c->reason;
  return r;
}

// A host that has accepted a guest's Hello through a fake link, running at delay 2.
struct RunningHost {
  FakeLink link;
  Session s = make(config(Role::Host));
  uint64_t now = 0;
  // One update with the guest's Hello brings the host to Running; the handshake's events and sent
  // packets are discarded so each test sees only what its own steps cause.
  RunningHost() {
    link.deliver(hello_of(config(Role::Guest)));
    s.update(link, now);
    (void)s.take_events();
    (void)link.take_sent();
  }
  // Stores the time handed to the session, since the stall and resend checks in later steps are
  // measured against it.
  void update(uint64_t t) {
    now = t;
    s.update(link, now);
  }
};

// The delay case also has zero flags and the flags case also has a bad WRAM size, so each message
// shows which check runs first: delay, then flags, then WRAM; delay 8 is the largest accepted.
TEST(SessionConfig, RefusedInOrder) {
  struct Case {
    SessionConfig c;
    const char* text;
  };
  SessionConfig delay = config(Role::Host, 9);
  delay.coop_flags = 0;
  SessionConfig flags = config(Role::Host);
  flags.coop_flags = 0;
  flags.wram = qn_util::Bytes(10);
  SessionConfig wram = config(Role::Host);
  wram.wram = qn_util::Bytes(10);
  for (const Case& c : {Case{delay, "input delay 9 outside 0..=8"}, Case{flags, "co-op flags must be non-zero"},
                        Case{wram, "WRAM snapshot must be 8192 bytes, got 10"}}) {
    auto r = Session::create(c.c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.text);
  }
  EXPECT_TRUE(Session::create(config(Role::Host, 8)).ok());
}

TEST(Session, HelloMismatchesCloseWithTheirByeCodes) {
  struct Case {
    const char* what;
    Role local;
    std::function<void(wire::Hello&)> edit;
    const char* reason;
    uint8_t bye;
  };
  // On coop flags, the host's must be non-zero and every host bit must be set in the guest's: host
  // 1 against guest 2 fails, against guest 3 passes.
  const Case cases[] = {
      {"rollback peer", Role::Host, [](wire::Hello& h) { h.protocol = wire::PROTO_ROLLBACK; }, "mismatch: NetMode", 2},
      {"protocol 2", Role::Host, [](wire::Hello& h) { h.protocol = 2; }, "mismatch: Proto", 2},
      {"ROM", Role::Host, [](wire::Hello& h) { h.rom_crc ^= 1; }, "mismatch: Rom", 3},
      {"trap set", Role::Host, [](wire::Hello& h) { h.trapset_hash ^= 1; }, "mismatch: TrapSet", 4},
      {"same role", Role::Host, [](wire::Hello& h) { h.role = Role::Host; }, "role conflict (both host or both guest)", 6},
      {"guest lacks a host flag", Role::Host, [](wire::Hello& h) { h.coop_flags = 2; }, "mismatch: CoopFlags", 5},
      {"host flags 0", Role::Guest, [](wire::Hello& h) { h.coop_flags = 0; }, "mismatch: CoopFlags", 5},
      {"host flag the guest lacks", Role::Guest, [](wire::Hello& h) { h.coop_flags = 3; }, "mismatch: CoopFlags", 5},
      {"host delay 9", Role::Guest, [](wire::Hello& h) { h.input_delay = 9; }, "protocol error: host delay 9 out of range",
       8},
  };
  // Every refused Hello must send exactly one Bye carrying the listed code: 2 for net mode or
  // protocol, 3 ROM, 4 trap set, 5 flags, 6 role, 8 protocol error.
  for (const Case& c : cases) {
    FakeLink link;
    Session s = make(config(c.local));
    wire::Hello peer = hello_of(config(c.local == Role::Host ? Role::Guest : Role::Host));
    c.edit(peer);
    link.deliver(peer);
    s.update(link, 0);
    auto reason = closed_with(s);
    ASSERT_TRUE(reason) << c.what;
    EXPECT_EQ(reason->message(), c.reason) << c.what;
    EXPECT_EQ(s.state(), SessionState::Closed);
    const auto byes = only<wire::Bye>(link.take_sent());
    ASSERT_EQ(byes.size(), 1u) << c.what;
    EXPECT_EQ(byes[0].reason, c.bye) << c.what;
  }
  // A guest's extra flags are fine.
  FakeLink link;
  // Guest flags 3 contain the host's flag 1, so the extra bit does not block the handshake.
  Session host = make(config(Role::Host));
  wire::Hello guest = hello_of(config(Role::Guest));
  guest.coop_flags = 3;
  link.deliver(guest);
  host.update(link, 0);
  EXPECT_EQ(host.state(), SessionState::Running);
}

TEST(Session, ByeCodesAndBadPacketsFromThePeer) {
  struct Case {
    qn_util::Bytes packet;
    const char* reason;
    std::optional<uint8_t> bye;
  };
  // A Bye from the peer is only reported and gets no Bye back; bytes that fail to decode send Bye
  // 8, except a wrong wire version, which counts as a mismatch and sends 2.
  const Case cases[] = {
      {wire::encode(wire::Bye{0}), "peer quit", {}},
      {wire::encode(wire::Bye{1}), "desync", {}},
      {wire::encode(wire::Bye{2}), "mismatch: Proto", {}},
      {wire::encode(wire::Bye{3}), "mismatch: Rom", {}},
      {wire::encode(wire::Bye{4}), "mismatch: TrapSet", {}},
      {wire::encode(wire::Bye{5}), "mismatch: CoopFlags", {}},
      {wire::encode(wire::Bye{6}), "role conflict (both host or both guest)", {}},
      {wire::encode(wire::Bye{7}), "timeout", {}},
      {wire::encode(wire::Bye{8}), "protocol error: peer reported a protocol error", {}},
      {{2, 0x40, 0}, "mismatch: WireVersion", 2},
      {{1, 0x7f}, "protocol error: malformed packet: unknown tag 0x7f", 8},
  };
  for (const Case& c : cases) {
    RunningHost h;
    // Pushed as raw bytes so packets that encode could never produce still reach the session.
    h.link.inbox.push_back({Channel::Unreliable, c.packet});
    h.update(10);
    auto reason = closed_with(h.s);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->message(), c.reason);
    const auto byes = only<wire::Bye>(h.link.take_sent());
    EXPECT_EQ(byes.size(), c.bye ? 1u : 0u) << c.reason;
    if (c.bye && !byes.empty()) {
      EXPECT_EQ(byes[0].reason, *c.bye);
    }
  }
}

TEST(Session, GuestAdoptsTheHostsDelayAndStartIsChecked) {
  // Guest asks for 5, host uses 2: the guest plays with 2.
  auto [a, b] = loopback::make_pair();
  Session host = make(config(Role::Host, 2));
  Session guest = make(config(Role::Guest, 5));
  // Three rounds carry each side's Hello and then the host's Start, whose delay the guest takes
  // over from its own request.
  for (int i = 0; i < 3; ++i) {
    host.update(a, 0);
    guest.update(b, 0);
  }
  std::optional<event::Started> started;
  for (auto& e : guest.take_events())
    if (auto* s = std::get_if<event::Started>(&e)) started = *s;
  ASSERT_TRUE(started);
  EXPECT_EQ(started->delay, 2);
  EXPECT_EQ(guest.input_delay(), 2);
  EXPECT_EQ(guest.state(), SessionState::Running);

  // A second Start is ignored; a Start sent to a host is a protocol error.
  wire::Start again{0, 7, 1, 60, {}};
  b.set_state({transport::ZivaState::Kind::Connected, {}});
  ASSERT_TRUE(a.send(Channel::Reliable, wire::encode(again)).ok());
  guest.update(b, 1);
  EXPECT_EQ(guest.state(), SessionState::Running);
  EXPECT_EQ(guest.input_delay(), 2);
  ASSERT_TRUE(b.send(Channel::Reliable, wire::encode(again)).ok());
  host.update(a, 1);
  EXPECT_EQ(closed_with(host)->message(), "protocol error: guest sent Start");

  struct Case {
    std::optional<wire::Hello> hello;
    wire::Start start;
    const char* reason;
  };
  const wire::Hello host_hello = hello_of(config(Role::Host));
  // A Start must come after the host's Hello, begin at frame 0, carry a delay of at most 8, and
  // repeat the flags and hash interval the Hello announced.
  const Case cases[] = {
      {std::nullopt, {0, 2, 1, 60, {}}, "protocol error: Start before Hello"},
      {host_hello, {5, 2, 1, 60, {}}, "protocol error: start frame 5 unsupported"},
      {host_hello, {0, 9, 1, 60, {}}, "protocol error: start delay 9 out of range"},
      {host_hello, {0, 2, 3, 60, {}}, "protocol error: Start disagrees with host Hello"},
      {host_hello, {0, 2, 1, 30, {}}, "protocol error: Start disagrees with host Hello"},
  };
  for (const Case& c : cases) {
    FakeLink link;
    Session g = make(config(Role::Guest));
    if (c.hello) link.deliver(*c.hello);
    link.deliver(c.start);
    g.update(link, 0);
    EXPECT_EQ(closed_with(g)->message(), c.reason);
  }
}

// Both games start from the host's battery RAM as it is when the guest's Hello arrives, not as
// it was when the host opened: its game may run, and save, while it waits. A guest's own is
// not the session's.
TEST(Session, BothStartFromTheHostsBatteryRamAsTheGuestComes) {
  auto [a, b] = loopback::make_pair();
  SessionConfig opened = config(Role::Host);
  opened.wram = qn_util::Bytes(wire::WRAM_BYTES, 0x11);
  Session host = make(opened);
  Session guest = make(config(Role::Guest));
  std::array<uint8_t, wire::WRAM_BYTES> ram{};
  // Each offer is followed by an update with no guest yet, so the host replaces its opening 0x11
  // with 0x22 and then 0x33; the guest's later 0x77 is not used, and both Started events carry
  // 0x33.
  for (const uint8_t saved : {0x22, 0x33}) {
    ram.fill(saved);
    host.offer_wram(ram);
    host.update(a, 0);
  }
  ram.fill(0x77);
  guest.offer_wram(ram);
  for (int i = 0; i < 3; ++i) {
    host.update(a, 0);
    guest.update(b, 0);
  }
  for (Session* s : {&host, &guest}) {
    std::optional<event::Started> started;
    for (auto& e : s->take_events())
      if (auto* x = std::get_if<event::Started>(&e)) started = *x;
    ASSERT_TRUE(started);
    EXPECT_EQ(started->wram, qn_util::Bytes(wire::WRAM_BYTES, 0x33));
  }
}

TEST(Session, FirstDelayFramesAreBlankOnBothSides) {
  RunningHost h;
  EXPECT_TRUE(h.s.latch_local(0x81));   // frame 2
  EXPECT_FALSE(h.s.latch_local(0x81));  // one input per frame
  // At delay 2 the first latched pad belongs to frame 2, so frames 0 and 1 are released at once
  // with blank pads for both players.
  EXPECT_EQ(h.s.poll(), (Released{0, 0, 0}));
  EXPECT_TRUE(h.s.latch_local(0x42));
  EXPECT_EQ(h.s.poll(), (Released{1, 0, 0}));
  EXPECT_TRUE(h.s.latch_local(0x43));
  EXPECT_EQ(h.s.poll(), std::nullopt);  // frame 2 needs the guest
  // Guest Inputs with ack 0, first frame 2 and one pad, which fills the frame the host was waiting
  // on.
  h.link.deliver(wire::Inputs{0, 2, {0x10}}, Channel::Unreliable);
  h.update(16);
  EXPECT_EQ(h.s.poll(), (Released{2, 0x81, 0x10}));
}

TEST(Session, LostInputsGoReliableAfter200Ms) {
  RunningHost h;
  // Across these updates, an unacknowledged input is resent unreliably on each update; a reliable
  // copy is added at 200 ms and again at 400 ms after the first send, and each copy is counted in
  // reliable_copies.
  h.s.latch_local(1);  // frame 2
  h.update(0);
  auto sent = h.link.take_sent();
  ASSERT_EQ(only<wire::Inputs>(sent).size(), 1u);
  EXPECT_EQ(h.link.sent.size(), 0u);
  h.update(199);
  for (auto& p : h.link.sent) EXPECT_EQ(p.channel, Channel::Unreliable);
  h.link.sent.clear();
  h.update(200);
  int reliable = 0;
  for (auto& p : h.link.sent)
    if (p.channel == Channel::Reliable) {
      ++reliable;
      EXPECT_EQ(std::get<wire::Inputs>(*wire::decode(p.bytes)), (wire::Inputs{2, 2, {1}}));
    }
  EXPECT_EQ(reliable, 1);
  h.link.sent.clear();
  h.update(399);
  for (auto& p : h.link.sent) EXPECT_EQ(p.channel, Channel::Unreliable);
  h.link.sent.clear();
  h.update(400);
  EXPECT_EQ(h.s.counters().reliable_copies, 2u);
  // The ack stops it.
  h.link.deliver(wire::Inputs{3, 0, {}});
  h.update(600);
  EXPECT_EQ(h.s.unacked(), 3u);
  h.link.sent.clear();
  h.update(900);
  // With the ack in, an update well past the next 200 ms mark sends no Inputs at all.
  EXPECT_TRUE(only<wire::Inputs>(h.link.take_sent()).empty());
}

// After frames 0 and 1 the host waits on frame 2 from time 1000. It turns Stalled only at 1250 and
// reports 250 ms; frame 2 arriving at 2234 gives Resumed with the 1234 ms waited. A second wait
// from 2234 closes with timeout and Bye 7 after 5000 ms.
TEST(Session, StallResumeAndTimeout) {
  RunningHost h;
  h.update(1000);
  h.s.latch_local(0);
  while (h.s.poll()) h.s.latch_local(0);
  EXPECT_EQ(h.s.frame(), 2u);  // the stall starts at 1000
  h.update(1249);
  EXPECT_EQ(h.s.state(), SessionState::Running);
  h.update(1250);
  EXPECT_EQ(h.s.state(), SessionState::Stalled);
  EXPECT_EQ(h.s.take_events(), (std::vector<SessionEvent>{event::Stalled{2}}));
  EXPECT_EQ(h.s.stall_elapsed_ms(), 250u);
  h.link.deliver(wire::Inputs{0, 2, {0}});
  h.update(2234);
  EXPECT_TRUE(h.s.poll());
  EXPECT_EQ(h.s.state(), SessionState::Running);
  EXPECT_EQ(h.s.take_events(), (std::vector<SessionEvent>{event::Resumed{2, 1234}}));

  h.s.latch_local(0);
  EXPECT_FALSE(h.s.poll());
  h.update(2234 + 4999);
  EXPECT_NE(h.s.state(), SessionState::Closed);
  (void)h.link.take_sent();
  h.update(2234 + 5000);
  EXPECT_EQ(closed_with(h.s)->message(), "timeout");
  EXPECT_EQ(only<wire::Bye>(h.link.take_sent()), (std::vector<wire::Bye>{{7}}));
}

// The handshake clock starts at the first update, at 100, so the 30000 ms limit runs out at 30100
// rather than 30000.
TEST(Session, HandshakeTimeout) {
  FakeLink link;
  SessionConfig c = config(Role::Guest);
  c.handshake_timeout_ms = 30000;
  Session s = make(c);
  s.update(link, 100);
  EXPECT_EQ(s.state(), SessionState::HelloSent);
  s.update(link, 30099);
  EXPECT_EQ(s.state(), SessionState::HelloSent);
  s.update(link, 30100);
  EXPECT_EQ(closed_with(s)->message(), "timeout");
}

TEST(Session, RewrittenRemoteInputAndPingPong) {
  RunningHost h;
  // A Ping is answered with a Pong echoing its value, and the RTT is the 32-bit difference between
  // now and the echoed value.
  h.link.deliver(wire::Ping{77}, Channel::Unreliable);
  h.link.deliver(wire::Pong{0xFFFFFFF0}, Channel::Unreliable);
  h.update(0x10);  // wraps: 0x10 - 0xFFFFFFF0 = 0x20
  EXPECT_EQ(h.s.rtt_ms(), 0x20u);
  EXPECT_EQ(only<wire::Pong>(h.link.take_sent()), (std::vector<wire::Pong>{{77}}));

  // Overlapping windows that agree on frame 3 are accepted; a later different pad for frame 3
  // closes the session.
  h.link.deliver(wire::Inputs{0, 2, {5, 6}});
  h.link.deliver(wire::Inputs{0, 3, {6, 7}});
  h.update(20);
  EXPECT_EQ(h.s.state(), SessionState::Running);
  h.link.deliver(wire::Inputs{0, 3, {9}});
  h.update(30);
  EXPECT_EQ(closed_with(h.s)->message(), "protocol error: remote input for frame 3 rewritten");
}

TEST(Session, RemoteHashesOffTheGridOrFarAheadAreDropped) {
  RunningHost h;
  // Hashes are kept only at frames one below a multiple of the 60-frame interval and not too far
  // ahead; each refused one counts in hashes_dropped.
  h.link.deliver(wire::Hash{60, 1});                // off the grid (59, 119, ...)
  h.link.deliver(wire::Hash{1024 * 60 - 1, 1});     // too far ahead
  h.link.deliver(wire::Hash{119, 1});
  h.update(10);
  EXPECT_EQ(h.s.counters().hashes_dropped, 2u);
  EXPECT_EQ(h.s.remote_hashes().size(), 1u);
}

// Two sessions over a loopback link, each playing what poll releases; a frame's "state"
// is a running hash of the inputs, reported as lockstep does.
struct Pair {
  loopback::End a, b;
  Session host, guest;
  uint64_t now = 0;
  std::vector<Released> played[2];
  uint64_t state[2] = {0, 0};
  std::optional<uint32_t> corrupt_guest_at;

  // b is built on a's shared state as end 1, so the two ends exchange packets with each other.
  Pair(SessionConfig hc, SessionConfig gc, loopback::LinkOptions o = {})
      : a(loopback::make_pair(o).first), b(), host(make(hc)), guest(make(gc)) {
    b = loopback::End{a.shared, 1};
  }
  // Each pass updates a session, latches and releases up to four frames, then updates again so
  // fresh inputs go out in the same pass; the clock then advances 16 ms.
  void pass() {
    a.set_now(now);
    for (int side = 0; side < 2; ++side) {
      Session& s = side == 0 ? host : guest;
      loopback::End& e = side == 0 ? a : b;
      s.update(e, now);
      for (int i = 0; i < 4; ++i) {
        // The two sides latch different functions of the frame, so swapped or misaligned pads
        // change the mixed state.
        s.latch_local(static_cast<uint8_t>(side == 0 ? s.frame() * 3 : s.frame() * 5 + 1));
        auto r = s.poll();
        if (!r) break;
        played[side].push_back(*r);
        state[side] = state[side] * 31 + r->p1 * 7 + r->p2;
        // Flipping one bit after frame 100 leaves frame 59's hash equal but makes frame 119's
        // differ.
        if (side == 1 && corrupt_guest_at == r->frame) state[side] ^= 1;
        // With interval 60, hashes go out at frames 59, 119 and so on, matching the grid the
        // receiver accepts.
        if (s.hash_interval() && (r->frame + 1) % s.hash_interval() == 0) s.report_hash(r->frame, state[side]);
      }
      s.update(e, now);
    }
    now += 16;
  }
};

// Under 30 ms latency, 20 ms jitter and 10% loss both sides must release the same frames; 600
// frames hold ten hash points, of which at least nine must have matched.
TEST(Session, TwoPeersPlayTheSameInputsAndCompareHashes) {
  loopback::LinkOptions o{.latency_ms = 30, .jitter_ms = 20, .loss_percent = 10, .seed = 7};
  Pair p(config(Role::Host), config(Role::Guest), o);
  while (p.now < 20000 && p.played[0].size() < 600) p.pass();
  for (int i = 0; i < 40; ++i) p.pass();
  ASSERT_GE(p.played[0].size(), 600u);
  const size_t n = std::min(p.played[0].size(), p.played[1].size());
  EXPECT_GE(n, 600u);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(p.played[0][i], p.played[1][i]) << i;
  EXPECT_GE(p.host.counters().hashes_matched, 9u);
  EXPECT_EQ(p.host.state(), SessionState::Running);
}

TEST(Session, PlantedDesyncClosesBothSides) {
  Pair p(config(Role::Host), config(Role::Guest), {.latency_ms = 20});
  p.corrupt_guest_at = 100;
  while (p.now < 10000 && p.host.state() != SessionState::Desynced) p.pass();
  for (int i = 0; i < 10; ++i) p.pass();
  EXPECT_EQ(p.host.state(), SessionState::Desynced);
  EXPECT_EQ(p.guest.state(), SessionState::Desynced);
  EXPECT_EQ(p.host.close_reason()->message(), "desync");
  EXPECT_EQ(p.guest.close_reason()->message(), "desync");
  EXPECT_EQ(p.host.counters().hashes_matched, 1u);  // frame 59 matched; 119 did not
}

TEST(Session, BothHostsAndQuit) {
  // Each host sees the other's Hello claiming Host, so both close with a role conflict within two
  // passes.
  Pair both(config(Role::Host), config(Role::Host));
  both.pass();
  both.pass();
  EXPECT_EQ(both.host.close_reason()->message(), "role conflict (both host or both guest)");
  EXPECT_EQ(both.guest.close_reason()->message(), "role conflict (both host or both guest)");

  Pair p(config(Role::Host), config(Role::Guest));
  for (int i = 0; i < 5; ++i) p.pass();
  // close() ends the host locally as "quit", and the Bye it sends reaches the guest as "peer
  // quit".
  p.host.close();
  EXPECT_EQ(p.host.close_reason()->message(), "quit");
  p.pass();
  p.pass();
  EXPECT_EQ(p.guest.close_reason()->message(), "peer quit");
}

TEST(Session, PeerStatesAndAFailedReliableSend) {
  using ZK = transport::ZivaState::Kind;
  struct Case {
    transport::ZivaState state;
    const char* reason;
  };
  // Link states reported by the transport close the session without sending a Bye.
  for (const Case& c : {Case{{ZK::PeerLeft, {}}, "peer left"}, Case{{ZK::RoomFull, {}}, "room full"},
                        Case{transport::ZivaState::failed("ICE failed"), "transport: ICE failed"}}) {
    RunningHost h;
    h.link.link_state = c.state;
    h.update(5);
    EXPECT_EQ(closed_with(h.s)->message(), c.reason);
    EXPECT_TRUE(only<wire::Bye>(h.link.take_sent()).empty());
  }
  RunningHost h;
  h.link.refuse_sends = true;
  h.s.report_hash(0, 1);  // nothing: frame 0 not played yet
  h.s.latch_local(0);
  ASSERT_TRUE(h.s.poll());
  // Frame 0 is now played, so this hash is sent, and the refused send closes the session with the
  // transport's message.
  h.s.report_hash(0, 1);
  h.update(5);
  EXPECT_EQ(closed_with(h.s)->message(), "transport: ziva closed");
}

}  // namespace
