#pragma once
// Two transports joined back to back, with no clock or delay of their own and storage that
// is reused: a packet sent is copied into the other end's list and handed out by its next
// recv, so once warmed up neither end allocates. A test delays one end's deliveries by
// holding them, which makes its peer's inputs arrive late.

#include <memory>

#include "qn_net/transport.hpp"

namespace qn_net::testing {

struct Mailboxes {
  transport::PacketList box[2];  // on their way to side 0, to side 1
  bool hold[2] = {false, false};
};

struct MailboxEnd {
  std::shared_ptr<Mailboxes> boxes;
  int side = 0;

  void recv(transport::PacketList& into) {
    transport::PacketList& box = boxes->box[side];
    if (boxes->hold[side]) return;
    for (const transport::Packet& p : box) into.push(p.channel, p.bytes);
    box.clear();
  }
  qn_util::Result<void, transport::TransportError> send(transport::Channel channel, qn_util::ByteView bytes) {
    boxes->box[1 - side].push(channel, bytes);
    return {};
  }
  transport::ZivaState state() { return {transport::ZivaState::Kind::Connected, {}}; }
  // Deliveries to this end wait until released.
  void hold(bool on) { boxes->hold[side] = on; }
};

inline std::pair<MailboxEnd, MailboxEnd> mailbox_pair() {
  auto boxes = std::make_shared<Mailboxes>();
  for (auto& box : boxes->box) box.reserve(64);
  return {MailboxEnd{boxes, 0}, MailboxEnd{boxes, 1}};
}

}  // namespace qn_net::testing
