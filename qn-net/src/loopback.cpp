/*
 * Simulates a two-ended link in memory under one clock set by set_now: send queues a copy for the
 * other side after latency, with seeded loss and jitter for unreliable packets, and recv hands
 * over those whose arrival time has come, by arrival and then sending order.
 */
#include "qn_net/loopback.hpp"

#include <algorithm>

namespace qn_net::loopback {

struct InFlight {
  uint64_t arrival = 0;
  uint64_t order = 0;  // ties keep sending order
  transport::Packet packet;
};

struct Shared {
  LinkOptions options;
  uint64_t now = 0;
  uint64_t sent = 0;
  uint64_t rng = 0;
  std::vector<InFlight> queue[2];  // packets on their way to side 0 and to side 1
  transport::ZivaState state[2];

  // A splitmix64 step, so the same seed and the same sends repeat the same losses and delays.
  uint64_t next_random() {
    uint64_t z = (rng += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
};

std::pair<End, End> make_pair(const LinkOptions& options) {
  auto shared = std::make_shared<Shared>();
  shared->options = options;
  shared->rng = options.seed;
  shared->state[0] = shared->state[1] = {transport::ZivaState::Kind::Connected, {}};
  return {End{shared, 0}, End{shared, 1}};
}

void End::recv(transport::PacketList& into) {
  std::vector<InFlight>& q = shared->queue[side];
  std::vector<InFlight> due;
  // Packets due by now go to the back, both parts keeping their order; the rest stay queued.
  auto it = std::stable_partition(q.begin(), q.end(), [&](const InFlight& p) { return p.arrival > shared->now; });
  due.assign(std::make_move_iterator(it), std::make_move_iterator(q.end()));
  q.erase(it, q.end());
  std::sort(due.begin(), due.end(),
            [](const InFlight& a, const InFlight& b) { return std::tie(a.arrival, a.order) < std::tie(b.arrival, b.order); });
  for (const InFlight& p : due) into.push(p.packet.channel, p.packet.bytes);
}

qn_util::Result<void, transport::TransportError> End::send(transport::Channel channel, qn_util::ByteView bytes) {
  using transport::TransportError;
  // Each side starts Connected; set_state can make one refuse its sends.
  if (shared->state[side].kind != transport::ZivaState::Kind::Connected)
    return qn_util::err(TransportError{TransportError::Kind::NotConnected, {}});
  const LinkOptions& o = shared->options;
  uint64_t arrival = shared->now + o.latency_ms;
  if (channel == transport::Channel::Unreliable) {
    // With loss_percent 5 a draw whose remainder mod 100 is 0..4 drops the packet, about one in
    // twenty, and the send still reports success.
    if (o.loss_percent > 0 && shared->next_random() % 100 < o.loss_percent) return {};
    // Adds 0..jitter_ms inclusive, so unreliable packets can overtake one another.
    if (o.jitter_ms > 0) arrival += shared->next_random() % (o.jitter_ms + 1);
  } else {
    // Ordered: never before an earlier reliable packet to the same side.
    for (const InFlight& p : shared->queue[1 - side])
      if (p.packet.channel == transport::Channel::Reliable) arrival = std::max(arrival, p.arrival);
  }
  shared->queue[1 - side].push_back(
      {arrival, shared->sent++, transport::Packet{channel, qn_util::Bytes(bytes.begin(), bytes.end())}});
  return {};
}

transport::ZivaState End::state() { return shared->state[side]; }
void End::set_state(transport::ZivaState state) { shared->state[side] = std::move(state); }
void End::set_now(uint64_t now_ms) { shared->now = now_ms; }
uint64_t End::now() const { return shared->now; }
void End::set_options(const LinkOptions& options) { shared->options = options; }
size_t End::in_flight() const { return shared->queue[side].size(); }

}  // namespace qn_net::loopback
