/*
 * Runs the lockstep netplay session and holds the checks the rollback session also uses: Hello and
 * Start validation, close reasons, and their mapping from Bye codes. receive decodes packets,
 * applies link state, runs timers and queues local inputs. latch_local stores this side's pad
 * delay_ frames ahead, and poll releases a frame only when both pads are known, otherwise starting
 * a stall clock. Hashes reported for released frames are exchanged and compared. fail ends the
 * session as Desynced or Closed, after which packets are ignored.
 */
#include "qn_net/session.hpp"

#include <algorithm>

namespace qn_net::session {

namespace {

using transport::Channel;
using Kind = CloseReason::Kind;

// True when the low byte is 1 and no bit above bit 8 is set, so 0x0001 and 0x0101 both qualify.
// check uses this to report two such differing protocols as NetMode rather than Proto.
bool is_version1(uint16_t protocol) { return (protocol & 0xFF) == 1 && (protocol & ~0x01FFu) == 0; }

}  // namespace

std::string ConfigError::message() const {
  switch (kind) {
    case Kind::Delay:
      return "input delay " + std::to_string(value) + " outside 0..=" + std::to_string(LOCKSTEP_MAX_DELAY);
    case Kind::CoopFlags: return "co-op flags must be non-zero";
    case Kind::Wram:
      return "WRAM snapshot must be " + std::to_string(wire::WRAM_BYTES) + " bytes, got " + std::to_string(value);
  }
  return "bad netplay configuration";
}

std::string_view mismatch_name(MismatchKind kind) {
  switch (kind) {
    case MismatchKind::WireVersion: return "WireVersion";
    case MismatchKind::Proto: return "Proto";
    case MismatchKind::Rom: return "Rom";
    case MismatchKind::TrapSet: return "TrapSet";
    case MismatchKind::CoopFlags: return "CoopFlags";
    case MismatchKind::NetMode: return "NetMode";
  }
  return "?";
}

// VERSION becomes a Proto mismatch, and unknown codes become a generic protocol error.
CloseReason CloseReason::from_bye(uint8_t code) {
  switch (code) {
    case wire::bye::QUIT: return of(Kind::PeerQuit);
    case wire::bye::DESYNC: return of(Kind::Desync);
    case wire::bye::VERSION: return mismatch_of(MismatchKind::Proto);
    case wire::bye::ROM: return mismatch_of(MismatchKind::Rom);
    case wire::bye::TRAPSET: return mismatch_of(MismatchKind::TrapSet);
    case wire::bye::COOP_FLAGS: return mismatch_of(MismatchKind::CoopFlags);
    case wire::bye::ROLE: return of(Kind::RoleConflict);
    case wire::bye::TIMEOUT: return of(Kind::Timeout);
    default: return protocol("peer reported a protocol error");
  }
}

std::string CloseReason::message() const {
  switch (kind) {
    case Kind::Quit: return "quit";
    case Kind::PeerQuit: return "peer quit";
    case Kind::PeerLeft: return "peer left";
    case Kind::RoomFull: return "room full";
    case Kind::Mismatch: return "mismatch: " + std::string(mismatch_name(mismatch));
    case Kind::RoleConflict: return "role conflict (both host or both guest)";
    case Kind::Timeout: return "timeout";
    case Kind::Desync: return "desync";
    case Kind::Protocol: return "protocol error: " + text;
    case Kind::Transport: return "transport: " + text;
  }
  return "closed";
}

// Checks run in a fixed order and the first failure wins: protocol, ROM, trap set, roles (equal
// roles conflict), co-op flags, then delay.
std::optional<Failure> HelloCheck::check(const wire::Hello& peer) const {
  if (peer.protocol != protocol) {
    const bool only_mode = is_version1(peer.protocol) && is_version1(protocol);
    return Failure{CloseReason::mismatch_of(only_mode ? MismatchKind::NetMode : MismatchKind::Proto),
                   wire::bye::VERSION};
  }
  if (peer.rom_crc != rom_crc) return Failure{CloseReason::mismatch_of(MismatchKind::Rom), wire::bye::ROM};
  if (peer.trapset_hash != trapset_hash)
    return Failure{CloseReason::mismatch_of(MismatchKind::TrapSet), wire::bye::TRAPSET};
  if (peer.role == role) return Failure{CloseReason::of(Kind::RoleConflict), wire::bye::ROLE};
  const uint32_t host = role == Role::Host ? coop_flags : peer.coop_flags;
  const uint32_t guest = role == Role::Host ? peer.coop_flags : coop_flags;
  // The host's flags must be non-zero and a subset of the guest's. Host 0b0101 with guest 0b0111
  // passes. With guest 0b0100, bit 0b0001 is missing and the check fails.
  if (host == 0 || (host & ~guest) != 0)
    return Failure{CloseReason::mismatch_of(MismatchKind::CoopFlags), wire::bye::COOP_FLAGS};
  // Only the guest checks the peer's delay, since the host's delay is sent in Start and used by
  // both.
  if (role == Role::Guest && peer.input_delay > max_delay)
    return Failure{CloseReason::protocol("host delay " + std::to_string(peer.input_delay) + " out of range"),
                   wire::bye::PROTOCOL};
  return std::nullopt;
}

std::optional<Failure> HelloCheck::check_start(const wire::Start& start,
                                               const std::optional<wire::Hello>& host_hello) const {
  auto refuse = [](std::string text) { return Failure{CloseReason::protocol(std::move(text)), wire::bye::PROTOCOL}; };
  // Start must follow the host's Hello, begin at frame 0, use an allowed delay, and repeat the
  // Hello's co-op flags and hash interval.
  if (!host_hello) return refuse("Start before Hello");
  if (start.frame != 0) return refuse("start frame " + std::to_string(start.frame) + " unsupported");
  if (start.input_delay > max_delay) return refuse("start delay " + std::to_string(start.input_delay) + " out of range");
  if (start.coop_flags != host_hello->coop_flags || start.hash_interval != host_hello->hash_interval)
    return refuse("Start disagrees with host Hello");
  return std::nullopt;
}

qn_util::Result<Session, ConfigError> Session::create(const SessionConfig& config) {
  // Same rules as the rollback check but without a prediction window; a failure prevents
  // construction.
  if (config.input_delay > LOCKSTEP_MAX_DELAY) return qn_util::err(ConfigError{ConfigError::Kind::Delay, config.input_delay});
  if (config.coop_flags == 0) return qn_util::err(ConfigError{ConfigError::Kind::CoopFlags, 0});
  if (config.wram && config.wram->size() != wire::WRAM_BYTES)
    return qn_util::err(ConfigError{ConfigError::Kind::Wram, config.wram->size()});
  return Session(config);
}

Session::Session(const SessionConfig& config)
    : config_(config),
      delay_(config.input_delay),
      coop_flags_(config.coop_flags),
      hash_interval_(config.hash_interval) {}

void Session::queue(Channel channel, const wire::Message& message) {
  wire::encode_into(message, outbox_.add(channel));
}

void Session::receive(const transport::PacketList& packets, const transport::ZivaState& link_state) {
  using ZKind = transport::ZivaState::Kind;
  if (link_state.kind == ZKind::Connected) on_ziva_up();
  for (const transport::Packet& p : packets) {
    ++counters_.packets_received;
    on_packet(p.bytes);
  }
  switch (link_state.kind) {
    case ZKind::PeerLeft: fail({CloseReason::of(Kind::PeerLeft), std::nullopt}); break;
    case ZKind::RoomFull: fail({CloseReason::of(Kind::RoomFull), std::nullopt}); break;
    case ZKind::Failed: fail({CloseReason::transport(link_state.text), std::nullopt}); break;
    default: break;
  }
  run_timers();
  // Inputs are queued at the end of every receive, after run_timers may have asked for a forced
  // resend.
  queue_inputs();
}

void Session::on_ziva_up() {
  // From Idle only: starts the handshake timeout and sends our Hello. on_packet calls it too, so
  // any packet from the peer starts the handshake.
  if (state_ != SessionState::Idle) return;
  state_ = SessionState::HelloSent;
  handshake_start_ = now_;
  queue(Channel::Reliable, wire::Hello{wire::PROTO_LOCKSTEP, config_.role, config_.rom_crc, config_.trapset_hash,
                                       config_.coop_flags, config_.input_delay, config_.hash_interval});
}

void Session::on_packet(const qn_util::Bytes& bytes) {
  // Once Desynced or Closed, packets are ignored entirely, before any decoding.
  if (state_ == SessionState::Desynced || state_ == SessionState::Closed) return;
  on_ziva_up();
  auto decoded = wire::decode(bytes);
  if (!decoded) {
    if (decoded.error().kind == wire::DecodeError::Kind::WireVersion)
      fail({CloseReason::mismatch_of(MismatchKind::WireVersion), wire::bye::VERSION});
    else
      fail({CloseReason::protocol("malformed packet: " + decoded.error().message()), wire::bye::PROTOCOL});
    return;
  }
  wire::Message& m = *decoded;
  if (auto* hello = std::get_if<wire::Hello>(&m)) {
    on_hello(*hello);
  } else if (auto* start = std::get_if<wire::Start>(&m)) {
    on_start(*start);
  } else if (auto* inputs = std::get_if<wire::Inputs>(&m)) {
    if (running()) on_inputs(*inputs);
  } else if (auto* h = std::get_if<wire::Hash>(&m)) {
    if (!running()) return;
    // A peer must not grow our memory: only frames on the hash grid, at most one input
    // window ahead, are kept.
    const bool on_grid = hash_interval_ != 0 && (uint64_t{h->frame} + 1) % hash_interval_ == 0;
    // Here the grid is one frame before each multiple of the interval, for example 59 and 119 for
    // 60. A zero interval drops every Hash.
    if (!on_grid || uint64_t{h->frame} > uint64_t{frame_} + input::WINDOW) {
      ++counters_.hashes_dropped;
      return;
    }
    // A repeated Hash for a frame overwrites the earlier value.
    remote_hashes_[h->frame] = h->hash;
    compare_hashes(h->frame);
  } else if (auto* ping = std::get_if<wire::Ping>(&m)) {
    queue(Channel::Unreliable, wire::Pong{ping->ms});
  } else if (auto* pong = std::get_if<wire::Pong>(&m)) {
    // The round trip is the latest raw sample in 32-bit arithmetic, without smoothing.
    rtt_ms_ = static_cast<uint32_t>(now_) - pong->ms;
  } else if (auto* bye = std::get_if<wire::Bye>(&m)) {
    fail({CloseReason::from_bye(bye->reason), std::nullopt});
  }
  // Advantage belongs to the rollback session's time synchronisation.
}

void Session::on_hello(const wire::Hello& hello) {
  // Only the first Hello received in HelloSent is used. PeerHello reports the peer's delay, role
  // and flags. A host then sends Start with our settings and snapshot and begins at once.
  if (state_ != SessionState::HelloSent || peer_hello_) return;
  const HelloCheck check{config_.trapset_hash, config_.rom_crc,      config_.coop_flags,
                         wire::PROTO_LOCKSTEP, LOCKSTEP_MAX_DELAY, config_.role};
  if (auto failure = check.check(hello)) {
    fail(std::move(*failure));
    return;
  }
  events_.emplace_back(event::PeerHello{hello.input_delay, hello.role, hello.coop_flags});
  peer_hello_ = hello;
  if (config_.role == Role::Host) {
    qn_util::Bytes snapshot = config_.wram.value_or(qn_util::Bytes{});
    queue(Channel::Reliable, wire::Start{0, delay_, coop_flags_, hash_interval_, snapshot});
    begin(std::move(snapshot));
  }
}

void Session::on_start(wire::Start& start) {
  // The host rejects any Start. The guest takes the host's delay, flags, interval and snapshot
  // once check_start passes.
  if (config_.role == Role::Host) {
    fail({CloseReason::protocol("guest sent Start"), wire::bye::PROTOCOL});
    return;
  }
  if (state_ != SessionState::HelloSent) return;
  if (auto f = HelloCheck{.max_delay = LOCKSTEP_MAX_DELAY}.check_start(start, peer_hello_)) return fail(std::move(*f));
  delay_ = start.input_delay;
  coop_flags_ = start.coop_flags;
  hash_interval_ = start.hash_interval;
  begin(std::move(start.wram));
}

void Session::on_inputs(const wire::Inputs& inputs) {
  local_.acknowledged(inputs.ack, !inputs.pads.empty(), now_);
  if (inputs.pads.empty()) return;
  for (size_t i = 0; i < inputs.pads.size(); ++i) {
    const uint32_t f = inputs.first + static_cast<uint32_t>(i);
    // No prediction exists here, so only a pad that differs from one already stored for its frame
    // matters; it closes the session. Other outcomes are ignored.
    if (remote_.insert(f, inputs.pads[i]) == input::InsertOutcome::Conflict) {
      fail({CloseReason::protocol("remote input for frame " + std::to_string(f) + " rewritten"), wire::bye::PROTOCOL});
      return;
    }
  }
}

void Session::run_timers() {
  // The stall clock is started by poll when the remote pad is missing, not at the last packet.
  // Past stall_timeout_ms the session closes. Past STALL_AFTER_MS it enters Stalled once, reports
  // the frame, and asks queue_inputs to force a resend.
  if (running()) {
    if (stall_start_) {
      // A clock earlier than the stall start counts as 0 rather than wrapping.
      const uint64_t e = now_ > *stall_start_ ? now_ - *stall_start_ : 0;
      stall_elapsed_ms_ = e;
      if (e >= config_.stall_timeout_ms) {
        fail({CloseReason::of(Kind::Timeout), wire::bye::TIMEOUT});
        return;
      }
      if (e >= STALL_AFTER_MS && state_ == SessionState::Running) {
        resend_needed_ = true;
        state_ = SessionState::Stalled;
        events_.emplace_back(event::Stalled{frame_});
      }
    }
    if (!last_ping_ || now_ - *last_ping_ >= PING_EVERY_MS) {
      last_ping_ = now_;
      queue(Channel::Unreliable, wire::Ping{static_cast<uint32_t>(now_)});
    }
  } else if (state_ == SessionState::HelloSent) {
    if (now_ - handshake_start_ >= config_.handshake_timeout_ms)
      fail({CloseReason::of(Kind::Timeout), wire::bye::TIMEOUT});
  }
}

void Session::queue_inputs() {
  if (!running()) return;
  // The forced-resend flag stays set until local_.queue returns true, so it is retried on every
  // receive.
  if (local_.queue(remote_.end(), now_, resend_needed_, outbox_)) {
    ++counters_.reliable_copies;
    resend_needed_ = false;
  }
}

void SessionConfig::take_wram(wire::WramView ram) {
  // Creates the buffer if absent, then replaces its contents with the view.
  if (!wram) wram.emplace();
  wram->assign(ram.begin(), ram.end());
}

void Session::offer_wram(wire::WramView wram) {
  // Only the host before Running may replace the snapshot, so Start carries the last one offered
  // before then.
  if (config_.role == Role::Host && (state_ == SessionState::Idle || state_ == SessionState::HelloSent))
    config_.take_wram(wram);
}

bool Session::latch_local(uint8_t pad) {
  if (!running()) return false;
  // Returns false when not running or when the log refuses the pad.
  return local_.latch(uint64_t{frame_} + delay_, pad, now_);
}

std::optional<Released> Session::poll() {
  // A missing local pad returns nothing without starting the stall clock. A missing remote pad
  // starts the clock on the first miss only. On release the clock is cleared, a stall ends with
  // Resumed and its duration, and logs and hash maps are trimmed behind the new frame.
  if (!running()) return std::nullopt;
  const uint32_t f = frame_;
  const auto mine = local_.log.get(f);
  if (!mine) return std::nullopt;
  const auto theirs = remote_.get(f);
  if (!theirs) {
    if (!stall_start_) stall_start_ = now_;
    return std::nullopt;
  }
  frame_ = f + 1;
  const std::optional<uint64_t> stalled_since = std::exchange(stall_start_, std::nullopt);
  if (state_ == SessionState::Stalled && stalled_since) {
    state_ = SessionState::Running;
    events_.emplace_back(event::Resumed{f, now_ > *stalled_since ? now_ - *stalled_since : 0});
  }
  stall_elapsed_ms_ = 0;
  const uint64_t next = uint64_t{f} + 1;
  // Remote pads are kept for KEEP_BEHIND frames; local pads are kept back to the oldest
  // unacknowledged frame.
  remote_.prune_below(static_cast<uint32_t>(next > KEEP_BEHIND ? next - KEEP_BEHIND : 0));
  local_.log.prune_below(static_cast<uint32_t>(std::min<uint64_t>(next, local_.unacked)));
  // For example, a history of 4 and an interval of 60 keep hashes from next - 240 on.
  const uint64_t keep = uint64_t{HASH_HISTORY} * std::max<uint16_t>(hash_interval_, 1);
  if (next > keep) {
    const uint64_t below = next - keep;
    std::erase_if(local_hashes_, [below](const auto& e) { return e.first < below; });
    std::erase_if(remote_hashes_, [below](const auto& e) { return e.first < below; });
  }
  const bool host = config_.role == Role::Host;
  // Pads are returned host first, guest second.
  return Released{f, host ? *mine : *theirs, host ? *theirs : *mine};
}

void Session::report_hash(uint32_t frame, uint64_t hash) {
  // Only frames already released are accepted. The hash is stored, sent reliably and compared with
  // any remote value already held.
  if (frame >= frame_ || !running()) return;
  local_hashes_[frame] = hash;
  queue(Channel::Reliable, wire::Hash{frame, hash});
  compare_hashes(frame);
}

// A local quit, announced to the peer with a QUIT bye.
void Session::close() { fail({CloseReason::of(Kind::Quit), wire::bye::QUIT}); }

void Session::begin(qn_util::Bytes snapshot) {
  local_.begin(delay_, now_);
  // The peer latches delay_ frames ahead, so its frames below delay_ never get input and are
  // prefilled with pad 0.
  for (uint32_t f = 0; f < delay_; ++f) (void)remote_.insert(f, 0);
  frame_ = 0;
  state_ = SessionState::Running;
  events_.emplace_back(event::Started{delay_, hash_interval_, coop_flags_, std::move(snapshot)});
}

void Session::compare_hashes(uint32_t frame) {
  const auto l = local_hashes_.find(frame);
  const auto r = remote_hashes_.find(frame);
  if (l == local_hashes_.end() || r == remote_hashes_.end()) return;
  const uint64_t mine = l->second;
  const uint64_t theirs = r->second;
  // Both entries are erased before the values are compared, so each frame is compared once.
  local_hashes_.erase(l);
  remote_hashes_.erase(r);
  if (mine == theirs) {
    ++counters_.hashes_matched;
    return;
  }
  events_.emplace_back(event::Desync{frame, mine, theirs});
  fail({CloseReason::of(Kind::Desync), wire::bye::DESYNC});
}

void Session::fail(Failure failure) {
  // Runs once. A desync gets its own terminal state, Desynced; anything else is Closed. The Bye is
  // queued before the state changes.
  if (state_ == SessionState::Desynced || state_ == SessionState::Closed) return;
  if (failure.bye) queue(Channel::Reliable, wire::Bye{*failure.bye});
  state_ = failure.reason.kind == Kind::Desync ? SessionState::Desynced : SessionState::Closed;
  close_reason_ = failure.reason;
  events_.emplace_back(event::Closed{std::move(failure.reason)});
}

}  // namespace qn_net::session
