#pragma once
// The shell's netplay glue: a lockstep session (LockstepConnection) or a rollback session with
// its ring of saved game states (RollbackConnection), each with its transport and room label;
// stepping the game from what the session releases; the state hashes; a clean goodbye when the
// window closes; the ICE setting; and the netplay part of the window title.
//
// Everything here runs on the game thread. The frame's audio is the caller's: `DrainAudio`
// takes the frame's logged APU writes out of the game (the shell renders and queues them);
// a re-simulated frame's writes are dropped here, so a rollback is never heard.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_net/ice.hpp"
#include "qn_net/rollback.hpp"
#include "qn_net/session.hpp"
#include "qn_net/transport.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {
struct Emu;
}
namespace qn_native::audio {
class SharedAudio;
}

namespace qn_native::netplay {

using qn_core::game::Game;
using qn_core::state::GameState;
using qn_net::rollback::RollbackCore;
using qn_net::rollback::RollbackSession;
using qn_net::session::Session;
using qn_net::session::SessionConfig;
using qn_net::wire::Role;

// Takes one advanced frame's APU writes out of the game and plays them. Empty: the writes
// are dropped.
using DrainAudio = std::function<void(Game&)>;
// The shell's drain: audio::drain_audio_frame of `emu` (whose game is the one stepped) into
// `samples` and, when given, the shared queue. Both must outlive the returned function.
DrainAudio drain_into(app::Emu& emu, std::vector<int16_t>& samples, audio::SharedAudio* queue);
// Waits between the goodbye rounds of close_and_flush.
using Sleep = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds ms);

// A netplay frame's budget of ROM-run work (Game::frame_rom_limit). A frame's result depends
// on it, so both peers play every frame with this one; and a rollback may simulate its whole
// window of frames again in one tick, which together then cost no more than one frame of local
// play, but for the one step past its budget at which each faulting frame stops.
inline constexpr uint64_t FRAME_ROM_LIMIT = qn_core::game::FRAME_ROM_LIMIT / (qn_net::rollback::MAX_WINDOW + 1);

// Interpreter faults met in netplay. Netplay cannot pause at one (the other player's game goes
// on, and this one would fall behind); the session plays on, and a fault is told once per run
// of faulting frames.
struct FaultRun {
  uint64_t seen = 0;      // the game's fault count when last looked at
  bool faulting = false;  // the frames last looked at had a new fault

  // After `frames` frames were stepped (a rollback may have gone back and played some of them
  // again): the line to tell when they start a run of faulting frames.
  std::optional<std::string> after_frames(const Game& game, uint32_t frames);
};

// The co-op state's hash for the lockstep check (Game::coop_hash).
uint64_t coop_state_hash(const Game& game);
// After frame f: console RAM, cartridge RAM, the sprite page, the co-op hash, and the
// enhancement hash while a gameplay enhancement is active.
uint64_t lockstep_hash(const Game& game);
// FNV-1a 64 of the save-state image of `state` (built only for frames on the checksum grid).
uint64_t rollback_checksum(const GameState& state);

// Saved states by frame: frame f lives in entry f mod length. Allocated once.
class GameStateRing {
 public:
  explicit GameStateRing(size_t entries);
  size_t size() const { return entries_.size(); }
  size_t index_of(uint32_t frame) const { return frame % entries_.size(); }
  void save(uint32_t frame, const Game& game);
  // The state of `frame`, unless its entry is empty or now holds another frame.
  const GameState* find(uint32_t frame) const;
  const GameState& entry(size_t i) const { return entries_[i].second; }
  std::optional<uint32_t> tag(size_t i) const { return entries_[i].first; }

 private:
  std::vector<std::pair<std::optional<uint32_t>, GameState>> entries_;
};

// The connection stage of a transport for the title and the log: 0 signal server, 1 in the
// room, 2 peer joined, 3 connected, 4 ended. A transport without stages reports 3 while
// connected, 4 once ended, else 0.
template <qn_net::transport::Transport T>
uint8_t transport_stage(T& link) {
  if constexpr (requires { link.stage(); }) {
    return static_cast<uint8_t>(link.stage());
  } else {
    using K = qn_net::transport::ZivaState::Kind;
    const K k = link.state().kind;
    return k == K::Connected ? 3 : k == K::Connecting ? 0 : 4;
  }
}

// "netplay: {stage}" for stages 0-3; nothing for the ended stage.
std::optional<std::string> stage_log_line(uint8_t stage);

// The log lines the shell writes for a session event; `requested_delay` is the delay the
// user asked for (a Started event names the host's when it differs).
std::vector<std::string> event_log_lines(const qn_net::session::SessionEvent& event, uint8_t requested_delay);
std::vector<std::string> event_log_lines(const qn_net::rollback::RollbackEvent& event, uint8_t requested_delay);

struct StepResult {
  uint32_t frames = 0;
  uint32_t hashes = 0;
  friend bool operator==(const StepResult&, const StepResult&) = default;
};

struct TickResult {
  bool loaded = false;
  uint32_t load_frame = 0;
  uint32_t advanced = 0;
  uint32_t resimulated = 0;
  friend bool operator==(const TickResult&, const TickResult&) = default;
};

template <qn_net::transport::Transport T>
struct LockstepConnection {
  Session session;
  T link;
  std::string room;
  Role role = Role::Host;
  bool started = false;  // the shell has prepared the game for the Started event
  bool stalled = false;
  std::optional<uint8_t> announced_stage;
  uint8_t delay = 0;            // in force
  uint8_t requested_delay = 0;  // what the user asked for

  static qn_util::Result<LockstepConnection, std::string> create(const SessionConfig& config, T link,
                                                                 std::string room) {
    auto s = Session::create(config);
    if (!s) return qn_util::err(s.error().message());
    return LockstepConnection{std::move(*s), std::move(link), std::move(room), config.role, false, false,
                              std::nullopt, config.input_delay, config.input_delay};
  }

  void update(uint64_t now_ms) { session.update(link, now_ms); }

  // Quit, then 21 rounds 10 ms apart so the Bye gets out.
  void close_and_flush(uint64_t now_ms, const Sleep& sleep = sleep_for) {
    session.close();
    for (uint64_t i = 0; i <= 20; ++i) {
      session.update(link, now_ms + 10 * i);
      sleep(std::chrono::milliseconds(10));
    }
  }
};

// Steps the frames the lockstep session releases, at most max_frames, offering `pad` as the
// local input before each; reports the state hash of every frame f with (f + 1) on the grid.
StepResult step_session(Session& session, bool started, uint32_t max_frames, uint8_t pad, Game& game,
                        const DrainAudio& drain);
template <qn_net::transport::Transport T>
StepResult step_session(LockstepConnection<T>& conn, uint32_t max_frames, uint8_t pad, Game& game,
                        const DrainAudio& drain) {
  return step_session(conn.session, conn.started, max_frames, pad, game, drain);
}

template <qn_net::transport::Transport T>
struct RollbackConnection {
  RollbackSession<T> session;
  GameStateRing ring;
  std::string room;
  std::optional<std::string> last_error;  // for the shell to print, then clear
  uint32_t wait_ticks = 0;
  bool started = false;
  bool interrupted = false;
  std::optional<uint8_t> announced_stage;
  uint8_t requested_delay = 0;

  static qn_util::Result<RollbackConnection, std::string> create(const SessionConfig& config, T link,
                                                                 std::string room) {
    GameStateRing ring(size_t{config.prediction_window} + 2);
    auto s = RollbackSession<T>::create(config, std::move(link));
    if (!s) return qn_util::err(s.error().message());
    return RollbackConnection{std::move(*s), std::move(ring), std::move(room), std::nullopt, 0, false, false,
                              std::nullopt, config.input_delay};
  }

  void idle(uint64_t now_ms) {
    session.pump(now_ms);
    session.queue_inputs();
    session.flush();
  }

  void close_and_flush(uint64_t now_ms, const Sleep& sleep = sleep_for) {
    session.fail(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::Quit), qn_net::wire::bye::QUIT);
    session.flush();
    for (uint64_t i = 0; i <= 20; ++i) {
      idle(now_ms + 10 * i);
      sleep(std::chrono::milliseconds(10));
    }
  }
};

// Carries out one tick's requests on the game and the ring. A missing state stops at once
// and is returned; nothing after it is done.
std::optional<qn_net::rollback::MissingState> carry_out(RollbackCore& session, GameStateRing& ring, Game& game,
                                                        std::span<const qn_net::rollback::RollbackRequest> requests,
                                                        const DrainAudio& drain, TickResult& result);

template <qn_net::transport::Transport T>
TickResult rollback_tick(RollbackConnection<T>& conn, Game& game, uint8_t pad, uint64_t now_ms,
                         const DrainAudio& drain) {
  using qn_net::rollback::RollbackState;
  auto& s = conn.session;
  if (conn.wait_ticks > 0 && s.state() == RollbackState::Running) {
    --conn.wait_ticks;
    conn.idle(now_ms);
    return {};
  }
  if (s.state() == RollbackState::Closed || !conn.started) {
    conn.idle(now_ms);
    return {};
  }
  s.offer_local(pad);
  auto requests = s.advance(now_ms);
  if (!requests) {
    if (requests.error().kind == qn_net::rollback::RollbackError::Kind::NoLocalInput)
      conn.last_error = requests.error().message();
    return {};
  }
  TickResult result;
  if (auto missing = carry_out(s, conn.ring, game, *requests, drain, result)) {
    conn.last_error = missing->message();
    s.fail(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::Quit), qn_net::wire::bye::QUIT);
    s.flush();
    return {};
  }
  return result;
}

// --- the ICE setting and the window title ---

// The --ice argument, else the settings' ice_url, else the default servers; a text naming
// "turn" gets the configured user name and credential unless it carries its own.
qn_util::Result<qn_net::ice::IceConfig, qn_net::ice::IceParseError> ice_setting(
    std::optional<std::string_view> ice_argument, const config::NetplayConfig& settings);

std::string connect_stage_label(uint8_t stage, std::string_view room);

struct LockstepTitle {
  std::string_view role_word;  // "host" or "guest"
  uint8_t stage = 0;
  qn_net::session::SessionState state = qn_net::session::SessionState::Idle;
  std::optional<qn_net::session::CloseReason> close_reason;
  std::optional<uint32_t> rtt_ms;
  uint64_t stall_ms = 0;
  uint32_t frame = 0;
  uint32_t remote_end = 0;
  uint8_t delay = 0;
  std::string_view room;
};
std::string netplay_suffix(const LockstepTitle& t);

struct RollbackTitle {
  std::string_view role_word;
  uint8_t stage = 0;
  qn_net::rollback::RollbackState state = qn_net::rollback::RollbackState::Idle;
  std::optional<qn_net::session::CloseReason> close_reason;
  std::optional<uint32_t> rtt_ms;  // the last sample
  uint32_t frame = 0;
  uint32_t remote_end = 0;
  uint64_t rollbacks = 0;
  uint32_t max_prediction = 0;
  bool interrupted = false;
  uint8_t delay = 0;
  std::string_view room;
};
std::string rollback_suffix(const RollbackTitle& t);

template <qn_net::transport::Transport T>
std::string netplay_suffix(LockstepConnection<T>& conn) {
  const Session& s = conn.session;
  return netplay_suffix({conn.role == Role::Host ? "host" : "guest", transport_stage(conn.link), s.state(),
                         s.close_reason(), s.rtt_ms(), s.stall_elapsed_ms(), s.frame(), s.remote_log().end(),
                         conn.delay, conn.room});
}

template <qn_net::transport::Transport T>
std::string rollback_suffix(RollbackConnection<T>& conn, Role role) {
  const auto& s = conn.session;
  return rollback_suffix({role == Role::Host ? "host" : "guest", transport_stage(conn.session.link()), s.state(),
                          s.close_reason(), s.rtt_ms(), s.frame(), s.remote_log().end(), s.counters().rollbacks,
                          s.counters().max_prediction, conn.interrupted, s.input_delay(), conn.room});
}

}  // namespace qn_native::netplay
