// The game side of a rollback tick (saving into the ring, loading from it, advancing and
// re-simulating frames) allocates nothing once the ring is filled, outside the frames on the
// checksum grid, whose image is built to be hashed.

#include <gtest/gtest.h>

#include "../tests/netplay_cart.hpp"
#include "counting_new.hpp"
#include "mailbox.hpp"
#include "qn_native/netplay/netplay.hpp"
#include "qn_net/loopback.hpp"

namespace qn_native::netplay {
namespace {

using qn_net::rollback::RollbackRequest;
using Req = RollbackRequest::Kind;

TEST(NetplayAllocations, CarryingOutTicksAllocatesNothing) {
  auto [a, b] = qn_net::loopback::make_pair();
  SessionConfig c;
  c.prediction_window = 8;
  c.hash_interval = 60;
  auto conn = *RollbackConnection<qn_net::loopback::End>::create(c, a, "abc");
  auto game = qn_native::testing::two_pad_game();
  const DrainAudio drain = [](Game& g) { g.apu_log.clear(); };

  // One tick of each kind: a plain frame, and a rollback of depth 8 with its re-simulation.
  auto plain = [](uint32_t f) {
    return std::vector<RollbackRequest>{{f, 0, 0, false, Req::SaveState}, {f, 1, 2, false, Req::Advance}};
  };
  auto deep = [](uint32_t f) {
    std::vector<RollbackRequest> r{{f - 8, 0, 0, false, Req::LoadState}, {f - 8, 3, 4, true, Req::Resimulate}};
    for (uint32_t i = f - 7; i < f; ++i) {
      r.push_back({i, 0, 0, false, Req::SaveState});
      r.push_back({i, 3, 4, true, Req::Resimulate});
    }
    r.push_back({f, 0, 0, false, Req::SaveState});
    r.push_back({f, 1, 2, false, Req::Advance});
    return r;
  };
  TickResult result;
  for (uint32_t f = 1; f < 30; ++f) ASSERT_FALSE(carry_out(conn.session, conn.ring, *game, plain(f), drain, result));
  const auto ticks_plain = plain(31);
  const auto ticks_deep = deep(32);
  const long before = alloc_test::allocations();
  ASSERT_FALSE(carry_out(conn.session, conn.ring, *game, ticks_plain, drain, result));
  ASSERT_FALSE(carry_out(conn.session, conn.ring, *game, ticks_deep, drain, result));
  EXPECT_EQ(alloc_test::allocations() - before, 0);
  EXPECT_EQ(result.resimulated, 8u);
}

// Two peers play over transports that reuse their storage; the host hears the guest only
// every fourth tick, so it predicts, guesses wrong (the guest's pad changes every third
// frame) and rolls back, and both sides ping, report their advantage, acknowledge and send
// their input windows. Once warmed up, a tick allocates nothing unless it saves a frame on
// the checksum grid, whose image is built to be hashed.
TEST(NetplayAllocations, SteadyRollbackTicksAllocateNothingOutsideChecksumFrames) {
  using qn_net::testing::MailboxEnd;
  for (const uint16_t interval : {uint16_t{0}, uint16_t{60}}) {
    SCOPED_TRACE(interval);
    auto [a, b] = qn_net::testing::mailbox_pair();
    SessionConfig c;
    c.input_delay = 1;
    c.prediction_window = 8;
    c.hash_interval = interval;
    c.coop_flags = 1;
    c.stall_timeout_ms = 60000;
    auto host = *RollbackConnection<MailboxEnd>::create(c, a, "abc");
    c.role = Role::Guest;
    auto guest = *RollbackConnection<MailboxEnd>::create(c, b, "abc");
    auto host_game = qn_native::testing::two_pad_game();
    auto guest_game = qn_native::testing::two_pad_game();
    const DrainAudio drain = [](Game& g) { g.apu_log.clear(); };

    long steady_allocations = 0;
    uint32_t steady_ticks = 0, rollbacks = 0;
    for (uint32_t tick = 0; tick < 900; ++tick) {
      const uint64_t now = uint64_t{tick} * 16;
      a.hold(tick % 4 != 0);
      const uint32_t host_frame = host.session.frame();
      const uint32_t guest_frame = guest.session.frame();
      const long before = alloc_test::allocations();
      const TickResult r = rollback_tick(host, *host_game, static_cast<uint8_t>(tick / 5), now, drain);
      const TickResult g = rollback_tick(guest, *guest_game, static_cast<uint8_t>(tick / 3 * 7), now, drain);
      const long made = alloc_test::allocations() - before;
      for (auto* conn : {&host, &guest})
        for (auto& e : conn->session.take_events())
          if (std::get_if<qn_net::rollback::event::Started>(&e)) conn->started = true;
      // The frames a tick saved: those re-simulated after a load, and the new one.
      auto saves_grid_frame = [&](const TickResult& t, uint32_t frame) {
        for (uint32_t f = t.loaded ? t.load_frame + 1 : frame; f <= frame; ++f)
          if (interval != 0 && f % interval == 0) return true;
        return false;
      };
      if (tick < 300 || saves_grid_frame(r, host_frame) || saves_grid_frame(g, guest_frame)) continue;
      steady_allocations += made;
      ++steady_ticks;
      rollbacks += r.loaded;
    }
    ASSERT_EQ(host.session.state(), qn_net::rollback::RollbackState::Running);
    ASSERT_EQ(guest.session.state(), qn_net::rollback::RollbackState::Running);
    EXPECT_GT(steady_ticks, 500u);
    EXPECT_GT(rollbacks, 100u);
    EXPECT_EQ(steady_allocations, 0);
    if (interval != 0) {
      EXPECT_GE(host.session.counters().checksums_matched, 10u);
    }
  }
}

}  // namespace
}  // namespace qn_native::netplay
