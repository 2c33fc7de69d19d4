/*
 * Keeps outgoing packets in a pool of reusable slots. add hands out the next slot with its buffer
 * cleared but its capacity kept, and push copies bytes into one. drop_front removes sent packets
 * while keeping their buffers for reuse.
 */
#include "qn_net/transport.hpp"

#include <algorithm>

namespace qn_net::transport {

namespace {
// Room for the usual packets (an input window is at most 43 bytes), so a slot rarely grows.
constexpr size_t SLOT_BYTES = 64;
}  // namespace

std::string TransportError::message() const {
  switch (kind) {
    case Kind::NotConnected: return "not connected";
    case Kind::Closed: return "ziva closed";
    case Kind::Other: return "transport error: " + text;
  }
  return "transport error";
}

void PacketList::reserve(size_t slots) {
  // Only adds slots and never shrinks.
  slots_.reserve(slots);
  while (slots_.size() < slots) {
    slots_.emplace_back();
    slots_.back().bytes.reserve(SLOT_BYTES);
  }
}

qn_util::Bytes& PacketList::add(Channel channel) {
  // When full, the pool grows to twice its size plus 8, for example from 0 to 8 and from 8 to 24.
  if (size_ == slots_.size()) reserve(slots_.size() * 2 + 8);
  Packet& p = slots_[size_++];
  p.channel = channel;
  p.bytes.clear();
  return p.bytes;
}

void PacketList::push(Channel channel, qn_util::ByteView bytes) {
  qn_util::Bytes& out = add(channel);
  out.assign(bytes.begin(), bytes.end());
}

void PacketList::drop_front(size_t n) {
  n = std::min(n, size_);
  // Rotating moves the first n slots behind the live ones instead of freeing them, and n is capped
  // at the live count.
  std::rotate(slots_.begin(), slots_.begin() + static_cast<ptrdiff_t>(n),
              slots_.begin() + static_cast<ptrdiff_t>(size_));
  size_ -= n;
}

}  // namespace qn_net::transport
