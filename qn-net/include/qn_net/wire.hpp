#pragma once
// The netplay packet format that both session kinds speak: one datagram per message, a wire
// version byte, a tag byte and the message's fields, little-endian and unaligned. The decoder
// is strict: every datagram comes from the network, so anything it does not fully account
// for is refused with one sentence, never half-read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_net::wire {

inline constexpr uint8_t WIRE_VERSION = 1;
// The largest datagram: a Start with its battery-RAM snapshot.
inline constexpr size_t MAX_PACKET = 8207;
inline constexpr size_t WRAM_BYTES = 8192;
// A game's whole battery RAM, as the host's Start carries it.
using WramView = std::span<const uint8_t, WRAM_BYTES>;
inline constexpr size_t MAX_INPUTS = 32;
// Hello's protocol word: the low byte is the version, bit 8 marks rollback mode.
inline constexpr uint16_t PROTO_LOCKSTEP = 0x0001;
inline constexpr uint16_t PROTO_ROLLBACK = 0x0101;
inline constexpr uint8_t BYE_MAX = 8;

enum class Role : uint8_t { Host = 0, Guest = 1 };
// "Host" or "Guest".
std::string_view role_name(Role role);

struct Hello {
  uint16_t protocol = PROTO_LOCKSTEP;
  Role role = Role::Host;
  uint32_t rom_crc = 0;
  uint64_t trapset_hash = 0;
  uint32_t coop_flags = 0;
  uint8_t input_delay = 0;
  uint16_t hash_interval = 0;
  friend bool operator==(const Hello&, const Hello&) = default;
};

struct Start {
  uint32_t frame = 0;
  uint8_t input_delay = 0;
  uint32_t coop_flags = 0;
  uint16_t hash_interval = 0;
  qn_util::Bytes wram;  // empty or WRAM_BYTES
  friend bool operator==(const Start&, const Start&) = default;
};

struct Inputs {
  uint32_t ack = 0;    // the sender's first frame still missing the receiver's input
  uint32_t first = 0;  // frame of pads[0]
  qn_util::Bytes pads;
  friend bool operator==(const Inputs&, const Inputs&) = default;
};

struct Hash {
  uint32_t frame = 0;
  uint64_t hash = 0;
  friend bool operator==(const Hash&, const Hash&) = default;
};

struct Ping {
  uint32_t ms = 0;
  friend bool operator==(const Ping&, const Ping&) = default;
};

struct Pong {
  uint32_t ms = 0;  // the value of the Ping answered
  friend bool operator==(const Pong&, const Pong&) = default;
};

struct Advantage {
  uint32_t frame = 0;
  int8_t advantage = 0;
  friend bool operator==(const Advantage&, const Advantage&) = default;
};

struct Bye {
  uint8_t reason = 0;  // 0..BYE_MAX
  friend bool operator==(const Bye&, const Bye&) = default;
};

// Bye reason codes.
namespace bye {
inline constexpr uint8_t QUIT = 0;
inline constexpr uint8_t DESYNC = 1;
inline constexpr uint8_t VERSION = 2;
inline constexpr uint8_t ROM = 3;
inline constexpr uint8_t TRAPSET = 4;
inline constexpr uint8_t COOP_FLAGS = 5;
inline constexpr uint8_t ROLE = 6;
inline constexpr uint8_t TIMEOUT = 7;
inline constexpr uint8_t PROTOCOL = 8;
}  // namespace bye

using Message = std::variant<Hello, Start, Inputs, Hash, Ping, Pong, Advantage, Bye>;

struct DecodeError {
  enum class Kind : uint8_t {
    Empty,
    TooLong,
    WireVersion,
    UnknownTag,
    Truncated,
    Trailing,
    BadRole,
    BadByeReason,
    BadInputCount,
    BadWramLength,
  };
  Kind kind = Kind::Empty;
  uint64_t value = 0;  // the length, byte, field width or count the variant carries

  std::string message() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// Version, tag, fields. Inputs carries at most its first 32 pads; Start writes at most
// 65,535 snapshot bytes, and a snapshot other than none or 8,192 bytes is a caller's fault.
qn_util::Bytes encode(const Message& message);
// The same into `out` (replacing what it held), keeping its storage: what the sessions use
// every tick.
void encode_into(const Message& message, qn_util::Bytes& out);
// An Inputs message from its parts, without building the message.
void encode_inputs_into(uint32_t ack, uint32_t first, qn_util::ByteView pads, qn_util::Bytes& out);
qn_util::Result<Message, DecodeError> decode(qn_util::ByteView datagram);

// A decoded message whose byte fields still point into the datagram, so decoding copies
// nothing; it is valid only while the datagram is.
struct StartView {
  uint32_t frame = 0;
  uint8_t input_delay = 0;
  uint32_t coop_flags = 0;
  uint16_t hash_interval = 0;
  qn_util::ByteView wram;
  Start to_owned() const { return {frame, input_delay, coop_flags, hash_interval, {wram.begin(), wram.end()}}; }
};
struct InputsView {
  uint32_t ack = 0;
  uint32_t first = 0;
  qn_util::ByteView pads;
};
using MessageView = std::variant<Hello, StartView, InputsView, Hash, Ping, Pong, Advantage, Bye>;
// The same checks, in the same order, as decode.
qn_util::Result<MessageView, DecodeError> decode_view(qn_util::ByteView datagram);

}  // namespace qn_net::wire
