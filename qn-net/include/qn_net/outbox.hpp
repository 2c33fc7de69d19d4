#pragma once
// Sending a session's queued packets, shared by both session kinds: in order, each success
// counted; a reliable packet that cannot be sent ends the session (the caller's `fail`), an
// unreliable one is simply lost, as it might be on the wire.

#include <string>
#include <vector>

#include "qn_net/transport.hpp"

namespace qn_net {

template <transport::Transport T, class OnReliableFailure>
void flush_outbox(T& link, std::vector<transport::Packet>& outbox, uint64_t& sent, OnReliableFailure&& fail) {
  std::vector<transport::Packet> out = std::move(outbox);
  outbox.clear();
  for (const transport::Packet& p : out) {
    auto r = link.send(p.channel, p.bytes);
    if (r) ++sent;
    else if (p.channel == transport::Channel::Reliable) fail(r.error().message());
  }
  // Keep the storage for the next call; anything queued by `fail` stays queued.
  if (outbox.empty()) {
    out.clear();
    outbox = std::move(out);
  }
}

}  // namespace qn_net
