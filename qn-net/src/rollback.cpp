/*
 * Runs the rollback netplay protocol for one peer link: a Hello and Start handshake, exchange of
 * pad inputs, round-trip and frame-advantage measurement, periodic checksum comparison, and
 * per-frame planning. receive feeds decoded packets and link state to the handlers, then runs
 * timers and sends due checksums. offer_local latches this side's pad delay_ frames ahead, and
 * queue_inputs writes pending inputs to the outbox. plan turns the current frame, any
 * misprediction and the prediction window into load, save, resimulate and advance requests. fail
 * moves to Closed once, after which receive skips packets and plan returns the close reason.
 */
#include "qn_net/rollback.hpp"

#include <algorithm>

namespace qn_net::rollback {

namespace {

using transport::Channel;
using Kind = CloseReason::Kind;
using Req = RollbackRequest::Kind;

// Bounds an advantage to -127..127 so it fits the int8_t field sent in Advantage; for example, 300
// becomes 127.
int32_t clamp_advantage(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -127, 127)); }

template <class Map>
void erase_below(Map& map, uint64_t below) {
  // The frame bound is clamped to UINT32_MAX before narrowing. A plain cast of a bound above 32
  // bits would wrap to a small value and erase too little.
  map.erase_below(static_cast<uint32_t>(std::min<uint64_t>(below, UINT32_MAX)));
}

}  // namespace

// Ring over values. While filling, each value goes at head + count. Once full, the oldest slot at
// head is overwritten and head advances: with four slots, the fifth push replaces slot 0 and head
// becomes 1.
void RollbackCore::SampleWindow::push(int32_t v) {
  if (count < values.size()) {
    values[(head + count++) % values.size()] = v;
  } else {
    values[head] = v;
    head = (head + 1) % values.size();
  }
}

// Mean of the count stored samples, walked from head. Integer division truncates toward zero, so 3
// and 4 average to 3, and -3 and -4 average to -3. on_advantage only averages after both windows
// reach ADVANTAGE_MIN_SAMPLES.
int64_t RollbackCore::SampleWindow::average() const {
  int64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += values[(head + i) % values.size()];
  return sum / static_cast<int64_t>(count);
}

std::string RollbackConfigError::message() const {
  switch (kind) {
    case Kind::Delay:
      return "input delay " + std::to_string(value) + " outside 0..=" + std::to_string(ROLLBACK_MAX_DELAY);
    case Kind::Window:
      return "prediction window " + std::to_string(value) + " outside 0..=" + std::to_string(MAX_WINDOW);
    case Kind::CoopFlags: return "co-op flags must be non-zero";
    case Kind::Wram:
      return "WRAM snapshot must be " + std::to_string(wire::WRAM_BYTES) + " bytes, got " + std::to_string(value);
  }
  return "bad rollback configuration";
}

// NoLocalInput names the frame that lacked a pad; any other kind is reported through the stored
// close reason.
std::string RollbackError::message() const {
  if (kind == Kind::NoLocalInput) return "no local input added for frame " + std::to_string(frame);
  return "session closed: " + reason.message();
}

// Checks run in order (delay, window, co-op flags, snapshot size) and the first failure is
// returned. A missing WRAM snapshot is allowed; only a present one of the wrong length is refused.
std::optional<RollbackConfigError> RollbackCore::check_config(const SessionConfig& config) {
  using E = RollbackConfigError::Kind;
  if (config.input_delay > ROLLBACK_MAX_DELAY) return RollbackConfigError{E::Delay, config.input_delay};
  if (config.prediction_window > MAX_WINDOW) return RollbackConfigError{E::Window, config.prediction_window};
  if (config.coop_flags == 0) return RollbackConfigError{E::CoopFlags, 0};
  if (config.wram && config.wram->size() != wire::WRAM_BYTES) return RollbackConfigError{E::Wram, config.wram->size()};
  return std::nullopt;
}

RollbackCore::RollbackCore(const SessionConfig& config)
    : config_(config),
      delay_(config.input_delay),
      coop_flags_(config.coop_flags),
      hash_interval_(config.hash_interval),
      window_(config.prediction_window) {
  // Capacity is reserved up front so that per-frame work does not grow buffers. Each replayed or
  // advanced frame can add a save and a simulate request, and each predicted frame can add one
  // guess.
  requests_.reserve(2 * (size_t{MAX_WINDOW} + 2));
  predicted_.reserve(size_t{MAX_WINDOW} + 2);
  inbox_.reserve(PACKET_SLOTS);
  outbox_.reserve(PACKET_SLOTS);
  reserve_checksums(hash_interval_);
}

// An interval of 0 is treated as 1 to avoid dividing by zero. A smaller interval gives larger
// tables because more grid frames fit in one input window.
void RollbackCore::reserve_checksums(uint16_t interval) {
  // Remote checksums reach one input window ahead; all three keep HASH_HISTORY behind.
  const size_t n = input::WINDOW / std::max<uint16_t>(interval, 1) + 2 * session::HASH_HISTORY + 2;
  pending_checksums_.reserve(n);
  local_checksums_.reserve(n);
  remote_checksums_.reserve(n);
}

void RollbackCore::queue(Channel channel, const wire::Message& message) {
  // Encodes straight into a slot handed out by the outbox, so slot buffers are reused between
  // packets.
  wire::encode_into(message, outbox_.add(channel));
}

// Starts the handshake exactly once, from Idle. It records the time for the handshake timeout and
// the packet timers, then sends our Hello reliably. It is called both when the link reports
// Connected and for every received packet, so a peer packet arriving before Connected still
// triggers our Hello.
void RollbackCore::on_ziva_up() {
  if (state_ != RollbackState::Idle) return;
  state_ = RollbackState::HelloSent;
  handshake_start_ = last_packet_ = now_;
  events_.emplace_back(event::Synchronizing{33});
  queue(Channel::Reliable, wire::Hello{wire::PROTO_ROLLBACK, config_.role, config_.rom_crc, config_.trapset_hash,
                                       config_.coop_flags, config_.input_delay, config_.hash_interval});
}

// Order matters. Packets come first, so a Hello or Start in this batch is handled before timers
// look at the state. Then link failures, then timers, then checksums made due by the last plan.
// Packets are counted even after close but are not processed.
void RollbackCore::receive(const transport::PacketList& packets, const transport::ZivaState& link_state) {
  using ZKind = transport::ZivaState::Kind;
  if (link_state.kind == ZKind::Connected) on_ziva_up();
  for (const transport::Packet& p : packets) {
    ++counters_.packets_received;
    if (state_ == RollbackState::Closed) continue;
    on_ziva_up();
    // Any packet counts as life for the timeout and stall checks in run_timers, and ends a
    // reported stall with Resumed.
    last_packet_ = now_;
    if (stalled_) {
      stalled_ = false;
      events_.emplace_back(event::Resumed{});
    }
    on_packet(p.bytes);
  }
  switch (link_state.kind) {
    case ZKind::PeerLeft: fail(CloseReason::of(Kind::PeerLeft), std::nullopt); break;
    case ZKind::RoomFull: fail(CloseReason::of(Kind::RoomFull), std::nullopt); break;
    case ZKind::Failed: fail(CloseReason::transport(link_state.text), std::nullopt); break;
    default: break;
  }
  run_timers();
  send_checksums();
}

void RollbackCore::on_packet(qn_util::ByteView bytes) {
  auto decoded = wire::decode_view(bytes);
  // A packet that fails to decode closes the session. A wire version error is reported as a
  // WireVersion mismatch with a VERSION bye; anything else is a protocol error.
  if (!decoded) {
    if (decoded.error().kind == wire::DecodeError::Kind::WireVersion)
      fail(CloseReason::mismatch_of(session::MismatchKind::WireVersion), wire::bye::VERSION);
    else
      fail(CloseReason::protocol("malformed packet: " + decoded.error().message()), wire::bye::PROTOCOL);
    return;
  }
  const wire::MessageView& m = *decoded;
  // Hello and Start are passed on in any state because their handlers check the state themselves.
  // Inputs, hashes and advantage reports are only used while Running, and other variants are
  // ignored.
  const bool running = state_ == RollbackState::Running;
  if (auto* hello = std::get_if<wire::Hello>(&m)) {
    on_hello(*hello);
  } else if (auto* start = std::get_if<wire::StartView>(&m)) {
    on_start(*start);
  } else if (auto* inputs = std::get_if<wire::InputsView>(&m)) {
    if (running) on_inputs(*inputs);
  } else if (auto* h = std::get_if<wire::Hash>(&m)) {
    if (!running) return;
    // A peer must not grow our memory: only checksums on the grid, at most one input
    // window ahead, are kept.
    const bool on_grid = hash_interval_ != 0 && h->frame % hash_interval_ == 0;
    // On-grid frames are multiples of the interval, for example 0, 60 and 120 for an interval of
    // 60. A zero interval drops every Hash. A frame more than input::WINDOW beyond ours is dropped
    // as well.
    if (!on_grid || uint64_t{h->frame} > uint64_t{frame_} + input::WINDOW) {
      ++counters_.checksums_dropped;
      return;
    }
    remote_checksums_.set(h->frame, h->hash);
    compare_checksums(h->frame);
  } else if (auto* ping = std::get_if<wire::Ping>(&m)) {
    // The millisecond stamp is echoed unchanged, so the sender measures the round trip against its
    // own clock.
    queue(Channel::Unreliable, wire::Pong{ping->ms});
  } else if (auto* pong = std::get_if<wire::Pong>(&m)) {
    on_pong(pong->ms);
  } else if (auto* adv = std::get_if<wire::Advantage>(&m)) {
    if (running) on_advantage(*adv);
  } else if (auto* bye = std::get_if<wire::Bye>(&m)) {
    // A Bye from the peer closes without sending a Bye back.
    fail(CloseReason::from_bye(bye->reason), std::nullopt);
  }
}

void RollbackCore::on_hello(const wire::Hello& hello) {
  // Only the first Hello received while in HelloSent is used; later ones are ignored. A failed
  // check closes with the reason and bye code that the check chose.
  if (state_ != RollbackState::HelloSent || peer_hello_) return;
  const session::HelloCheck check{config_.trapset_hash, config_.rom_crc,      config_.coop_flags,
                                  wire::PROTO_ROLLBACK, ROLLBACK_MAX_DELAY, config_.role};
  if (auto failure = check.check(hello)) {
    fail(std::move(failure->reason), failure->bye);
    return;
  }
  peer_hello_ = hello;
  events_.emplace_back(event::Synchronizing{66});
  // The host begins right after a valid Hello. Start carries frame 0, our settings and the WRAM
  // snapshot (empty if none was offered). The same bytes go into the Started event, hence the
  // copy. The guest instead waits for Start.
  if (config_.role == Role::Host) {
    qn_util::Bytes snapshot = config_.wram.value_or(qn_util::Bytes{});
    queue(Channel::Reliable, wire::Start{0, delay_, coop_flags_, hash_interval_, snapshot});
    begin(std::move(snapshot));
  }
}

void RollbackCore::offer_wram(wire::WramView wram) {
  // Only the host keeps a snapshot, and only before Running, so the WRAM sent in Start cannot
  // change after the session begins.
  if (config_.role == Role::Host && (state_ == RollbackState::Idle || state_ == RollbackState::HelloSent))
    config_.take_wram(wram);
}

void RollbackCore::on_start(const wire::StartView& view) {
  auto refuse = [this](std::string text) { fail(CloseReason::protocol(std::move(text)), wire::bye::PROTOCOL); };
  // A Start reaching the host is a protocol error. On the guest it is only used in HelloSent, once
  // check_start confirms a prior Hello, frame 0, an allowed delay, and co-op flags and hash
  // interval that match that Hello. The host's values then replace ours.
  if (config_.role == Role::Host) return refuse("guest sent Start");
  if (state_ != RollbackState::HelloSent) return;
  wire::Start start = view.to_owned();
  if (auto f = session::HelloCheck{.max_delay = ROLLBACK_MAX_DELAY}.check_start(start, peer_hello_)) {
    return fail(std::move(f->reason), f->bye);
  }
  delay_ = start.input_delay;
  coop_flags_ = start.coop_flags;
  hash_interval_ = start.hash_interval;
  // The checksum tables are resized because their size depends on the hash interval, which the
  // host may have set differently.
  reserve_checksums(hash_interval_);
  begin(std::move(start.wram));
}

void RollbackCore::on_inputs(const wire::InputsView& inputs) {
  // The ack is passed on even for an empty packet; the second argument tells the local log whether
  // pads came with it.
  local_.acknowledged(inputs.ack, !inputs.pads.empty(), now_);
  if (inputs.pads.empty()) return;
  for (size_t i = 0; i < inputs.pads.size(); ++i) {
    // Pads cover consecutive frames starting at inputs.first.
    const uint32_t f = inputs.first + static_cast<uint32_t>(i);
    const uint8_t pad = inputs.pads[i];
    switch (remote_.insert(f, pad)) {
      case input::InsertOutcome::Stored: {
        // A newly stored pad is checked against the guess used for that frame. A differing guess
        // schedules a rollback to the earliest wrong frame: wrong guesses at 12 and then 9 leave
        // rollback_to_ at 9. Other insert outcomes are ignored.
        const std::optional<uint8_t> guess = predicted_.take(f);
        if (guess && *guess != pad) rollback_to_ = rollback_to_ ? std::min(*rollback_to_, f) : f;
        break;
      }
      case input::InsertOutcome::Conflict:
        // A different pad for a frame already stored closes the session.
        fail(CloseReason::protocol("remote input for frame " + std::to_string(f) + " rewritten"), wire::bye::PROTOCOL);
        return;
      default: break;
    }
  }
}

void RollbackCore::on_pong(uint32_t value) {
  // The round trip is now minus the echoed stamp in 32-bit arithmetic, matching the truncated
  // stamp sent in Ping, and is capped at RTT_CLAMP_MS. The smoothed value moves a quarter of the
  // way toward each sample: from 100, a sample of 140 gives (140 + 300) / 4 = 110. The first
  // sample is taken as is.
  const uint32_t sample = std::min<uint32_t>(static_cast<uint32_t>(now_) - value, RTT_CLAMP_MS);
  rtt_last_ = sample;
  rtt_smoothed_ = rtt_smoothed_ ? (sample + 3 * *rtt_smoothed_) / 4 : sample;
}

void RollbackCore::on_advantage(const wire::Advantage& a) {
  // The latency term is three hundredths of the smoothed round trip, for example 6 for 200 ms, or
  // 0 before any Pong.
  const int64_t latency = rtt_smoothed_ ? int64_t{*rtt_smoothed_} * 3 / 100 : 0;
  // How far our frame is ahead of the peer's reported frame, after the latency term: frame 100,
  // peer frame 90 and latency 6 give 4.
  local_advantage_ = clamp_advantage(int64_t{frame_} - latency - int64_t{a.frame});
  peer_advantage_ = a.advantage;
  local_window_.push(local_advantage_);
  remote_window_.push(peer_advantage_);
  // No decision is made until both windows hold enough samples and the frame has reached
  // next_sync_frame_.
  if (local_window_.count < ADVANTAGE_MIN_SAMPLES || remote_window_.count < ADVANTAGE_MIN_SAMPLES) return;
  if (frame_ < next_sync_frame_) return;
  const int64_t d = local_window_.average() - remote_window_.average();
  // Only being ahead triggers a wait. With averages 7 and -2 the difference is 9, and Wait asks
  // for 4 frames (9 / 2, capped at MAX_WAIT). A difference of 3 or less does nothing.
  if (d <= 3) return;
  events_.emplace_back(event::Wait{static_cast<uint8_t>(std::min<int64_t>(d / 2, MAX_WAIT))});
  ++counters_.time_syncs;
  // After a wait, the next one is held off for SYNC_EVERY_FRAMES and both windows start over, so
  // samples from before the wait do not count again.
  next_sync_frame_ = frame_ + SYNC_EVERY_FRAMES;
  local_window_.clear();
  remote_window_.clear();
}

void RollbackCore::run_timers() {
  // While Running, silence since the last packet first closes the session at stall_timeout_ms;
  // otherwise it reports Stalled once after STALL_AFTER_MS. Ping and Advantage go out on their own
  // periods over the unreliable channel, the first of each immediately. In HelloSent, only the
  // handshake timeout applies.
  if (state_ == RollbackState::Running) {
    const uint64_t e = now_ - last_packet_;
    if (e >= config_.stall_timeout_ms) {
      fail(CloseReason::of(Kind::Timeout), wire::bye::TIMEOUT);
      return;
    }
    if (e >= STALL_AFTER_MS && !stalled_) {
      stalled_ = true;
      events_.emplace_back(event::Stalled{e});
    }
    if (!last_ping_ || now_ - *last_ping_ >= PING_EVERY_MS) {
      last_ping_ = now_;
      queue(Channel::Unreliable, wire::Ping{static_cast<uint32_t>(now_)});
    }
    if (!last_advantage_ || now_ - *last_advantage_ >= ADVANTAGE_EVERY_MS) {
      last_advantage_ = now_;
      // Clamped so the cast to int8_t cannot wrap.
      queue(Channel::Unreliable, wire::Advantage{frame_, static_cast<int8_t>(clamp_advantage(local_advantage_))});
    }
  } else if (state_ == RollbackState::HelloSent) {
    if (now_ - handshake_start_ >= config_.handshake_timeout_ms) fail(CloseReason::of(Kind::Timeout), wire::bye::TIMEOUT);
  }
}

void RollbackCore::send_checksums() {
  const uint32_t interval = hash_interval_;
  // Walks grid frames from next_checksum_frame_ up to, but not including, confirmed_frontier_.
  // Each pending local checksum is sent reliably, kept for comparison and checked against any
  // stored remote value. The cursor advances even when nothing is pending, so that frame is
  // skipped for good. The loop stops as soon as a comparison closes the session.
  if (state_ != RollbackState::Running || interval == 0) return;
  for (uint64_t n = next_checksum_frame_; n < confirmed_frontier_; n += interval) {
    // The cursor saturates at UINT32_MAX so it cannot wrap back to a low frame.
    next_checksum_frame_ = static_cast<uint32_t>(std::min<uint64_t>(n + interval, UINT32_MAX));
    const std::optional<uint64_t> value = pending_checksums_.take(static_cast<uint32_t>(n));
    if (!value) continue;
    queue(Channel::Reliable, wire::Hash{static_cast<uint32_t>(n), *value});
    local_checksums_.set(static_cast<uint32_t>(n), *value);
    compare_checksums(static_cast<uint32_t>(n));
    if (state_ == RollbackState::Closed) return;
  }
}

void RollbackCore::compare_checksums(uint32_t frame) {
  // Compares only once both sides hold a value for the frame, and removes both, so each frame is
  // compared at most once. A mismatch emits Desync with both hashes before closing with a DESYNC
  // bye.
  if (!local_checksums_.contains(frame) || !remote_checksums_.contains(frame)) return;
  const uint64_t mine = *local_checksums_.take(frame);
  const uint64_t theirs = *remote_checksums_.take(frame);
  if (mine == theirs) {
    ++counters_.checksums_matched;
    return;
  }
  events_.emplace_back(event::Desync{frame, mine, theirs});
  fail(CloseReason::of(Kind::Desync), wire::bye::DESYNC);
}

void RollbackCore::begin(qn_util::Bytes snapshot) {
  // Used by the host after Hello and by the guest after Start. Pads are latched delay_ frames
  // ahead, so the peer's frames below delay_ never carry input; they are filled with pad 0 so
  // simulation can start at frame 0. Time sync is held off until SYNC_EVERY_FRAMES.
  local_.begin(delay_, now_);
  for (uint32_t f = 0; f < delay_; ++f) (void)remote_.insert(f, 0);
  frame_ = 0;
  last_packet_ = now_;
  next_sync_frame_ = SYNC_EVERY_FRAMES;
  state_ = RollbackState::Running;
  events_.emplace_back(event::Started{delay_, hash_interval_, coop_flags_, std::move(snapshot)});
}

void RollbackCore::fail(CloseReason reason, std::optional<uint8_t> bye) {
  // Runs once: calls after Closed are ignored, so the first reason is kept. The Bye, if any, is
  // queued before the state changes, and the reason is stored for plan to return.
  if (state_ == RollbackState::Closed) return;
  if (bye) queue(Channel::Reliable, wire::Bye{*bye});
  state_ = RollbackState::Closed;
  close_reason_ = reason;
  events_.emplace_back(event::Closed{std::move(reason)});
}

void RollbackCore::offer_local(uint8_t pad) {
  if (state_ != RollbackState::Running) return;
  (void)local_.latch(uint64_t{frame_} + delay_, pad, now_);
}

void RollbackCore::queue_inputs() {
  if (state_ != RollbackState::Running) return;
  // Passes remote_.end() along with the outbox; the counter rises whenever local_.queue returns
  // true.
  if (local_.queue(remote_.end(), now_, false, outbox_)) ++counters_.reliable_copies;
}

void RollbackCore::simulate(uint32_t f, bool resimulation) {
  // A missing local pad reads as 0. A missing remote pad is predicted as the last remote pad
  // received (0 if none) and recorded in predicted_, so on_inputs can spot a wrong guess later.
  const uint8_t mine = local_.log.get(f).value_or(0);
  std::optional<uint8_t> theirs = remote_.get(f);
  if (!theirs) {
    const uint32_t end = remote_.end();
    const uint8_t guess = end == 0 ? 0 : remote_.get(end - 1).value_or(0);
    predicted_.set(f, guess);
    theirs = guess;
  }
  const bool host = config_.role == Role::Host;
  // Pads are ordered host first, guest second, and the flag records whether f lies below
  // remote_.end().
  requests_.push_back({f, host ? mine : *theirs, host ? *theirs : mine, f < remote_.end(),
                       resimulation ? Req::Resimulate : Req::Advance});
}

qn_util::Result<void, RollbackError> RollbackCore::plan(RollbackState before_pump) {
  // Called once per frame with the state seen before this pump. It fills requests_ for the caller
  // to carry out in order. A closed session returns its reason, and a session that was not Running
  // before the pump plans nothing.
  requests_.clear();
  if (state_ == RollbackState::Closed)
    return qn_util::err(RollbackError{RollbackError::Kind::Closed, 0, close_reason_.value_or(CloseReason{})});
  if (before_pump != RollbackState::Running) return {};

  const uint32_t f = frame_;
  const uint64_t g = uint64_t{f} + delay_;
  // The pad for frame_ + delay_ must already be latched with offer_local; otherwise NoLocalInput
  // names that frame.
  if (!local_.log.get(static_cast<uint32_t>(g)))
    return qn_util::err(RollbackError{RollbackError::Kind::NoLocalInput, static_cast<uint32_t>(g), {}});

  // After a misprediction at t, state t is loaded, guesses from t on are discarded, and frames
  // t..f-1 are replayed with a save before each one after t. With t 5 and f 8 this gives Load 5,
  // Resimulate 5, Save 6, Resimulate 6, Save 7, Resimulate 7, counting 3 resimulated frames.
  if (rollback_to_) {
    const uint32_t t = *std::exchange(rollback_to_, std::nullopt);
    requests_.push_back({t, 0, 0, false, Req::LoadState});
    predicted_.erase_from(t);
    if (t < f) {
      simulate(t, true);
      for (uint32_t i = t + 1; i < f; ++i) {
        requests_.push_back({i, 0, 0, false, Req::SaveState});
        simulate(i, true);
      }
    }
    ++counters_.rollbacks;
    counters_.resimulated += f - t;
    counters_.max_rollback = std::max(counters_.max_rollback, f - t);
  }

  const uint32_t remote_end = remote_.end();
  // Advancing is allowed while the frame stays within window_ of the remote inputs: remote_end 10
  // and window 8 allow frames up to 17. Otherwise the frame holds and window_full is counted.
  if (uint64_t{f} < uint64_t{remote_end} + window_) {
    requests_.push_back({f, 0, 0, false, Req::SaveState});
    simulate(f, false);
    frame_ = f + 1;
  } else {
    ++counters_.window_full;
  }

  counters_.max_prediction = std::max(counters_.max_prediction, prediction_depth());
  // Checksums are only sent below this frontier, which is one past the remote end but never beyond
  // the frame just planned: remote_end 10 and frame_ 12 give 11.
  confirmed_frontier_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{remote_end} + 1, frame_));

  const uint64_t behind = frame_ > session::KEEP_BEHIND ? frame_ - session::KEEP_BEHIND : 0;
  // The remote log keeps the last received pad, which simulate reads for prediction, and
  // KEEP_BEHIND frames. The local log keeps everything from the oldest unacknowledged frame on.
  remote_.prune_below(static_cast<uint32_t>(std::min<uint64_t>(remote_end == 0 ? 0 : remote_end - 1, behind)));
  local_.log.prune_below(static_cast<uint32_t>(std::min<uint64_t>(local_.unacked, behind)));

  // Checksum tables keep HASH_HISTORY intervals behind the send cursor; for example, a history of
  // 4 and an interval of 60 keep 240 frames.
  const uint64_t keep = uint64_t{session::HASH_HISTORY} * std::max<uint16_t>(hash_interval_, 1);
  if (next_checksum_frame_ > keep) {
    const uint64_t below = next_checksum_frame_ - keep;
    erase_below(pending_checksums_, below);
    erase_below(local_checksums_, below);
    erase_below(remote_checksums_, below);
  }
  return {};
}

}  // namespace qn_net::rollback
