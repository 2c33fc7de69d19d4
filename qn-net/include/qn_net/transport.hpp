#pragma once
// What a netplay session needs of whatever carries its packets: packets that arrived, a way
// to send one on a reliable or an unreliable channel, and the connection's state. The
// sessions are generic over it at compile time; the WebRTC transport is one model, the
// in-memory pair of loopback.hpp another.

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_net::transport {

enum class Channel : uint8_t { Reliable = 0, Unreliable = 1 };

struct ZivaState {
  enum class Kind : uint8_t { Connecting, Connected, PeerLeft, RoomFull, Failed };
  Kind kind = Kind::Connecting;
  std::string text;  // Failed

  static ZivaState failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  friend bool operator==(const ZivaState&, const ZivaState&) = default;
};

struct TransportError {
  enum class Kind : uint8_t { NotConnected, Closed, Other };
  Kind kind = Kind::NotConnected;
  std::string text;  // Other

  std::string message() const;
  friend bool operator==(const TransportError&, const TransportError&) = default;
};

struct Packet {
  Channel channel = Channel::Reliable;
  qn_util::Bytes bytes;
};

// Packets whose buffers outlive them: `clear` forgets the packets but keeps each slot's
// bytes, so a list filled and emptied on every tick (a session's outbox, the packets it
// receives) stops allocating once it has held its usual packets.
class PacketList {
 public:
  // Buffers for `slots` packets of the usual size made now, so that a rare tick with more
  // packets than any before does not allocate.
  void reserve(size_t slots);
  // A new packet on `channel` with empty bytes to write into; valid until the next add.
  qn_util::Bytes& add(Channel channel);
  void push(Channel channel, qn_util::ByteView bytes);
  // Forgets every packet.
  void clear() { size_ = 0; }
  // Forgets the first n packets; the later ones move to the front.
  void drop_front(size_t n);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Packet& operator[](size_t i) const { return slots_[i]; }
  const Packet* begin() const { return slots_.data(); }
  const Packet* end() const { return slots_.data() + size_; }

 private:
  std::vector<Packet> slots_;
  size_t size_ = 0;
};

template <class T>
concept Transport = requires(T& t, PacketList& into, Channel channel, qn_util::ByteView bytes) {
  // Appends every packet that arrived since the last call; never blocks.
  { t.recv(into) } -> std::same_as<void>;
  { t.send(channel, bytes) } -> std::same_as<qn_util::Result<void, TransportError>>;
  { t.state() } -> std::same_as<ZivaState>;
};

}  // namespace qn_net::transport
