#pragma once
// The lockstep session: two peers shake hands (Hello both ways, then Start from the host),
// then a frame is released only when both players' pad bytes of that frame are known, so
// both games step through exactly the same inputs. A fixed input delay hides the latency.
// It also measures the round trip, reports stalls, closes on time-outs and compares state
// hashes to detect a desync.
//
// It owns no thread and never blocks: the shell calls `update` once per pass with a
// millisecond clock, steps what `poll` releases, and drains the events. Outgoing packets are
// queued and sent at the end of `update`. The configuration, the close reasons and the
// Hello check here are shared with the rollback session.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qn_net/input.hpp"
#include "qn_net/local_inputs.hpp"
#include "qn_net/outbox.hpp"
#include "qn_net/transport.hpp"
#include "qn_net/wire.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_net::session {

using wire::Role;

inline constexpr uint8_t LOCKSTEP_MAX_DELAY = 8;
// How long the remote input of the current frame may be missing before the session reports a stall.
inline constexpr uint64_t STALL_AFTER_MS = 250;
using input::RELIABLE_COPY_MS;
inline constexpr uint64_t PING_EVERY_MS = 500;
// Input log frames kept behind the current frame.
inline constexpr uint32_t KEEP_BEHIND = 64;
// Hash intervals of history kept in the hash maps.
inline constexpr uint32_t HASH_HISTORY = 16;

struct SessionConfig {
  // The host's battery RAM for its Start: none or wire::WRAM_BYTES. The sessions' offer_wram
  // replaces it until the Start goes out.
  std::optional<qn_util::Bytes> wram;
  uint64_t trapset_hash = 0;
  uint64_t stall_timeout_ms = 60000;
  uint64_t handshake_timeout_ms = 30000;
  uint32_t rom_crc = 0;
  uint32_t coop_flags = 1;
  uint16_t hash_interval = 60;
  Role role = Role::Host;
  uint8_t input_delay = 2;
  uint8_t prediction_window = 8;  // rollback only

  // `wram` made the RAM given, in place: no allocation once it holds one.
  void take_wram(wire::WramView ram);
};

struct ConfigError {
  enum class Kind : uint8_t { Delay, CoopFlags, Wram };
  Kind kind = Kind::Delay;
  uint64_t value = 0;  // the delay, or the snapshot's length

  std::string message() const;
  friend bool operator==(const ConfigError&, const ConfigError&) = default;
};

enum class MismatchKind : uint8_t { WireVersion, Proto, Rom, TrapSet, CoopFlags, NetMode };
std::string_view mismatch_name(MismatchKind kind);

struct CloseReason {
  enum class Kind : uint8_t {
    Quit,
    PeerQuit,
    PeerLeft,
    RoomFull,
    Mismatch,
    RoleConflict,
    Timeout,
    Desync,
    Protocol,
    Transport,
  };
  Kind kind = Kind::Quit;
  MismatchKind mismatch = MismatchKind::WireVersion;  // Mismatch
  std::string text;                                   // Protocol, Transport

  static CloseReason of(Kind kind) { return {kind, MismatchKind::WireVersion, {}}; }
  static CloseReason mismatch_of(MismatchKind m) { return {Kind::Mismatch, m, {}}; }
  static CloseReason protocol(std::string text) { return {Kind::Protocol, MismatchKind::WireVersion, std::move(text)}; }
  static CloseReason transport(std::string text) {
    return {Kind::Transport, MismatchKind::WireVersion, std::move(text)};
  }
  // What a peer's Bye code means here.
  static CloseReason from_bye(uint8_t code);

  std::string message() const;
  friend bool operator==(const CloseReason&, const CloseReason&) = default;
};

// A failure: why the session closes, and the Bye code to tell the peer (none for trouble
// of the connection itself, which the peer cannot be told about).
struct Failure {
  CloseReason reason;
  std::optional<uint8_t> bye;
};

// The checks of a peer's Hello, shared by both session kinds.
struct HelloCheck {
  uint64_t trapset_hash = 0;
  uint32_t rom_crc = 0;
  uint32_t coop_flags = 0;
  uint16_t protocol = wire::PROTO_LOCKSTEP;
  uint8_t max_delay = LOCKSTEP_MAX_DELAY;
  Role role = Role::Host;

  std::optional<Failure> check(const wire::Hello& peer) const;
  // The host's Start, checked against the Hello it sent before (none yet is itself a fault).
  std::optional<Failure> check_start(const wire::Start& start, const std::optional<wire::Hello>& host_hello) const;
};

namespace event {
struct PeerHello {
  uint8_t delay = 0;
  Role role = Role::Host;
  uint32_t coop_flags = 0;
  friend bool operator==(const PeerHello&, const PeerHello&) = default;
};
struct Started {
  uint8_t delay = 0;
  uint16_t hash_interval = 0;
  uint32_t coop_flags = 0;
  qn_util::Bytes wram;
  friend bool operator==(const Started&, const Started&) = default;
};
struct Stalled {
  uint32_t frame = 0;
  friend bool operator==(const Stalled&, const Stalled&) = default;
};
struct Resumed {
  uint32_t frame = 0;
  uint64_t stalled_ms = 0;
  friend bool operator==(const Resumed&, const Resumed&) = default;
};
struct Desync {
  uint32_t frame = 0;
  uint64_t local = 0;
  uint64_t remote = 0;
  friend bool operator==(const Desync&, const Desync&) = default;
};
struct Closed {
  CloseReason reason;
  friend bool operator==(const Closed&, const Closed&) = default;
};
}  // namespace event

using SessionEvent =
    std::variant<event::PeerHello, event::Started, event::Stalled, event::Resumed, event::Desync, event::Closed>;

// A frame both inputs of which are known: p1 is the host's byte, p2 the guest's.
struct Released {
  uint32_t frame = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  friend bool operator==(const Released&, const Released&) = default;
};

enum class SessionState : uint8_t { Idle, HelloSent, Running, Stalled, Desynced, Closed };

struct SessionCounters {
  uint64_t packets_received = 0;
  uint64_t packets_sent = 0;
  uint64_t reliable_copies = 0;
  uint64_t hashes_matched = 0;
  uint64_t hashes_dropped = 0;  // remote hashes off the grid or too far ahead
};

class Session {
 public:
  static qn_util::Result<Session, ConfigError> create(const SessionConfig& config);

  // One step of the protocol: packets in, timers, the input window out.
  template <transport::Transport T>
  void update(T& link, uint64_t now_ms) {
    now_ = std::max(now_, now_ms);
    inbox_.clear();
    link.recv(inbox_);
    receive(inbox_, link.state());
    flush_outbox(link, outbox_, counters_.packets_sent,
                 [this](std::string text) { fail({CloseReason::transport(std::move(text)), std::nullopt}); });
  }

  // The host's battery RAM as it stands now, for the Start that goes out when the guest's
  // Hello arrives: the host's game may run, and save, while the session connects, and both
  // games must start from what it holds then. Ignored by a guest and once the Start is out.
  void offer_wram(wire::WramView wram);
  // Offers the local pad byte of frame `frame` + delay; true when it was stored.
  bool latch_local(uint8_t pad);
  std::optional<Released> poll();
  // The local state hash of a frame already released.
  void report_hash(uint32_t frame, uint64_t hash);
  // Ends the session as Quit; the Bye goes out with the next update.
  void close();
  std::vector<SessionEvent> take_events() { return std::exchange(events_, {}); }

  SessionState state() const { return state_; }
  const std::optional<CloseReason>& close_reason() const { return close_reason_; }
  std::optional<uint32_t> rtt_ms() const { return rtt_ms_; }
  uint64_t stall_elapsed_ms() const { return stall_elapsed_ms_; }
  uint32_t frame() const { return frame_; }
  uint8_t input_delay() const { return delay_; }
  uint16_t hash_interval() const { return hash_interval_; }
  uint32_t coop_flags() const { return coop_flags_; }
  const input::InputLog& local_log() const { return local_.log; }
  const input::InputLog& remote_log() const { return remote_; }
  uint32_t unacked() const { return local_.unacked; }
  uint64_t now() const { return now_; }
  const SessionCounters& counters() const { return counters_; }
  const std::map<uint32_t, uint64_t>& local_hashes() const { return local_hashes_; }
  const std::map<uint32_t, uint64_t>& remote_hashes() const { return remote_hashes_; }
  size_t outbox_size() const { return outbox_.size(); }
  bool running() const { return state_ == SessionState::Running || state_ == SessionState::Stalled; }

 private:
  explicit Session(const SessionConfig& config);

  void receive(const transport::PacketList& packets, const transport::ZivaState& link_state);
  void on_ziva_up();
  void on_packet(const qn_util::Bytes& bytes);
  void on_hello(const wire::Hello& hello);
  void on_start(wire::Start& start);
  void on_inputs(const wire::Inputs& inputs);
  void run_timers();
  void queue_inputs();
  void begin(qn_util::Bytes snapshot);
  void compare_hashes(uint32_t frame);
  void fail(Failure failure);
  void queue(transport::Channel channel, const wire::Message& message);

  SessionConfig config_;
  SessionState state_ = SessionState::Idle;
  uint32_t frame_ = 0;
  uint8_t delay_ = 0;
  uint32_t coop_flags_ = 0;
  uint16_t hash_interval_ = 0;
  input::LocalInputs local_;
  input::InputLog remote_;
  bool resend_needed_ = false;
  uint64_t now_ = 0;
  uint64_t handshake_start_ = 0;
  std::optional<uint64_t> last_ping_;
  std::optional<uint64_t> stall_start_;
  uint64_t stall_elapsed_ms_ = 0;
  std::optional<uint32_t> rtt_ms_;
  std::optional<wire::Hello> peer_hello_;
  std::optional<CloseReason> close_reason_;
  std::map<uint32_t, uint64_t> local_hashes_;
  std::map<uint32_t, uint64_t> remote_hashes_;
  SessionCounters counters_;
  transport::PacketList inbox_;
  transport::PacketList outbox_;
  std::vector<SessionEvent> events_;
};

}  // namespace qn_net::session
