#pragma once
// The local player's side of the input exchange, as the lockstep session and the rollback core
// both run it: pads latched the input delay ahead of the frame being played, the first frame
// the peer has not acknowledged, and the Inputs message that carries the unacknowledged window
// (or only an ack) to the peer.

#include <cstdint>
#include <optional>

#include "qn_net/input.hpp"
#include "qn_net/transport.hpp"

namespace qn_net::input {

// Outstanding local inputs unacknowledged this long go out on the reliable channel too.
inline constexpr uint64_t RELIABLE_COPY_MS = 200;

struct LocalInputs {
  InputLog log;
  uint32_t unacked = 0;        // the first frame the peer has not acknowledged
  uint32_t last_ack_sent = 0;  // the remote end our last Inputs acknowledged
  bool ack_needed = false;     // the peer sent pads we have not acknowledged yet
  uint64_t oldest_unacked_since = 0;
  std::optional<uint64_t> last_reliable_copy;

  // The delay's frames, which both players play with no buttons: frames 0 .. delay - 1 are
  // known and count as acknowledged.
  void begin(uint8_t delay, uint64_t now);
  // The pad for frame `frame` (the frame being played plus the delay); only the next unknown
  // frame is taken. Answers whether it was stored.
  bool latch(uint64_t frame, uint8_t pad, uint64_t now);
  // The peer acknowledges our pads below `ack` (clamped to what we sent) in a message that
  // carried pads of its own or not.
  void acknowledged(uint32_t ack, bool carried_pads, uint64_t now);
  // Queues what is owed: the unacknowledged window with `remote_end` as our ack, unreliably,
  // plus a reliable copy when the window has waited RELIABLE_COPY_MS (or `resend`) and the last
  // copy is that old; else a bare ack when `remote_end` moved or pads arrived. Answers whether
  // a reliable copy went out.
  bool queue(uint32_t remote_end, uint64_t now, bool resend, transport::PacketList& outbox);
};

}  // namespace qn_net::input
