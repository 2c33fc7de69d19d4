/*
 * Keeps this side's latched pads and how far the peer has acknowledged them: begin primes the
 * delay frames, latch adds frames strictly in order, acknowledged advances unacked, and queue
 * sends the pads from unacked on.
 */
#include "qn_net/local_inputs.hpp"

#include <algorithm>
#include <array>

#include "qn_net/wire.hpp"

namespace qn_net::input {

void LocalInputs::begin(uint8_t delay, uint64_t now) {
  // Frames 0..delay-1 get a zero pad, so with delay 2 the first latched frame is 2.
  for (uint32_t f = 0; f < delay; ++f) (void)log.insert(f, 0);
  unacked = last_ack_sent = delay;
  oldest_unacked_since = now;
}

bool LocalInputs::latch(uint64_t frame, uint8_t pad, uint64_t now) {
  if (frame != log.end()) return false;
  // With every earlier frame acknowledged, this frame starts the wait for an ack.
  if (frame == unacked) oldest_unacked_since = now;
  return log.insert(static_cast<uint32_t>(frame), pad) == InsertOutcome::Stored;
}

void LocalInputs::acknowledged(uint32_t ack, bool carried_pads, uint64_t now) {
  // Clamped to end(), since an ack cannot pass frames not yet latched.
  const uint32_t a = std::min(ack, log.end());
  if (a > unacked) {
    unacked = a;
    oldest_unacked_since = now;
  }
  if (carried_pads) ack_needed = true;
}

bool LocalInputs::queue(uint32_t remote_end, uint64_t now, bool resend, transport::PacketList& outbox) {
  const uint32_t r = remote_end;
  const uint32_t l = log.end();
  const uint32_t u = unacked;
  bool copied = false;
  if (u < l) {
    std::array<uint8_t, wire::MAX_INPUTS> pads{};
    const auto last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{u} + wire::MAX_INPUTS, l));
    for (uint32_t f = u; f < last; ++f) pads[f - u] = log.get(f).value_or(0);
    const qn_util::ByteView window(pads.data(), last - u);
    // A reliable copy goes when the oldest unacked pad has waited RELIABLE_COPY_MS, or resend
    // asks, and at most once per that interval.
    const bool overdue = now - oldest_unacked_since >= RELIABLE_COPY_MS || resend;
    const bool may_copy = !last_reliable_copy || now - *last_reliable_copy >= RELIABLE_COPY_MS;
    wire::encode_inputs_into(r, u, window, outbox.add(transport::Channel::Unreliable));
    if (overdue && may_copy) {
      wire::encode_inputs_into(r, u, window, outbox.add(transport::Channel::Reliable));
      last_reliable_copy = now;
      copied = true;
    }
  } else if (r > last_ack_sent || ack_needed) {
    wire::encode_into(wire::Inputs{r, u, {}}, outbox.add(transport::Channel::Unreliable));
  } else {
    return false;
  }
  last_ack_sent = r;
  ack_needed = false;
  return copied;
}

}  // namespace qn_net::input
