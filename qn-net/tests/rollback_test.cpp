/*
 * Tests RollbackSession against a hand-scripted FakeLink, against a second session over loopback
 * pairs, and against a lockstep Session. Host builds a host that has already started at frame 0:
 * it delivers a matching guest Hello and drains the first tick's events and sends. Its tick offers
 * a local pad and advances, returning the requests. Peer carries out those requests on a toy game
 * exactly as the glue would: it saves into a ring, loads from it, and folds each simulated frame's
 * pads into a running state. The soak and desync tests compare two such peers. The other tests
 * check the order of config refusals, rollback request order, round-trip and stall timing, the
 * start handshake, and the filtering of checksums.
 */
#include "qn_net/rollback.hpp"

#include <array>

#include <gtest/gtest.h>

#include "fake_link.hpp"
#include "qn_net/loopback.hpp"

namespace {

using namespace qn_net;
using namespace qn_net::rollback;
using qn_net::testing::FakeLink;
using qn_net::testing::only;
using transport::Channel;
using wire::Role;
using Req = RollbackRequest::Kind;

// The handshake fields are fixed, so Hellos built from two configs differ only in role, delay and
// window.
SessionConfig config(Role role, uint8_t delay = 0, uint8_t window = 8) {
  SessionConfig c;
  c.role = role;
  c.input_delay = delay;
  c.prediction_window = window;
  c.rom_crc = 0x1234;
  c.trapset_hash = 0xABCD;
  c.coop_flags = 1;
  c.hash_interval = 60;
  c.stall_timeout_ms = 5000;
  return c;
}

// The Hello a peer with config c would send. Delivering it to a session stands in for that peer's
// greeting.
wire::Hello hello_of(const SessionConfig& c) {
  return {wire::PROTO_ROLLBACK, c.role, c.rom_crc, c.trapset_hash, c.coop_flags, c.input_delay, c.hash_interval};
}

// Takes every queued event and keeps only those of type E; events of other types are lost to later
// checks.
template <class E>
std::vector<E> events_of(RollbackCore& s) {
  std::vector<E> out;
  for (auto& e : s.take_events())
    if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
  return out;
}

// Save and load requests carry zero pads and false, matching what the session emits for these
// kinds.
RollbackRequest save(uint32_t f) { return {f, 0, 0, false, Req::SaveState}; }
RollbackRequest load(uint32_t f) { return {f, 0, 0, false, Req::LoadState}; }

// A host over a fake link that has started (the start tick is behind it), at frame 0.
struct Host {
  FakeLink* link;
  RollbackSession<FakeLink> s;
  uint64_t now = 0;

  // The FakeLink is moved into the session, so link is taken back from s.link(). The guest Hello
  // carries the host's delay, so the first advance starts the session with no requests.
  explicit Host(SessionConfig c = config(Role::Host)) : link(nullptr), s(*RollbackSession<FakeLink>::create(c, {})) {
    link = &s.link();
    link->deliver(hello_of(config(Role::Guest, c.input_delay)));
    auto r = s.advance(now);
    EXPECT_TRUE(r.ok() && r->empty());
    (void)s.take_events();
    (void)link->take_sent();
  }
  // The pad is offered before advance, because advance refuses a frame that has no local input
  // (see StartTickHasNoRequestsThenFrameZero).
  std::vector<RollbackRequest> tick(uint8_t pad = 0) {
    s.offer_local(pad);
    auto r = s.advance(now);
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (!r) return {};
    return {r->begin(), r->end()};
  }
  // Remote pads arrive unreliably with an ack of 0, starting at frame first.
  void remote(uint32_t first, std::vector<uint8_t> pads) {
    link->deliver(wire::Inputs{0, first, qn_util::Bytes(pads.begin(), pads.end())}, Channel::Unreliable);
  }
};

TEST(RollbackConfig, RefusedInOrder) {
  struct Case {
    uint8_t delay, window;
    uint32_t flags;
    size_t wram;
    const char* text;
  };
  // Each case fixes the field the previous one broke, so every message names the first check that
  // fails: delay, then window, then co-op flags, then WRAM size.
  for (const Case& c : {Case{4, 31, 0, 1, "input delay 4 outside 0..=3"},
                        Case{3, 31, 0, 1, "prediction window 31 outside 0..=30"},
                        Case{3, 30, 0, 1, "co-op flags must be non-zero"},
                        Case{3, 30, 1, 1, "WRAM snapshot must be 8192 bytes, got 1"}}) {
    SessionConfig cfg = config(Role::Host, c.delay, c.window);
    cfg.coop_flags = c.flags;
    cfg.wram = qn_util::Bytes(c.wram);
    auto r = RollbackSession<FakeLink>::create(cfg, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.text);
  }
}

TEST(Rollback, StartTickHasNoRequestsThenFrameZero) {
  RollbackSession<FakeLink> s = *RollbackSession<FakeLink>::create(config(Role::Host, 2), {});
  s.link().deliver(hello_of(config(Role::Guest)));
  auto first = s.advance(0);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(s.state(), RollbackState::Running);
  // The start tick emits two Synchronizing events at 33 and 66, then Started with the host's delay
  // of 2.
  auto ev = s.take_events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0], RollbackEvent(event::Synchronizing{33}));
  EXPECT_EQ(ev[1], RollbackEvent(event::Synchronizing{66}));
  EXPECT_EQ(std::get<event::Started>(ev[2]).delay, 2);

  // Without the local byte of frame 0 + 2 the tick is refused, and the session goes on.
  auto none = s.advance(1);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no local input added for frame 2");
  EXPECT_EQ(s.state(), RollbackState::Running);
  // This local byte applies to frame 2, which is frame 0 plus the delay.
  s.offer_local(7);
  auto next = s.advance(2);
  ASSERT_TRUE(next.ok());
  // Frame 0 lies inside the delay, so both of its pads are 0, and it is marked true like every
  // frame whose remote pad is known.
  EXPECT_EQ(std::vector<RollbackRequest>(next->begin(), next->end()),
            (std::vector<RollbackRequest>{save(0), {0, 0, 0, true, Req::Advance}}));
}

TEST(Rollback, MispredictionRollsBackInTheFixedOrder) {
  Host h;
  // Frames 0 to 16 are known, and the last of them is 0x10.
  std::vector<uint8_t> first(17, 0);
  first[16] = 0x10;
  h.remote(0, first);
  for (int i = 0; i < 20; ++i) h.tick(0x01);
  ASSERT_EQ(h.s.frame(), 20u);
  EXPECT_EQ(h.s.predictions().size(), 3u);  // 17, 18, 19 guessed as 0x10

  // Frame 17 turns out to be 0x20, while 18 and 19 confirm the guess. The session loads 17,
  // resimulates it, then saves before each later resimulated frame. Frame 20 is then saved and
  // advanced on a prediction (false). That counts as one rollback over three frames.
  h.remote(17, {0x20, 0x10, 0x10});
  const auto r = h.tick(0x01);
  const std::vector<RollbackRequest> want = {
      load(17),    {17, 0x01, 0x20, true, Req::Resimulate},
      save(18),    {18, 0x01, 0x10, true, Req::Resimulate},
      save(19),    {19, 0x01, 0x10, true, Req::Resimulate},
      save(20),    {20, 0x01, 0x10, false, Req::Advance},
  };
  EXPECT_EQ(r, want);
  EXPECT_EQ(h.s.counters().rollbacks, 1u);
  EXPECT_EQ(h.s.counters().resimulated, 3u);
  EXPECT_EQ(h.s.counters().max_rollback, 3u);

  // A right guess costs nothing.
  h.remote(20, {0x10});
  const auto quiet = h.tick(0x01);
  EXPECT_EQ(quiet, (std::vector<RollbackRequest>{save(21), {21, 0x01, 0x10, false, Req::Advance}}));
}

TEST(Rollback, TwoWrongGuessesInOnePumpGiveOneRollback) {
  Host h;
  h.remote(0, std::vector<uint8_t>(10, 0));
  for (int i = 0; i < 14; ++i) h.tick();
  // Frames 10 to 13 were guessed as 0; 12 and 10 turn out wrong, 12 arriving first.
  h.link->deliver(wire::Inputs{0, 12, {5}}, Channel::Unreliable);
  h.link->deliver(wire::Inputs{0, 10, {3, 0}}, Channel::Unreliable);
  const auto r = h.tick();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.front(), load(10));
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const RollbackRequest& q) { return q.kind == Req::LoadState; }), 1);
  EXPECT_EQ(h.s.counters().rollbacks, 1u);
}

TEST(Rollback, WindowZeroNeverPredicts) {
  Host h(config(Role::Host, 0, 0));
  // With a window of 0, no frame runs ahead of remote input. Each of the five ticks returns
  // nothing and counts as window_full, while the local pads pile up.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(h.tick().empty());
  EXPECT_EQ(h.s.counters().window_full, 5u);
  h.remote(0, {4});
  // Once frame 0's remote pad arrives, only frame 0 advances in this tick.
  EXPECT_EQ(h.tick(), (std::vector<RollbackRequest>{save(0), {0, 0, 4, true, Req::Advance}}));
  EXPECT_TRUE(h.s.predictions().empty());
}

TEST(Rollback, RoundTripClampAndSmoothing) {
  Host h;
  h.now = 100;
  // Each Pong echoes the ms of an earlier Ping, so the round trip is now minus ms. The first
  // sample is 100 and the second is 200.
  h.link->deliver(wire::Pong{0});
  h.s.pump(h.now);
  h.now = 300;
  h.link->deliver(wire::Pong{100});
  h.s.pump(h.now);
  EXPECT_EQ(h.s.rtt_ms(), 200u);
  // 125 lies a quarter of the way from 100 to 200.
  EXPECT_EQ(h.s.rtt_smoothed_ms(), 125u);
  h.now = 20300;
  h.link->deliver(wire::Pong{300});
  h.s.pump(h.now);
  // 20300 - 300 is 20000, and the sample is clamped to 10000.
  EXPECT_EQ(h.s.rtt_ms(), 10000u);
}

TEST(Rollback, TimeSynchronisationAsksTheSideAheadToWait) {
  struct Case {
    int advantage;
    std::vector<event::Wait> want;
  };
  // An advantage of 6 asks for a wait of 3 frames, 20 asks for 8 rather than 10, and 3 asks for
  // none.
  for (const Case& c : {Case{6, {{3}}}, Case{20, {{8}}}, Case{3, {}}}) {
    Host h;
    // Remote pads for frames 0 to 63, sent in two messages of 32, keep all 60 ticks from waiting
    // on remote input.
    for (uint32_t f = 0; f < 64; f += 32) h.remote(f, std::vector<uint8_t>(32, 0));
    for (int i = 0; i < 60; ++i) h.tick();
    ASSERT_EQ(h.s.frame(), 60u);
    (void)h.s.take_events();
    // The peer reports being at frame 60 - advantage, eight times, all in one pump.
    for (int i = 0; i < 8; ++i) h.link->deliver(wire::Advantage{60 - static_cast<uint32_t>(c.advantage), 0});
    h.s.pump(h.now);
    EXPECT_EQ(events_of<event::Wait>(h.s), c.want) << c.advantage;
  }
}

TEST(Rollback, StallAt500AndTimeout) {
  Host h;
  // No packet arrives after the start, so Stalled is reported at 500 ms and not repeated at 900.
  h.s.pump(499);
  EXPECT_TRUE(events_of<event::Stalled>(h.s).empty());
  h.s.pump(500);
  EXPECT_EQ(events_of<event::Stalled>(h.s), (std::vector<event::Stalled>{{500}}));
  h.s.pump(900);
  EXPECT_TRUE(h.s.take_events().empty());
  // Any received message, such as this Ping, ends the stall.
  h.link->deliver(wire::Ping{1});
  h.s.pump(1000);
  EXPECT_EQ(events_of<event::Resumed>(h.s).size(), 1u);
  (void)h.link->take_sent();
  // The 5000 ms stall timeout runs from the last message at 1000, so 5999 still runs and 6000
  // closes the session. flush then sends a Bye.
  h.s.pump(5999);
  EXPECT_EQ(h.s.state(), RollbackState::Running);
  h.s.pump(6000);
  h.s.flush();
  EXPECT_EQ(h.s.close_reason()->message(), "timeout");
  EXPECT_EQ(only<wire::Bye>(h.link->take_sent()), (std::vector<wire::Bye>{{7}}));
  auto r = h.s.advance(6001);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "session closed: timeout");
}

TEST(Rollback, GuestAdoptsDelayAndChecksStart) {
  auto [a, b] = loopback::make_pair();
  auto host = *RollbackSession<loopback::End>::create(config(Role::Host, 1), a);
  auto guest = *RollbackSession<loopback::End>::create(config(Role::Guest, 2), b);
  // Three rounds of pump and flush complete the handshake. The guest asked for delay 2 but takes
  // the host's 1.
  for (int i = 0; i < 3; ++i) {
    host.pump(0), host.flush();
    guest.pump(0), guest.flush();
  }
  EXPECT_EQ(guest.state(), RollbackState::Running);
  EXPECT_EQ(guest.input_delay(), 1);

  FakeLink link;
  link.deliver(hello_of(config(Role::Host, 1)));
  // A Start whose delay of 4 lies outside 0..=3 (the range the config test refuses) closes the
  // guest with a protocol error.
  link.deliver(wire::Start{0, 4, 1, 60, {}});
  auto g = *RollbackSession<FakeLink>::create(config(Role::Guest), std::move(link));
  g.pump(0);
  EXPECT_EQ(g.close_reason()->message(), "protocol error: start delay 4 out of range");
}

// As in lockstep: both games start from the host's battery RAM as it is when the guest's
// Hello arrives; the host's game plays on while it waits. A guest's own is not the session's.
TEST(Rollback, BothStartFromTheHostsBatteryRamAsTheGuestComes) {
  auto [a, b] = loopback::make_pair();
  SessionConfig opened = config(Role::Host);
  opened.wram = qn_util::Bytes(wire::WRAM_BYTES, 0x11);
  auto host = *RollbackSession<loopback::End>::create(opened, a);
  auto guest = *RollbackSession<loopback::End>::create(config(Role::Guest), b);
  std::array<uint8_t, wire::WRAM_BYTES> ram{};
  // The host offers 0x22 and then 0x33 before the guest has pumped once, so 0x33 is current when
  // the guest's Hello arrives. The 0x11 in the config and the guest's 0x77 are not used.
  for (const uint8_t saved : {0x22, 0x33}) {
    ram.fill(saved);
    host.offer_wram(ram);
    host.pump(0), host.flush();
  }
  ram.fill(0x77);
  guest.offer_wram(ram);
  for (int i = 0; i < 3; ++i) {
    host.pump(0), host.flush();
    guest.pump(0), guest.flush();
  }
  // Both are viewed as RollbackCore so that events_of applies to each.
  for (RollbackCore* s : {static_cast<RollbackCore*>(&host), static_cast<RollbackCore*>(&guest)}) {
    const auto started = events_of<event::Started>(*s);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].wram, qn_util::Bytes(wire::WRAM_BYTES, 0x33));
  }
}

TEST(Rollback, LockstepPeerIsADifferentMode) {
  auto [a, b] = loopback::make_pair();
  auto roll = *RollbackSession<loopback::End>::create(config(Role::Host), a);
  // The lockstep session is given the same fields. Both sides close on the mode mismatch.
  session::SessionConfig lc = config(Role::Guest);
  auto lock = *session::Session::create(lc);
  for (int i = 0; i < 3; ++i) {
    roll.pump(0), roll.flush();
    lock.update(b, 0);
  }
  EXPECT_EQ(roll.close_reason()->message(), "mismatch: NetMode");
  EXPECT_EQ(lock.close_reason()->message(), "mismatch: NetMode");
}

TEST(Rollback, RemoteChecksumsOffTheGridOrFarAheadAreDropped) {
  Host h;
  // With a hash interval of 60, frame 59 is off the grid and 6000 is far ahead of frame 0. Both
  // are dropped, and only 120 is kept.
  h.link->deliver(wire::Hash{59, 1});
  h.link->deliver(wire::Hash{60 * 100, 1});
  h.link->deliver(wire::Hash{120, 1});
  h.s.pump(1);
  EXPECT_EQ(h.s.counters().checksums_dropped, 2u);
  EXPECT_EQ(h.s.remote_checksums().size(), 1u);
}

// Two rollback sessions over a lossy, slow loopback link, each with a toy game whose state
// is a running hash of its inputs, carried out exactly as the glue does.
struct Peer {
  RollbackSession<loopback::End> s;
  // Holds prediction_window + 2 slots indexed by frame modulo size. A saved state must survive in
  // its slot until a rollback can load it.
  std::vector<std::optional<uint64_t>> ring;
  // Records the pads each frame was last simulated with, so the two peers can be compared frame by
  // frame.
  std::vector<std::pair<uint8_t, uint8_t>> inputs;  // by frame, as last simulated
  uint64_t state = 0;
  // Frames still to sit out, taken from the latest Wait event.
  uint32_t wait = 0;
  std::optional<uint32_t> corrupt_at;

  Peer(SessionConfig c, loopback::End e)
      : s(*RollbackSession<loopback::End>::create(c, std::move(e))), ring(c.prediction_window + 2) {}

  // While waiting, the peer only pumps, queues and flushes, neither offering a pad nor advancing.
  // This lets the side that is ahead fall back.
  void tick(uint64_t now, uint8_t pad) {
    for (auto& e : s.take_events())
      if (auto* w = std::get_if<event::Wait>(&e)) wait = w->frames;
    if (wait > 0 && s.state() == RollbackState::Running) {
      --wait;
      s.pump(now), s.queue_inputs(), s.flush();
      return;
    }
    s.offer_local(pad);
    auto r = s.advance(now);
    if (!r) return;
    for (const RollbackRequest& q : *r) {
      auto& slot = ring[q.frame % ring.size()];
      switch (q.kind) {
        case Req::SaveState:
          // A saved state on a checked frame not yet reported becomes the pending checksum.
          slot = state;
          if (s.hash_interval() && q.frame % s.hash_interval() == 0 && q.frame >= s.next_checksum_frame())
            s.set_pending_checksum(q.frame, state);
          break;
        // A load must find a state that was saved earlier in its slot.
        case Req::LoadState: ASSERT_TRUE(slot) << q.frame; state = *slot; break;
        default:
          if (inputs.size() <= q.frame) inputs.resize(q.frame + 1);
          inputs[q.frame] = {q.p1, q.p2};
          // Both pads are mixed into the running state, and the +1 makes even zero pads change it.
          // corrupt_at flips one bit after that frame.
          state = state * 1099511628211ull + q.p1 * 256 + q.p2 + 1;
          if (corrupt_at == q.frame) state ^= 1;
      }
    }
  }
};

TEST(Rollback, SoakOverALossySlowLinkAgreesOnEveryInput) {
  // 100 ms latency, 30 ms jitter and 5% loss over 3000 passes of 16 ms each.
  auto [a, b] = loopback::make_pair({.latency_ms = 100, .jitter_ms = 30, .loss_percent = 5, .seed = 3});
  Peer host(config(Role::Host, 2, 8), a);
  Peer guest(config(Role::Guest, 2, 8), b);
  uint64_t now = 0;
  for (int pass = 0; pass < 3000; ++pass, now += 16) {
    a.set_now(now);
    host.tick(now, static_cast<uint8_t>((pass / 7) * 3));
    guest.tick(now, static_cast<uint8_t>((pass / 5) * 11 + 1));
  }
  ASSERT_EQ(host.s.state(), RollbackState::Running) << host.s.close_reason()->message();
  ASSERT_EQ(guest.s.state(), RollbackState::Running);
  // Only frames below every remote log end and both current frames are final on both sides, so
  // only those must match.
  const uint32_t confirmed = std::min({host.s.remote_log().end(), guest.s.remote_log().end(), host.s.frame(),
                                       guest.s.frame()});
  EXPECT_GT(confirmed, 1500u);
  for (uint32_t f = 0; f < confirmed; ++f) ASSERT_EQ(host.inputs[f], guest.inputs[f]) << f;
  EXPECT_GT(host.s.counters().rollbacks, 10u);
  EXPECT_LE(host.s.counters().max_rollback, 8u);
  EXPECT_LE(guest.s.counters().max_rollback, 8u);
  EXPECT_GT(host.s.counters().checksums_matched, 20u);
}

TEST(Rollback, PlantedDesyncIsFoundAtTheNextCheckedFrame) {
  auto [a, b] = loopback::make_pair({.latency_ms = 40});
  Peer host(config(Role::Host, 1, 8), a);
  Peer guest(config(Role::Guest, 1, 8), b);
  // The guest's state goes wrong at frame 100. Checksums at 0 and 60 still match, and the one at
  // 120 differs.
  guest.corrupt_at = 100;
  std::vector<event::Desync> seen;
  uint64_t now = 0;
  for (int pass = 0; pass < 600 && host.s.state() != RollbackState::Closed; ++pass, now += 16) {
    a.set_now(now);
    host.tick(now, static_cast<uint8_t>(pass));
    guest.tick(now, static_cast<uint8_t>(pass * 3));
  }
  // Extra passes without advancing let the Bye and checksum messages reach both sides.
  for (int pass = 0; pass < 20; ++pass, now += 16) {
    a.set_now(now);
    host.s.pump(now), host.s.flush();
    guest.s.pump(now), guest.s.flush();
  }
  EXPECT_EQ(host.s.close_reason()->message(), "desync");
  EXPECT_EQ(guest.s.close_reason()->message(), "desync");
  EXPECT_EQ(host.s.counters().checksums_matched, 2u);  // 0 and 60; 120 differs
}

}  // namespace
