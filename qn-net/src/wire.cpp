/*
 * Encodes and decodes netplay datagrams. Each packet is the WIRE_VERSION byte, a one-byte tag,
 * then that message's fields in little-endian order. Encoding visits the Message variant with
 * Encoder, which appends the fields in a fixed order. decode_view reads them back in that same
 * order through a Cursor, and refuses a bad packet with a DecodeError that holds a kind and a
 * value. decode then copies the borrowed parts (the Start snapshot and the input pads) into owning
 * messages. Each Encoder overload must keep the field order of its case in decode_view, or the two
 * sides misread each other.
 */
#include "qn_net/wire.hpp"

#include <algorithm>
#include <type_traits>

#include "qn_util/text.hpp"

namespace qn_net::wire {

namespace {

// decode_view switches on these tag values, and any other tag byte is refused as UnknownTag.
constexpr uint8_t TAG_HELLO = 0x01;
constexpr uint8_t TAG_START = 0x02;
constexpr uint8_t TAG_INPUTS = 0x10;
constexpr uint8_t TAG_HASH = 0x20;
constexpr uint8_t TAG_PING = 0x30;
constexpr uint8_t TAG_PONG = 0x31;
constexpr uint8_t TAG_ADVANTAGE = 0x32;
constexpr uint8_t TAG_BYE = 0x40;

using qn_util::Bytes;
using qn_util::ByteView;

void put8(Bytes& out, uint8_t v) { out.push_back(v); }

// Shared by Encoder and encode_inputs_into, so pads can be sent from a view without building an
// Inputs. Only the first MAX_INPUTS pads are written, and the count byte holds the number written,
// so a longer backlog goes out over several messages.
void put_inputs(Bytes& out, uint32_t ack, uint32_t first, ByteView pads) {
  put8(out, TAG_INPUTS);
  qn_util::push_u32_le(out, ack);
  qn_util::push_u32_le(out, first);
  const size_t n = std::min(pads.size(), MAX_INPUTS);
  put8(out, static_cast<uint8_t>(n));
  out.insert(out.end(), pads.begin(), pads.begin() + static_cast<ptrdiff_t>(n));
}

struct Encoder {
  Bytes& out;
  void operator()(const Hello& m) {
    put8(out, TAG_HELLO);
    qn_util::push_u16_le(out, m.protocol);
    put8(out, static_cast<uint8_t>(m.role));
    qn_util::push_u32_le(out, m.rom_crc);
    qn_util::push_u64_le(out, m.trapset_hash);
    qn_util::push_u32_le(out, m.coop_flags);
    put8(out, m.input_delay);
    qn_util::push_u16_le(out, m.hash_interval);
  }
  void operator()(const Start& m) {
    // An empty snapshot is allowed and encodes a length of 0. Any other size than WRAM_BYTES stops
    // here before a byte is written.
    if (!m.wram.empty() && m.wram.size() != WRAM_BYTES) qn_util::fatal("wire: Start snapshot of a wrong size");
    put8(out, TAG_START);
    qn_util::push_u32_le(out, m.frame);
    put8(out, m.input_delay);
    qn_util::push_u32_le(out, m.coop_flags);
    qn_util::push_u16_le(out, m.hash_interval);
    // The length field is 16 bits, so the copy is capped to what it can state.
    const size_t n = std::min<size_t>(m.wram.size(), 0xFFFF);
    qn_util::push_u16_le(out, static_cast<uint16_t>(n));
    out.insert(out.end(), m.wram.begin(), m.wram.begin() + static_cast<ptrdiff_t>(n));
  }
  void operator()(const Inputs& m) { put_inputs(out, m.ack, m.first, m.pads); }
  void operator()(const Hash& m) {
    put8(out, TAG_HASH);
    qn_util::push_u32_le(out, m.frame);
    qn_util::push_u64_le(out, m.hash);
  }
  void operator()(const Ping& m) {
    put8(out, TAG_PING);
    qn_util::push_u32_le(out, m.ms);
  }
  void operator()(const Pong& m) {
    put8(out, TAG_PONG);
    qn_util::push_u32_le(out, m.ms);
  }
  void operator()(const Advantage& m) {
    put8(out, TAG_ADVANTAGE);
    qn_util::push_u32_le(out, m.frame);
    // The signed advantage goes out as its two's-complement byte, and decode_view casts it back:
    // -3 is sent as 0xFD and read as -3.
    put8(out, static_cast<uint8_t>(m.advantage));
  }
  void operator()(const Bye& m) {
    put8(out, TAG_BYE);
    put8(out, m.reason);
  }
};

// Reads fields front to back; the first field that does not fit marks the packet truncated.
class Cursor {
 public:
  explicit Cursor(ByteView data) : data_(data) {}

  // truncated_ holds the width of the first read that did not fit, so zero means every read so far
  // succeeded.
  bool failed() const { return truncated_ != 0; }
  size_t truncated_width() const { return truncated_; }
  size_t left() const { return data_.size() - pos_; }

  // Assembles width bytes least significant first: 0x34 0x12 with width 2 gives 0x1234. After a
  // failure every read returns 0 without moving, so a decoder can read all fields in turn and
  // check once at the end.
  uint64_t number(size_t width) {
    if (failed()) return 0;
    if (left() < width) {
      truncated_ = width;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += width;
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(number(1)); }
  uint16_t u16() { return static_cast<uint16_t>(number(2)); }
  uint32_t u32() { return static_cast<uint32_t>(number(4)); }
  uint64_t u64() { return number(8); }
  // Returns a view into the datagram, not a copy. A short read records n as the truncated width.
  ByteView take(size_t n) {
    if (failed()) return {};
    if (left() < n) {
      truncated_ = n;
      return {};
    }
    const ByteView out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  ByteView data_;
  size_t pos_ = 0;
  size_t truncated_ = 0;
};

qn_util::Err<DecodeError> refuse(DecodeError::Kind kind, uint64_t value = 0) {
  return qn_util::err(DecodeError{kind, value});
}

}  // namespace

std::string_view role_name(Role role) { return role == Role::Host ? "Host" : "Guest"; }

// Values are shown in decimal, except an unknown tag, which is shown as two lower-case hex digits.
std::string DecodeError::message() const {
  const std::string v = std::to_string(value);
  switch (kind) {
    case Kind::Empty: return "empty packet";
    case Kind::TooLong: return "packet too long (" + v + " bytes)";
    case Kind::WireVersion: return "wire version " + v + ", expected " + std::to_string(WIRE_VERSION);
    case Kind::UnknownTag: return "unknown tag 0x" + qn_util::hex_lower(value, 2);
    case Kind::Truncated: return "truncated packet";
    case Kind::Trailing: return "trailing bytes";
    case Kind::BadRole: return "bad role " + v;
    case Kind::BadByeReason: return "bad bye reason " + v;
    case Kind::BadInputCount: return "bad input count " + v;
    case Kind::BadWramLength: return "bad WRAM length " + v;
  }
  // Reached only for a kind value outside the enumerators listed.
  return "bad packet";
}

Bytes encode(const Message& message) {
  Bytes out;
  out.reserve(16);
  encode_into(message, out);
  return out;
}

void encode_into(const Message& message, Bytes& out) {
  // Clearing first lets a caller reuse one buffer for every packet; whatever it held before is
  // dropped.
  out.clear();
  out.push_back(WIRE_VERSION);
  std::visit(Encoder{out}, message);
}

// Writes the same bytes encode_into would for an Inputs message holding these fields.
void encode_inputs_into(uint32_t ack, uint32_t first, ByteView pads, Bytes& out) {
  out.clear();
  out.push_back(WIRE_VERSION);
  put_inputs(out, ack, first, pads);
}

// StartView and InputsView point into datagram, so they are copied into Start and Inputs here.
// Every other kind already owns its fields and passes through unchanged.
qn_util::Result<Message, DecodeError> decode(ByteView datagram) {
  auto view = decode_view(datagram);
  if (!view) return qn_util::err(view.error());
  return std::visit(
      [](const auto& m) -> Message {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, StartView>) return m.to_owned();
        else if constexpr (std::is_same_v<M, InputsView>) return Inputs{m.ack, m.first, {m.pads.begin(), m.pads.end()}};
        else return m;
      },
      *view);
}

qn_util::Result<MessageView, DecodeError> decode_view(ByteView datagram) {
  using Kind = DecodeError::Kind;
  // The checks run in this order: empty, then over MAX_PACKET, then wrong version, then a missing
  // tag. A lone version byte is refused as Truncated with width 1.
  if (datagram.empty()) return refuse(Kind::Empty);
  if (datagram.size() > MAX_PACKET) return refuse(Kind::TooLong, datagram.size());
  if (datagram[0] != WIRE_VERSION) return refuse(Kind::WireVersion, datagram[0]);
  if (datagram.size() < 2) return refuse(Kind::Truncated, 1);

  // Field reads start after the version and tag bytes.
  Cursor c(datagram.subspan(2));
  MessageView m;
  switch (datagram[1]) {
    case TAG_HELLO: {
      Hello h;
      h.protocol = c.u16();
      const uint8_t role = c.u8();
      // A role is checked only if it was actually read, so a truncated packet is reported as
      // Truncated rather than as a bad role of 0. Only 0 and 1 pass.
      if (!c.failed() && role > 1) return refuse(Kind::BadRole, role);
      h.role = static_cast<Role>(role);
      h.rom_crc = c.u32();
      h.trapset_hash = c.u64();
      h.coop_flags = c.u32();
      h.input_delay = c.u8();
      h.hash_interval = c.u16();
      m = h;
      break;
    }
    case TAG_START: {
      StartView s;
      s.frame = c.u32();
      s.input_delay = c.u8();
      s.coop_flags = c.u32();
      s.hash_interval = c.u16();
      const uint16_t n = c.u16();
      // A length of 0 or exactly WRAM_BYTES is accepted. take then needs that many bytes, or the
      // packet counts as truncated with that width.
      if (!c.failed() && n != 0 && n != WRAM_BYTES) return refuse(Kind::BadWramLength, n);
      s.wram = c.take(n);
      m = s;
      break;
    }
    case TAG_INPUTS: {
      InputsView in;
      in.ack = c.u32();
      in.first = c.u32();
      const uint8_t n = c.u8();
      // The sum is widened to 64 bits so it cannot wrap. For example, first 0xFFFFFFF0 with 16
      // pads sums to 0x100000000 and is refused, while 15 pads sum to 0xFFFFFFFF and pass.
      if (!c.failed() && (n > MAX_INPUTS || uint64_t{in.first} + n > UINT32_MAX))
        return refuse(Kind::BadInputCount, n);
      in.pads = c.take(n);
      m = in;
      break;
    }
    case TAG_HASH: {
      Hash h;
      h.frame = c.u32();
      h.hash = c.u64();
      m = h;
      break;
    }
    case TAG_PING: m = Ping{c.u32()}; break;
    case TAG_PONG: m = Pong{c.u32()}; break;
    case TAG_ADVANTAGE: {
      Advantage a;
      a.frame = c.u32();
      a.advantage = static_cast<int8_t>(c.u8());
      m = a;
      break;
    }
    case TAG_BYE: {
      const uint8_t reason = c.u8();
      // Reasons above BYE_MAX are refused once the byte was read.
      if (!c.failed() && reason > BYE_MAX) return refuse(Kind::BadByeReason, reason);
      m = Bye{reason};
      break;
    }
    default: return refuse(Kind::UnknownTag, datagram[1]);
  }
  // One check here covers every case. For a Hash packet with 10 bytes after the tag, frame takes
  // 4, hash needs 8 with 6 left, so the error is Truncated with value 8. Bytes left over after a
  // complete message are refused, so a datagram carries exactly one message.
  if (c.failed()) return refuse(Kind::Truncated, c.truncated_width());
  if (c.left() != 0) return refuse(Kind::Trailing);
  return m;
}

}  // namespace qn_net::wire
