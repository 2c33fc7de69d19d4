#pragma once
// The rollback session: the local input is used at once (after a small delay), the remote
// input is predicted while it has not arrived, and when a late remote input differs from
// its prediction the game goes back to the first wrong frame and is simulated again. The
// session holds no game: each tick it hands the glue a list of requests (save the state of
// frame f, load it, advance, advance again as a re-simulation). Beside that: the handshake,
// inputs with acknowledgements, round trips, a time synchronisation that makes the peer
// running ahead wait, stalls and time-outs, and checksums of confirmed states.
//
// All protocol work is in RollbackCore; RollbackSession adds the transport it owns.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "qn_net/frame_map.hpp"
#include "qn_net/input.hpp"
#include "qn_net/local_inputs.hpp"
#include "qn_net/outbox.hpp"
#include "qn_net/session.hpp"
#include "qn_net/transport.hpp"
#include "qn_net/wire.hpp"
#include "qn_util/result.hpp"

namespace qn_net::rollback {

using session::CloseReason;
using session::Failure;
using session::SessionConfig;
using wire::Role;

inline constexpr uint8_t ROLLBACK_MAX_DELAY = 3;
inline constexpr uint8_t MAX_WINDOW = 30;
inline constexpr uint64_t STALL_AFTER_MS = 500;
inline constexpr uint64_t PING_EVERY_MS = 500;
inline constexpr uint64_t ADVANTAGE_EVERY_MS = 100;
inline constexpr uint32_t RTT_CLAMP_MS = 10000;
inline constexpr size_t ADVANTAGE_SAMPLES = 16;
inline constexpr size_t ADVANTAGE_MIN_SAMPLES = 8;
inline constexpr uint32_t SYNC_EVERY_FRAMES = 60;
inline constexpr uint8_t MAX_WAIT = 8;
// Packets a tick usually sends or receives, with room to spare.
inline constexpr size_t PACKET_SLOTS = 64;

struct RollbackConfigError {
  enum class Kind : uint8_t { Delay, Window, CoopFlags, Wram };
  Kind kind = Kind::Delay;
  uint64_t value = 0;

  std::string message() const;
  friend bool operator==(const RollbackConfigError&, const RollbackConfigError&) = default;
};

struct RollbackRequest {
  enum class Kind : uint8_t { Advance = 0, Resimulate = 1, SaveState = 2, LoadState = 3 };
  uint32_t frame = 0;
  uint8_t p1 = 0;  // the host's byte
  uint8_t p2 = 0;  // the guest's byte
  bool confirmed = false;
  Kind kind = Kind::Advance;
  friend bool operator==(const RollbackRequest&, const RollbackRequest&) = default;
};

struct RollbackError {
  enum class Kind : uint8_t { NoLocalInput, Closed };
  Kind kind = Kind::NoLocalInput;
  uint32_t frame = 0;   // NoLocalInput
  CloseReason reason;   // Closed

  std::string message() const;
  friend bool operator==(const RollbackError&, const RollbackError&) = default;
};

// Raised by the glue when a requested snapshot is not in its ring.
struct MissingState {
  uint32_t frame = 0;
  std::string message() const { return "no saved state for frame " + std::to_string(frame); }
};

namespace event {
struct Synchronizing {
  uint8_t percent = 0;
  friend bool operator==(const Synchronizing&, const Synchronizing&) = default;
};
using Started = session::event::Started;
struct Wait {
  uint8_t frames = 0;
  friend bool operator==(const Wait&, const Wait&) = default;
};
struct Stalled {
  uint64_t ms = 0;
  friend bool operator==(const Stalled&, const Stalled&) = default;
};
struct Resumed {
  friend bool operator==(const Resumed&, const Resumed&) = default;
};
using Desync = session::event::Desync;
using Closed = session::event::Closed;
}  // namespace event

using RollbackEvent = std::variant<event::Synchronizing, event::Started, event::Wait, event::Stalled, event::Resumed,
                                   event::Desync, event::Closed>;

enum class RollbackState : uint8_t { Idle, HelloSent, Running, Closed };

struct RollbackCounters {
  uint64_t rollbacks = 0;
  uint64_t resimulated = 0;
  uint64_t window_full = 0;
  uint64_t packets_received = 0;
  uint64_t packets_sent = 0;
  uint64_t reliable_copies = 0;
  uint32_t max_prediction = 0;
  uint32_t max_rollback = 0;
  uint64_t time_syncs = 0;
  uint64_t checksums_matched = 0;
  uint64_t checksums_dropped = 0;  // remote checksums off the grid or too far ahead
};

class RollbackCore {
 public:
  // Step 2.1 of the glue's tick: the local byte of frame `frame` + delay, when that is the
  // local log's end.
  void offer_local(uint8_t pad);
  // The host's battery RAM as it stands now, for its Start (Session::offer_wram).
  void offer_wram(wire::WramView wram);
  // The glue's checksum of the saved state of frame f (replacing an older one).
  void set_pending_checksum(uint32_t frame, uint64_t checksum) { pending_checksums_.set(frame, checksum); }
  void queue_inputs();
  void fail(CloseReason reason, std::optional<uint8_t> bye);
  std::vector<RollbackEvent> take_events() { return std::exchange(events_, {}); }

  RollbackState state() const { return state_; }
  uint32_t frame() const { return frame_; }
  uint8_t input_delay() const { return delay_; }
  uint16_t hash_interval() const { return hash_interval_; }
  uint32_t coop_flags() const { return coop_flags_; }
  uint8_t prediction_window() const { return window_; }
  uint32_t next_checksum_frame() const { return next_checksum_frame_; }
  const input::InputLog& local_log() const { return local_.log; }
  const input::InputLog& remote_log() const { return remote_; }
  uint32_t unacked() const { return local_.unacked; }
  uint64_t now() const { return now_; }
  std::optional<uint32_t> rtt_ms() const { return rtt_last_; }
  std::optional<uint32_t> rtt_smoothed_ms() const { return rtt_smoothed_; }
  const std::optional<CloseReason>& close_reason() const { return close_reason_; }
  const RollbackCounters& counters() const { return counters_; }
  bool stalled() const { return stalled_; }
  const FrameMap<uint8_t>& predictions() const { return predicted_; }
  const FrameMap<uint64_t>& pending_checksums() const { return pending_checksums_; }
  const FrameMap<uint64_t>& local_checksums() const { return local_checksums_; }
  const FrameMap<uint64_t>& remote_checksums() const { return remote_checksums_; }
  size_t outbox_size() const { return outbox_.size(); }
  // The frames the remote log runs behind the current frame (0 when it is ahead).
  uint32_t prediction_depth() const { return frame_ > remote_.end() ? frame_ - remote_.end() : 0; }

 protected:
  explicit RollbackCore(const SessionConfig& config);
  static std::optional<RollbackConfigError> check_config(const SessionConfig& config);

  void begin_pump(uint64_t now_ms) { now_ = std::max(now_, now_ms); }
  void receive(const transport::PacketList& packets, const transport::ZivaState& link_state);
  // Steps 2 and 3 of advance, once the pump is done.
  qn_util::Result<void, RollbackError> plan(RollbackState before_pump);
  void on_reliable_send_failure(std::string text) { fail(CloseReason::transport(std::move(text)), std::nullopt); }

  transport::PacketList inbox_;
  transport::PacketList outbox_;
  std::vector<RollbackRequest> requests_;
  RollbackCounters counters_;

 private:
  void on_ziva_up();
  void on_packet(qn_util::ByteView bytes);
  void on_hello(const wire::Hello& hello);
  void on_start(const wire::StartView& start);
  void on_inputs(const wire::InputsView& inputs);
  void on_pong(uint32_t value);
  void on_advantage(const wire::Advantage& a);
  void run_timers();
  void send_checksums();
  void compare_checksums(uint32_t frame);
  void begin(qn_util::Bytes snapshot);
  void simulate(uint32_t f, bool resimulation);
  void queue(transport::Channel channel, const wire::Message& message);
  // Room for every checksum the bounds allow at hash interval `interval`.
  void reserve_checksums(uint16_t interval);

  // The last ADVANTAGE_SAMPLES values, the oldest dropping out.
  struct SampleWindow {
    std::array<int32_t, ADVANTAGE_SAMPLES> values{};
    size_t head = 0;  // the oldest
    size_t count = 0;
    void push(int32_t v);
    void clear() { head = count = 0; }
    // Truncating towards zero.
    int64_t average() const;
  };

  SessionConfig config_;
  RollbackState state_ = RollbackState::Idle;
  uint32_t frame_ = 0;
  uint8_t delay_ = 0;
  uint32_t coop_flags_ = 0;
  uint16_t hash_interval_ = 0;
  uint8_t window_ = 0;
  input::LocalInputs local_;
  input::InputLog remote_;
  uint64_t now_ = 0;
  uint64_t handshake_start_ = 0;
  uint64_t last_packet_ = 0;
  std::optional<uint64_t> last_ping_;
  std::optional<uint64_t> last_advantage_;
  bool stalled_ = false;
  std::optional<uint32_t> rtt_smoothed_;
  std::optional<uint32_t> rtt_last_;
  int32_t local_advantage_ = 0;
  int32_t peer_advantage_ = 0;
  SampleWindow local_window_;
  SampleWindow remote_window_;
  uint32_t next_sync_frame_ = 0;
  std::optional<uint32_t> rollback_to_;
  FrameMap<uint8_t> predicted_;
  FrameMap<uint64_t> pending_checksums_;
  FrameMap<uint64_t> local_checksums_;
  FrameMap<uint64_t> remote_checksums_;
  uint32_t next_checksum_frame_ = 0;
  uint32_t confirmed_frontier_ = 0;
  std::optional<wire::Hello> peer_hello_;
  std::optional<CloseReason> close_reason_;
  std::vector<RollbackEvent> events_;
};

template <transport::Transport T>
class RollbackSession : public RollbackCore {
 public:
  // On an error the transport is dropped, which closes it.
  static qn_util::Result<RollbackSession, RollbackConfigError> create(const SessionConfig& config, T link) {
    if (auto e = check_config(config)) return qn_util::err(*e);
    return RollbackSession(config, std::move(link));
  }

  // The connection, incoming packets, timers and due checksums.
  void pump(uint64_t now_ms) {
    begin_pump(now_ms);
    inbox_.clear();
    link_.recv(inbox_);
    receive(inbox_, link_.state());
  }

  // One simulation tick. The requests stay valid until the next call.
  qn_util::Result<std::span<const RollbackRequest>, RollbackError> advance(uint64_t now_ms) {
    const RollbackState before = state();
    pump(now_ms);
    auto planned = plan(before);
    if (!planned) {
      flush();
      return qn_util::err(planned.error());
    }
    queue_inputs();
    flush();
    return std::span<const RollbackRequest>(requests_);
  }

  void flush() {
    flush_outbox(link_, outbox_, counters_.packets_sent,
                 [this](std::string text) { on_reliable_send_failure(std::move(text)); });
  }

  T& link() { return link_; }
  const T& link() const { return link_; }

 private:
  RollbackSession(const SessionConfig& config, T link) : RollbackCore(config), link_(std::move(link)) {}
  T link_;
};

}  // namespace qn_net::rollback
