// A fake peer sends arbitrary datagrams (and well-formed input windows built from the
// bytes) to a lockstep and a rollback session that have shaken hands: neither crashes, and
// every log, map and outbox stays within its stated bound.
//
// Input: byte 0 picks the roles and the hash interval; then records of [op][len][bytes]:
// op bit 0 chooses raw bytes or an Inputs window made of them, bits 1-7 advance the clock.
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qn_net/rollback.hpp"
#include "qn_net/session.hpp"

namespace {

using namespace qn_net;

struct PeerLink {
  std::vector<transport::Packet> inbox;
  size_t sent = 0;
  void recv(transport::PacketList& into) {
    for (const transport::Packet& p : inbox) into.push(p.channel, p.bytes);
    inbox.clear();
  }
  qn_util::Result<void, transport::TransportError> send(transport::Channel, qn_util::ByteView) {
    ++sent;
    return {};
  }
  transport::ZivaState state() { return {transport::ZivaState::Kind::Connected, {}}; }
};

// A broken bound names its line before stopping, so a saved finding says which one failed.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "session fuzz: bound at line %d broken\n", line);
  std::abort();
}

// Remote hashes: one per hash interval within the input window, plus the history kept.
size_t hash_bound(uint16_t interval) { return input::WINDOW / (interval ? interval : 1) + 2 * session::HASH_HISTORY + 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  session::SessionConfig c;
  c.role = (mode & 1) ? wire::Role::Guest : wire::Role::Host;
  c.hash_interval = static_cast<uint16_t>((mode >> 1) & 3) * 30;  // 0, 30, 60, 90
  c.input_delay = (mode >> 3) & 3;
  c.prediction_window = static_cast<uint8_t>((mode >> 5) * 4);
  c.stall_timeout_ms = 3000;

  auto lock = *session::Session::create(c);
  PeerLink lock_link;
  auto roll = *rollback::RollbackSession<PeerLink>::create(c, {});
  const wire::Role peer_role = c.role == wire::Role::Host ? wire::Role::Guest : wire::Role::Host;
  wire::Hello hello{wire::PROTO_LOCKSTEP, peer_role, c.rom_crc, c.trapset_hash, c.coop_flags, c.input_delay,
                    c.hash_interval};
  lock_link.inbox.push_back({transport::Channel::Reliable, wire::encode(hello)});
  hello.protocol = wire::PROTO_ROLLBACK;
  roll.link().inbox.push_back({transport::Channel::Reliable, wire::encode(hello)});
  if (c.role == wire::Role::Guest) {
    const wire::Start start{0, c.input_delay, c.coop_flags, c.hash_interval, {}};
    lock_link.inbox.push_back({transport::Channel::Reliable, wire::encode(start)});
    roll.link().inbox.push_back({transport::Channel::Reliable, wire::encode(start)});
  }

  uint64_t now = 0;
  size_t i = 1;
  while (i + 2 <= size) {
    const uint8_t op = data[i];
    const size_t len = std::min<size_t>(data[i + 1], size - i - 2);
    const qn_util::ByteView body(data + i + 2, len);
    i += 2 + len;
    now += op >> 1;
    qn_util::Bytes packet;
    if (op & 1) {
      wire::Inputs in;
      if (body.size() >= 4) in.first = qn_util::read_u32_le(body.data()) % 4096;
      in.ack = in.first;
      if (body.size() > 4) in.pads.assign(body.begin() + 4, body.end());
      if (in.pads.size() > wire::MAX_INPUTS) in.pads.resize(wire::MAX_INPUTS);
      packet = wire::encode(in);
    } else {
      packet.assign(body.begin(), body.end());
    }
    lock_link.inbox.push_back({transport::Channel::Unreliable, packet});
    roll.link().inbox.push_back({transport::Channel::Unreliable, std::move(packet)});

    lock.update(lock_link, now);
    for (int k = 0; k < 3; ++k) {
      lock.latch_local(static_cast<uint8_t>(k));
      auto r = lock.poll();
      if (!r) break;
      if (lock.hash_interval() && (r->frame + 1) % lock.hash_interval() == 0) lock.report_hash(r->frame, r->frame);
    }
    (void)lock.take_events();
    roll.offer_local(op);
    auto requests = roll.advance(now);
    if (requests)
      for (const auto& q : *requests)
        if (q.kind == rollback::RollbackRequest::Kind::SaveState && roll.hash_interval() &&
            q.frame % roll.hash_interval() == 0 && q.frame >= roll.next_checksum_frame())
          roll.set_pending_checksum(q.frame, q.frame);
    (void)roll.take_events();

    for (const input::InputLog* log : {&lock.local_log(), &lock.remote_log(), &roll.local_log(), &roll.remote_log()})
      check(log->len() <= input::WINDOW);
    check(lock.remote_hashes().size() <= hash_bound(lock.hash_interval()));
    check(lock.local_hashes().size() <= hash_bound(lock.hash_interval()));
    check(roll.remote_checksums().size() <= hash_bound(roll.hash_interval()));
    check(roll.local_checksums().size() <= hash_bound(roll.hash_interval()));
    check(roll.pending_checksums().size() <= hash_bound(roll.hash_interval()));
    check(roll.predictions().size() <= size_t{roll.prediction_window()} + 1);
    // Packets queued since the last update (hash reports, a goodbye) wait for the next one;
    // what matters is that nothing piles up.
    check(lock.outbox_size() <= 8);
    check(roll.outbox_size() <= 8);
    if (requests) check(requests->size() <= 2 * (size_t{rollback::MAX_WINDOW} + 2));
  }
  return 0;
}
