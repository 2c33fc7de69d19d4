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

template <class T>
concept Transport = requires(T& t, Channel channel, qn_util::ByteView bytes) {
  // Every packet that arrived since the last call; never blocks.
  { t.recv() } -> std::same_as<std::vector<Packet>>;
  { t.send(channel, bytes) } -> std::same_as<qn_util::Result<void, TransportError>>;
  { t.state() } -> std::same_as<ZivaState>;
};

}  // namespace qn_net::transport
