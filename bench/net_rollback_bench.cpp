// The game side of one rollback tick on the busy demo frame, at rollback depths 0 to 30:
// one load, depth + 1 frames stepped and depth saves, in the order the session asks for them
// (LoadState t, Resimulate t, SaveState t+1, Resimulate t+1, ..., SaveState F, Advance F).
// Target: depth 8 within 3 ms per tick on one core. Beside it, the checksum of a frame on
// the hash grid (the save-state image built and hashed).

#include <benchmark/benchmark.h>

#include "mailbox.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_native/netplay/netplay.hpp"
#include "qn_net/loopback.hpp"
#include "qn_testkit/demo_program.hpp"

namespace {

namespace demo = qn_testkit::demo;
namespace np = qn_native::netplay;
using qn_net::rollback::RollbackRequest;
using Req = RollbackRequest::Kind;

void BM_RollbackTick(benchmark::State& state) {
  const auto depth = static_cast<uint32_t>(state.range(0));
  auto [a, b] = qn_net::loopback::make_pair();
  qn_net::session::SessionConfig c;
  c.prediction_window = 30;
  c.hash_interval = 0;  // no checksum frames: the steady state
  auto conn = *np::RollbackConnection<qn_net::loopback::End>::create(c, a, "bench");
  auto game = demo::cart().game();
  game->reset();
  const np::DrainAudio drain = [](qn_core::game::Game& g) { g.apu_log.clear(); };

  uint32_t f = 0;
  np::TickResult result;
  std::vector<RollbackRequest> requests;
  for (; f < 40; ++f) {
    requests = {{f, 0, 0, false, Req::SaveState}, {f, demo::pad_for_frame(f), 0, false, Req::Advance}};
    (void)np::carry_out(conn.session, conn.ring, *game, requests, drain, result);
  }
  for (auto _ : state) {
    requests.clear();
    if (depth > 0) {
      const uint32_t t = f - depth;
      requests.push_back({t, 0, 0, false, Req::LoadState});
      requests.push_back({t, demo::pad_for_frame(t), 1, true, Req::Resimulate});
      for (uint32_t i = t + 1; i < f; ++i) {
        requests.push_back({i, 0, 0, false, Req::SaveState});
        requests.push_back({i, demo::pad_for_frame(i), 1, true, Req::Resimulate});
      }
    }
    requests.push_back({f, 0, 0, false, Req::SaveState});
    requests.push_back({f, demo::pad_for_frame(f), 0, false, Req::Advance});
    if (np::carry_out(conn.session, conn.ring, *game, requests, drain, result)) state.SkipWithError("missing state");
    ++f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RollbackTick)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(30)->Unit(benchmark::kMicrosecond);

// The whole tick with the session: two peers over transports that reuse their storage, the
// host hearing the guest every fourth tick (so it predicts and rolls back up to four frames),
// no checksum frames. One iteration is one tick of each peer.
void BM_RollbackSessionTick(benchmark::State& state) {
  using qn_net::testing::MailboxEnd;
  auto [a, b] = qn_net::testing::mailbox_pair();
  qn_net::session::SessionConfig c;
  c.input_delay = 1;
  c.prediction_window = 8;
  c.hash_interval = 0;
  c.coop_flags = 1;
  c.stall_timeout_ms = UINT64_MAX;
  auto host = *np::RollbackConnection<MailboxEnd>::create(c, a, "bench");
  c.role = qn_net::wire::Role::Guest;
  auto guest = *np::RollbackConnection<MailboxEnd>::create(c, b, "bench");
  auto host_game = demo::cart().game();
  auto guest_game = demo::cart().game();
  host_game->reset();
  guest_game->reset();
  const np::DrainAudio drain = [](qn_core::game::Game& g) { g.apu_log.clear(); };
  uint64_t tick = 0;
  auto one = [&] {
    a.hold(tick % 4 != 0);
    (void)np::rollback_tick(host, *host_game, demo::pad_for_frame(tick), tick * 16, drain);
    (void)np::rollback_tick(guest, *guest_game, static_cast<uint8_t>(tick / 3 * 7), tick * 16, drain);
    for (auto* conn : {&host, &guest})
      for (auto& e : conn->session.take_events())
        if (std::get_if<qn_net::rollback::event::Started>(&e)) conn->started = true;
    ++tick;
  };
  for (int i = 0; i < 60; ++i) one();
  for (auto _ : state) one();
  state.counters["rollbacks"] = static_cast<double>(host.session.counters().rollbacks);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RollbackSessionTick)->Unit(benchmark::kMicrosecond);

void BM_RollbackChecksumFrame(benchmark::State& state) {
  auto game = demo::cart().game();
  game->reset();
  for (uint64_t f = 0; f < 30; ++f) game->step(demo::pad_for_frame(f));
  const qn_core::state::GameState s = game->save_state();
  for (auto _ : state) benchmark::DoNotOptimize(np::rollback_checksum(s));
}
BENCHMARK(BM_RollbackChecksumFrame)->Unit(benchmark::kMicrosecond);

void BM_LockstepHash(benchmark::State& state) {
  auto game = demo::cart().game();
  game->reset();
  for (uint64_t f = 0; f < 30; ++f) game->step(demo::pad_for_frame(f));
  for (auto _ : state) benchmark::DoNotOptimize(np::lockstep_hash(*game));
}
BENCHMARK(BM_LockstepHash)->Unit(benchmark::kMicrosecond);

}  // namespace
