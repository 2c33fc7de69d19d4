#pragma once
// The running window's one view of a netplay session, whichever transport carries it: the
// handler polls, steps, reports and closes a session only through these two interfaces, so
// it is tested against scripted sessions and the real ones plug in without it changing.
// `LockstepOver<T>` and `RollbackOver<T>` put the shell's netplay glue behind them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qn_native/netplay/netplay.hpp"

namespace qn_native::netplay {

// What both session kinds share for the handler.
class SessionPort {
 public:
  virtual ~SessionPort() = default;
  // The connection stage: 0 signal server, 1 waiting in the room, 2 peer joined, 3 connected,
  // 4 ended (never printed).
  virtual uint8_t stage() = 0;
  // This side is the guest (its battery RAM file is the co-op one).
  virtual bool guest() const = 0;
  // The delay this side asked for, and the one in force once the host's was adopted.
  virtual uint8_t requested_delay() const = 0;
  virtual void adopt_delay(uint8_t delay) = 0;
  // The battery RAM of this side's game as it stands now: a host's session starts from what
  // it holds when the guest's Hello arrives (a guest's, and a session under way, ignore it).
  virtual void offer_battery_ram(qn_net::wire::WramView ram) = 0;
  // The game of this side runs (set by the handler once the Started event prepared it).
  virtual bool started() const = 0;
  virtual void set_started() = 0;
  virtual void set_stalled(bool stalled) = 0;
  // The stage last reported, so each one is printed once.
  virtual std::optional<uint8_t> announced_stage() const = 0;
  virtual void set_announced_stage(uint8_t stage) = 0;
  // A goodbye, then about 210 ms of flushing so it gets out.
  virtual void close_and_flush(uint64_t now_ms) = 0;
  virtual std::string title_suffix() = 0;
};

class LockstepPort : public SessionPort {
 public:
  virtual void update(uint64_t now_ms) = 0;
  // The session's phase is running or stalled.
  virtual bool running() const = 0;
  virtual std::vector<qn_net::session::SessionEvent> take_events() = 0;
  // At most `max_frames` confirmed frames with `pad` as this side's byte.
  virtual uint32_t step(uint32_t max_frames, uint8_t pad, Game& game, const DrainAudio& drain) = 0;
};

class RollbackPort : public SessionPort {
 public:
  // One tick of the rollback glue; answers the frames it advanced.
  virtual uint32_t tick(Game& game, uint8_t pad, uint64_t now_ms, const DrainAudio& drain) = 0;
  // Keeps the connection alive without advancing a frame.
  virtual void idle(uint64_t now_ms) = 0;
  virtual std::optional<std::string> take_error() = 0;
  virtual std::vector<qn_net::rollback::RollbackEvent> take_events() = 0;
  // The session's phase is running.
  virtual bool running() const = 0;
  virtual void set_wait(uint32_t frames) = 0;
  // The other player's inputs have arrived for every frame run so far: nothing is predicted.
  virtual bool confirmed() const = 0;
  // This side could not build its game for the start: the session fails and says so.
  virtual void fail_start() = 0;
};

template <qn_net::transport::Transport T>
class LockstepOver final : public LockstepPort {
 public:
  explicit LockstepOver(LockstepConnection<T> conn) : conn_(std::move(conn)) {}
  uint8_t stage() override { return transport_stage(conn_.link); }
  bool guest() const override { return conn_.role == Role::Guest; }
  uint8_t requested_delay() const override { return conn_.requested_delay; }
  void adopt_delay(uint8_t delay) override { conn_.delay = delay; }
  void offer_battery_ram(qn_net::wire::WramView ram) override { conn_.session.offer_wram(ram); }
  bool started() const override { return conn_.started; }
  void set_started() override { conn_.started = true; }
  void set_stalled(bool stalled) override { conn_.stalled = stalled; }
  std::optional<uint8_t> announced_stage() const override { return conn_.announced_stage; }
  void set_announced_stage(uint8_t stage) override { conn_.announced_stage = stage; }
  void close_and_flush(uint64_t now_ms) override { conn_.close_and_flush(now_ms); }
  std::string title_suffix() override { return netplay_suffix(conn_); }
  void update(uint64_t now_ms) override { conn_.update(now_ms); }
  bool running() const override { return conn_.session.running(); }
  std::vector<qn_net::session::SessionEvent> take_events() override { return conn_.session.take_events(); }
  uint32_t step(uint32_t max_frames, uint8_t pad, Game& game, const DrainAudio& drain) override {
    return step_session(conn_, max_frames, pad, game, drain).frames;
  }

 private:
  LockstepConnection<T> conn_;
};

template <qn_net::transport::Transport T>
class RollbackOver final : public RollbackPort {
 public:
  RollbackOver(RollbackConnection<T> conn, Role role) : conn_(std::move(conn)), role_(role) {}
  uint8_t stage() override { return transport_stage(conn_.session.link()); }
  bool guest() const override { return role_ == Role::Guest; }
  uint8_t requested_delay() const override { return conn_.requested_delay; }
  void adopt_delay(uint8_t) override {}  // the session itself runs at the host's delay
  void offer_battery_ram(qn_net::wire::WramView ram) override { conn_.session.offer_wram(ram); }
  bool started() const override { return conn_.started; }
  void set_started() override { conn_.started = true; }
  void set_stalled(bool stalled) override { conn_.interrupted = stalled; }
  std::optional<uint8_t> announced_stage() const override { return conn_.announced_stage; }
  void set_announced_stage(uint8_t stage) override { conn_.announced_stage = stage; }
  void close_and_flush(uint64_t now_ms) override { conn_.close_and_flush(now_ms); }
  std::string title_suffix() override { return rollback_suffix(conn_, role_); }
  uint32_t tick(Game& game, uint8_t pad, uint64_t now_ms, const DrainAudio& drain) override {
    return rollback_tick(conn_, game, pad, now_ms, drain).advanced;
  }
  void idle(uint64_t now_ms) override { conn_.idle(now_ms); }
  std::optional<std::string> take_error() override { return std::exchange(conn_.last_error, std::nullopt); }
  std::vector<qn_net::rollback::RollbackEvent> take_events() override { return conn_.session.take_events(); }
  bool running() const override { return conn_.session.state() == qn_net::rollback::RollbackState::Running; }
  void set_wait(uint32_t frames) override { conn_.wait_ticks = frames; }
  bool confirmed() const override { return conn_.session.remote_log().end() >= conn_.session.frame(); }
  void fail_start() override {
    conn_.session.fail(qn_net::session::CloseReason::of(qn_net::session::CloseReason::Kind::Quit), 0);
    conn_.session.flush();
  }

 private:
  RollbackConnection<T> conn_;
  Role role_;
};

// How the window asks for a netplay session of either kind: from the room URL, the ICE
// setting and the session settings. `matchbox_connect` (connect.hpp) opens one over the real
// transport; a loop given no `Connect` refuses a netplay start.
struct ConnectRequest {
  std::string room_url;
  std::string room;
  qn_net::ice::IceConfig ice;
  qn_net::session::SessionConfig session;
  config::NetMode mode = config::NetMode::Rollback;
};
struct Ports {
  std::unique_ptr<LockstepPort> lockstep;
  std::unique_ptr<RollbackPort> rollback;
};
using Connect = std::function<qn_util::Result<Ports, qn_util::Error>(const ConnectRequest&)>;

}  // namespace qn_native::netplay
