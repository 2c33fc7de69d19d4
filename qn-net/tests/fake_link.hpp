#pragma once
// A transport the test scripts by hand: packets to hand out on the next recv, every packet
// sent, and the state to report.

#include <vector>

#include "qn_net/transport.hpp"
#include "qn_net/wire.hpp"

namespace qn_net::testing {

struct FakeLink {
  std::vector<transport::Packet> inbox;
  std::vector<transport::Packet> sent;
  transport::ZivaState link_state{transport::ZivaState::Kind::Connected, {}};
  bool refuse_sends = false;

  void recv(transport::PacketList& into) {
    for (const transport::Packet& p : inbox) into.push(p.channel, p.bytes);
    inbox.clear();
  }
  qn_util::Result<void, transport::TransportError> send(transport::Channel channel, qn_util::ByteView bytes) {
    if (refuse_sends) return qn_util::err(transport::TransportError{transport::TransportError::Kind::Closed, {}});
    sent.push_back({channel, qn_util::Bytes(bytes.begin(), bytes.end())});
    return {};
  }
  transport::ZivaState state() { return link_state; }

  void deliver(const wire::Message& m, transport::Channel c = transport::Channel::Reliable) {
    inbox.push_back({c, wire::encode(m)});
  }
  // The decoded messages sent since the last call.
  std::vector<wire::Message> take_sent() {
    std::vector<wire::Message> out;
    for (const auto& p : std::exchange(sent, {})) out.push_back(*wire::decode(p.bytes));
    return out;
  }
};

template <class M>
std::vector<M> only(const std::vector<wire::Message>& messages) {
  std::vector<M> out;
  for (const auto& m : messages)
    if (const M* x = std::get_if<M>(&m)) out.push_back(*x);
  return out;
}

}  // namespace qn_net::testing
