#pragma once
// Two connected transports in memory, for running two sessions in one process without a
// network: the reliable channel delivers in order after a fixed latency; the unreliable one
// adds scripted jitter (so packets overtake each other) and loss, drawn from a seeded
// generator so every run is the same. Time is a simulated millisecond clock shared by both
// ends; a packet is handed out by `recv` once the clock has reached its arrival time.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qn_net/transport.hpp"

namespace qn_net::loopback {

struct LinkOptions {
  uint64_t latency_ms = 0;     // one way, both channels
  uint64_t jitter_ms = 0;      // unreliable: up to this much more, per packet
  uint32_t loss_percent = 0;   // unreliable: share of packets dropped
  uint64_t seed = 1;
};

struct Shared;

class End {
 public:
  void recv(transport::PacketList& into);
  qn_util::Result<void, transport::TransportError> send(transport::Channel channel, qn_util::ByteView bytes);
  transport::ZivaState state();

  // What this end's state() answers from now on (Connected at first).
  void set_state(transport::ZivaState state);
  // The shared clock.
  void set_now(uint64_t now_ms);
  uint64_t now() const;
  void set_options(const LinkOptions& options);
  // Packets on their way to this end.
  size_t in_flight() const;

  std::shared_ptr<Shared> shared;
  int side = 0;
};

std::pair<End, End> make_pair(const LinkOptions& options = {});

}  // namespace qn_net::loopback
