// The game side of a rollback tick (saving into the ring, loading from it, advancing and
// re-simulating frames) allocates nothing once the ring is filled, outside the frames on the
// checksum grid, whose image is built to be hashed.

#include <gtest/gtest.h>

#include "../tests/netplay_cart.hpp"
#include "counting_new.hpp"
#include "qn_native/netplay.hpp"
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
  auto z = *RollbackZiva<qn_net::loopback::End>::create(c, a, "abc");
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
  for (uint32_t f = 1; f < 30; ++f) ASSERT_FALSE(carry_out(z.session, z.ring, *game, plain(f), drain, result));
  const auto ticks_plain = plain(31);
  const auto ticks_deep = deep(32);
  const long before = alloc_test::allocations();
  ASSERT_FALSE(carry_out(z.session, z.ring, *game, ticks_plain, drain, result));
  ASSERT_FALSE(carry_out(z.session, z.ring, *game, ticks_deep, drain, result));
  EXPECT_EQ(alloc_test::allocations() - before, 0);
  EXPECT_EQ(result.resimulated, 8u);
}

}  // namespace
}  // namespace qn_native::netplay
