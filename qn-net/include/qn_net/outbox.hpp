#pragma once
// Sending a session's queued packets, shared by both session kinds: in order, each success
// counted; a reliable packet that cannot be sent ends the session (the caller's `fail`), an
// unreliable one is simply lost, as it might be on the wire.

#include <string>

#include "qn_net/transport.hpp"

namespace qn_net {

template <transport::Transport T, class OnReliableFailure>
void flush_outbox(T& link, transport::PacketList& outbox, uint64_t& sent, OnReliableFailure&& fail) {
  // `fail` may queue a Bye behind the packets being sent; it stays queued for the next call.
  const size_t n = outbox.size();
  for (size_t i = 0; i < n; ++i) {
    const transport::Channel channel = outbox[i].channel;
    auto r = link.send(channel, outbox[i].bytes);
    if (r) ++sent;
    else if (channel == transport::Channel::Reliable) fail(r.error().message());
  }
  outbox.drop_front(n);
}

}  // namespace qn_net
