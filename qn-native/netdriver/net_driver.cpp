// A test-only netplay peer: the synthetic two-pad game played over the real transport, in
// lockstep or rollback, with pads scripted by frame. It writes the shell's netplay log lines
// and window-title suffixes to standard output and ends with one line
// "final state hash 0x…" for the state after the requested number of frames.
//
//   qn_net_driver --local FRAMES DELAY
//   qn_net_driver ROOM_URL host|guest lockstep|rollback FRAMES [--ice TEXT]
//                 [--ice-url TEXT] [--ice-username NAME] [--ice-credential SECRET] [--any-interface]
//
// The --ice-* options stand for the settings file's netplay fields; --ice is the command
// line's. Candidates stay on 127.0.0.1 unless --any-interface is given.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "netplay_cart.hpp"
#include "qn_native/netplay/netplay.hpp"
#include "qn_net/matchbox.hpp"
#include "qn_util/text.hpp"

namespace {

using namespace qn_native::netplay;
using qn_net::matchbox::MatchboxTransport;
using qn_net::wire::Role;

uint8_t host_pad(uint32_t f) { return static_cast<uint8_t>((f / 5) * 13 + 1); }
uint8_t guest_pad(uint32_t f) { return static_cast<uint8_t>((f / 3) * 7 + 2); }

std::string hash_line(const GameState& s) {
  return "final state hash 0x" + qn_util::hex_lower(rollback_checksum(s), 16);
}

uint64_t now_ms() { return qn_net::matchbox::clock_ms(); }

// How long a session may take in all, meeting included: the bound only stops a driver that
// would hang, so it is far above what a busy machine needs to play the frames asked for.
constexpr uint64_t GIVE_UP_MS = 5 * 60 * 1000;
// How long one stage may wait on the other process: the shell's bounds are tuned to tell a
// user soon that a peer is unreachable, but on a loaded test machine two honest processes can
// take longer than that to meet or to answer, so the driver waits a minute before it calls
// a connection stuck.
constexpr uint64_t STAGE_BOUND_MS = 60 * 1000;

void say(const std::string& line) { std::cout << line << "\n" << std::flush; }

int local_run(uint32_t frames, uint8_t delay) {
  auto game = qn_native::testing::two_pad_game();
  for (uint32_t f = 0; f < frames; ++f) {
    game->step2(f < delay ? 0 : host_pad(f), f < delay ? 0 : guest_pad(f));
    game->apu_log.clear();
  }
  say(hash_line(game->save_state()));
  return 0;
}

struct Args {
  std::string room_url;
  Role role = Role::Host;
  bool rollback = false;
  uint32_t frames = 600;
  std::optional<std::string> ice;
  qn_native::config::NetplayConfig settings;
  bool loopback_only = true;
};

SessionConfig session_config(const Args& a, const Game& game) {
  SessionConfig c;
  c.role = a.role;
  if (a.role == Role::Host) c.wram = qn_util::Bytes(game.prg_ram.begin(), game.prg_ram.end());
  c.rom_crc = 0x51A7E5;
  c.trapset_hash = 0x7E57;
  c.coop_flags = a.role == Role::Host ? 1 : 3;
  c.hash_interval = 60;
  c.input_delay = a.rollback ? 1 : 2;
  c.prediction_window = 8;
  c.stall_timeout_ms = STAGE_BOUND_MS;
  c.handshake_timeout_ms = STAGE_BOUND_MS;
  return c;
}

// The host's battery RAM, as the shell loads it when the session starts.
void load_snapshot(Game& game, const qn_util::Bytes& wram) {
  if (wram.size() == game.prg_ram.size()) std::copy(wram.begin(), wram.end(), game.prg_ram.begin());
}

template <class Connection>
void announce_stage(Connection& conn, uint8_t stage, const std::string& suffix) {
  if (conn.announced_stage == stage) return;
  conn.announced_stage = stage;
  if (auto line = stage_log_line(stage)) say(*line);
  say("title:" + suffix);
}

// Keeps the connection answering for a while so the peer can finish, then says goodbye.
template <class Idle, class Close>
void linger(Idle idle, Close close) {
  const uint64_t until = now_ms() + 1000;
  while (now_ms() < until) {
    idle(now_ms());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(now_ms());
}

int play_lockstep(const Args& a, MatchboxTransport link) {
  auto game = qn_native::testing::two_pad_game();
  auto conn = LockstepConnection<MatchboxTransport>::create(session_config(a, *game), std::move(link), "driver");
  if (!conn) return say("netplay: " + conn.error()), 1;
  auto pad_of = a.role == Role::Host ? host_pad : guest_pad;
  uint32_t stepped = 0;
  const uint64_t give_up = now_ms() + GIVE_UP_MS;
  while (stepped < a.frames && now_ms() < give_up) {
    conn->update(now_ms());
    announce_stage(*conn, transport_stage(conn->link), netplay_suffix(*conn));
    for (auto& e : conn->session.take_events()) {
      for (const auto& line : event_log_lines(e, conn->requested_delay)) say(line);
      if (auto* s = std::get_if<qn_net::session::event::Started>(&e)) {
        load_snapshot(*game, s->wram);
        conn->delay = s->delay;
        conn->started = true;
        say("title:" + netplay_suffix(*conn));
      }
      if (std::get_if<qn_net::session::event::Closed>(&e)) return say("title:" + netplay_suffix(*conn)), 1;
    }
    const uint32_t g = conn->session.frame() + conn->session.input_delay();
    // One frame per call: the pad offered is the one of frame g.
    stepped += step_session(*conn, 1, pad_of(g), *game, {}).frames;
    conn->update(now_ms());
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (stepped < a.frames) return say("netplay: gave up at frame " + std::to_string(stepped)), 1;
  say("title:" + netplay_suffix(*conn));
  say(hash_line(game->save_state()));
  linger([&](uint64_t now) { conn->update(now); }, [&](uint64_t now) { conn->close_and_flush(now); });
  return 0;
}

int play_rollback(const Args& a, MatchboxTransport link) {
  auto game = qn_native::testing::two_pad_game();
  auto conn = RollbackConnection<MatchboxTransport>::create(session_config(a, *game), std::move(link), "driver");
  if (!conn) return say("netplay: " + conn.error()), 1;
  auto pad_of = a.role == Role::Host ? host_pad : guest_pad;
  const uint64_t give_up = now_ms() + GIVE_UP_MS;
  auto& s = conn->session;
  while (now_ms() < give_up) {
    const uint32_t g = s.frame() + s.input_delay();
    const uint32_t frame_before = s.frame();
    const uint64_t full_before = s.counters().window_full;
    (void)rollback_tick(*conn, *game, pad_of(g), now_ms(), {});
    // Whether this tick planned: only then did it act on every input it took in. A tick that
    // only pumps (told to wait, say) can take in inputs that show a wrong guess, and the
    // rollback they call for happens at the next tick that plans.
    const bool planned = !conn->last_error && (s.frame() != frame_before || s.counters().window_full != full_before);
    if (conn->last_error) say("netplay: " + *std::exchange(conn->last_error, std::nullopt));
    announce_stage(*conn, transport_stage(s.link()), rollback_suffix(*conn, a.role));
    for (auto& e : s.take_events()) {
      for (const auto& line : event_log_lines(e, conn->requested_delay)) say(line);
      if (auto* started = std::get_if<qn_net::rollback::event::Started>(&e)) {
        load_snapshot(*game, started->wram);
        conn->started = true;
        conn->wait_ticks = 0;
        say("title:" + rollback_suffix(*conn, a.role));
      }
      if (auto* w = std::get_if<qn_net::rollback::event::Wait>(&e)) conn->wait_ticks = w->frames;
      if (std::get_if<qn_net::rollback::event::Closed>(&e)) return say("title:" + rollback_suffix(*conn, a.role)), 1;
    }
    // The state after `frames` frames is the one saved before frame `frames`; once the other
    // side's inputs for every earlier frame arrived and a tick planned with them, it is final.
    if (planned && s.frame() > a.frames && s.remote_log().end() > a.frames) {
      const GameState* final_state = conn->ring.find(a.frames);
      if (!final_state) return say("netplay: the final state is no longer in the ring"), 1;
      say("title:" + rollback_suffix(*conn, a.role));
      say(hash_line(*final_state));
      linger([&](uint64_t now) { conn->idle(now); }, [&](uint64_t now) { conn->close_and_flush(now); });
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  say("netplay: gave up at frame " + std::to_string(s.frame()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--local") return local_run(std::stoul(args[1]), std::stoi(args[2]));
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: qn_net_driver ROOM_URL host|guest lockstep|rollback FRAMES [options]\n");
    return 2;
  }
  Args a;
  a.room_url = args[0];
  a.role = args[1] == "guest" ? Role::Guest : Role::Host;
  a.rollback = args[2] == "rollback";
  a.frames = static_cast<uint32_t>(std::stoul(args[3]));
  for (size_t i = 4; i < args.size(); ++i) {
    const std::string& o = args[i];
    if (o == "--any-interface") a.loopback_only = false;
    else if (i + 1 < args.size() && o == "--ice") a.ice = args[++i];
    else if (i + 1 < args.size() && o == "--ice-url") a.settings.ice_url = args[++i];
    else if (i + 1 < args.size() && o == "--ice-username") a.settings.ice_username = args[++i];
    else if (i + 1 < args.size() && o == "--ice-credential") a.settings.ice_credential = args[++i];
    else return std::fprintf(stderr, "qn_net_driver: unknown option %s\n", o.c_str()), 2;
  }
  // No ICE servers unless asked: the tests never reach a public server.
  if (!a.ice && !a.settings.ice_url) a.ice = "none";
  std::optional<std::string_view> ice_arg;
  if (a.ice) ice_arg = *a.ice;
  auto ice = ice_setting(ice_arg, a.settings);
  if (!ice) return say("netplay: " + ice.error().message()), 1;
  say("netplay: " + ice->describe());
  qn_net::matchbox::Options options;
  options.loopback_only = a.loopback_only;
  options.join_timeout_ms = STAGE_BOUND_MS;
  options.ice_timeout_ms = STAGE_BOUND_MS;
  MatchboxTransport link = MatchboxTransport::connect(a.room_url, *ice, options);
  return a.rollback ? play_rollback(a, std::move(link)) : play_lockstep(a, std::move(link));
}
