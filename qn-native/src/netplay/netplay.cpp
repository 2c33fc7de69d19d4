/*
 * Connects the emulator to netplay sessions and formats what they report. step_session drives a
 * lockstep session frame by frame and reports state hashes at the session's interval. carry_out
 * performs a rollback session's save, load, advance and resimulate requests against a
 * GameStateRing. Both step the game with two pad bytes and send audio through an optional
 * DrainAudio callback. The remaining functions turn events, connection stages and session state
 * into log lines and title suffixes.
 */
#include "qn_native/netplay/netplay.hpp"

#include <cstdio>

#include "qn_native/audio/audio.hpp"
#include "qn_native/session/emu.hpp"

#include "qn_net/hash.hpp"
#include "qn_util/text.hpp"

namespace qn_native::netplay {

namespace {

using qn_net::rollback::RollbackRequest;
using Req = RollbackRequest::Kind;

// Little-endian, so 0x0102 becomes 02 01 followed by six zero bytes.
std::array<uint8_t, 8> le64(uint64_t v) {
  std::array<uint8_t, 8> out{};
  for (size_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

// Tests each starting position in turn while ignoring ASCII case, so TURN: and turns: both match
// turn.
bool contains_ignore_case(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i)
    if (qn_util::text::eq_ignore_ascii_case(text.substr(i, word.size()), word)) return true;
  return false;
}

}  // namespace

// emu and samples are held by reference and must outlive the returned callable; the Game argument
// is ignored in favor of *emu.game.
DrainAudio drain_into(app::Emu& emu, std::vector<int16_t>& samples, audio::SharedAudio* queue) {
  return [&emu, &samples, queue](Game&) { audio::drain_audio_frame(*emu.game, emu.apu, samples, queue); };
}

void sleep_for(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

uint64_t coop_state_hash(const Game& game) { return game.coop_hash(); }

// Both peers must agree on enh_active, because it decides whether the enhancement hash is part of
// what gets hashed.
uint64_t lockstep_hash(const Game& game) {
  const auto coop = le64(coop_state_hash(game));
  const auto enh = le64(game.enh_hash());
  // The sprite page: the 256 bytes the game last sent to sprite memory, as they stood at the
  // end of the frame.
  const qn_util::ByteView sprites(game.oam_palette_snapshot.data(), 256);
  if (game.enh_active) return qn_net::hash::hash_state({game.ram.bytes, game.prg_ram, sprites, coop, enh});
  return qn_net::hash::hash_state({game.ram.bytes, game.prg_ram, sprites, coop});
}

// Hashes the serialized state alone, so the checksum covers exactly what to_bytes writes.
uint64_t rollback_checksum(const GameState& state) { return qn_net::hash::hash_state({state.to_bytes()}); }

// Reports a fault only at the start of a run of faulting calls. With faults going from 2 to 3 a
// line is returned; if the count stays 3 on the next call, faulting resets, and the next rise
// reports again. A call with zero frames changes no state.
std::optional<std::string> FaultRun::after_frames(const Game& game, uint32_t frames) {
  if (frames == 0) return std::nullopt;
  // A rollback puts back the count of the frame it loads, and frames played again may not
  // fault again: only a count above the last one seen is a new fault.
  const bool faulted = game.faults > seen;
  seen = game.faults;
  const bool starts = faulted && !faulting;
  faulting = faulted;
  // A rise with no last_fault still counts as the start of the run, so no line comes for it later.
  if (!starts || !game.last_fault) return std::nullopt;
  return "netplay: emulator fault at frame " + std::to_string(game.frame) + ": " + game.last_fault->message() +
         " (play goes on: netplay cannot pause)";
}

GameStateRing::GameStateRing(size_t entries) : entries_(entries) {
  // Every save and find goes through index_of on entries_, so at least one slot must exist.
  if (entries == 0) qn_util::fatal("netplay: a state ring needs at least one entry");
}

void GameStateRing::save(uint32_t frame, const Game& game) {
  // Overwrites whichever frame held this slot before; find then reports that older frame as
  // missing because its tag no longer matches.
  auto& [tag, state] = entries_[index_of(frame)];
  game.save_state_into(state);
  tag = frame;
}

const GameState* GameStateRing::find(uint32_t frame) const {
  const auto& [tag, state] = entries_[index_of(frame)];
  return tag == frame ? &state : nullptr;
}

// Stages past 3 produce no log line.
std::optional<std::string> stage_log_line(uint8_t stage) {
  switch (stage) {
    case 0: return "netplay: connecting to the signal server";
    case 1: return "netplay: waiting for the other player";
    case 2: return "netplay: establishing the peer ziva";
    case 3: return "netplay: connected";
    default: return std::nullopt;
  }
}

namespace {

std::string hash_text(uint64_t h) { return "0x" + qn_util::hex_lower(h, 16); }

std::string desync_line(const qn_net::session::event::Desync& d) {
  return "netplay: DESYNC at frame " + std::to_string(d.frame) + " (local " + hash_text(d.local) + ", remote " +
         hash_text(d.remote) + ")";
}

std::vector<std::string> started_lines(const qn_net::session::event::Started& s, uint8_t requested_delay,
                                       std::string_view kind) {
  std::vector<std::string> out;
  // When the host's delay overrides the one asked for, that note comes before the started line.
  if (s.delay != requested_delay)
    out.push_back("netplay: using the host's input delay " + std::to_string(s.delay) + " (you asked for " +
                  std::to_string(requested_delay) + ")");
  out.push_back("netplay: " + std::string(kind) + " started (input delay " + std::to_string(s.delay) + " frames)");
  return out;
}

}  // namespace

// Each other alternative is tested first, so std::get then expects Closed and would throw
// bad_variant_access for anything else.
std::vector<std::string> event_log_lines(const qn_net::session::SessionEvent& event, uint8_t requested_delay) {
  namespace ev = qn_net::session::event;
  if (auto* h = std::get_if<ev::PeerHello>(&event))
    return {"netplay: peer joined as " + std::string(qn_net::wire::role_name(h->role)) +
            " (its delay request: " + std::to_string(h->delay) + ")"};
  if (auto* s = std::get_if<ev::Started>(&event)) return started_lines(*s, requested_delay, "session");
  if (auto* s = std::get_if<ev::Stalled>(&event))
    return {"netplay: waiting for the other player at frame " + std::to_string(s->frame)};
  if (auto* r = std::get_if<ev::Resumed>(&event))
    return {"netplay: resumed after " + std::to_string(r->stalled_ms) + " ms"};
  if (auto* d = std::get_if<ev::Desync>(&event)) return {desync_line(*d)};
  const auto& c = std::get<ev::Closed>(event);
  return {"netplay: session closed (" + c.reason.message() + ")"};
}

std::vector<std::string> event_log_lines(const qn_net::rollback::RollbackEvent& event, uint8_t requested_delay) {
  namespace ev = qn_net::rollback::event;
  if (auto* s = std::get_if<ev::Synchronizing>(&event))
    return {"netplay: synchronizing (" + std::to_string(s->percent) + "%)"};
  if (auto* s = std::get_if<ev::Started>(&event)) return started_lines(*s, requested_delay, "rollback session");
  if (std::get_if<ev::Wait>(&event)) return {};
  if (auto* s = std::get_if<ev::Stalled>(&event))
    return {"netplay: nothing from the other player for " + std::to_string(s->ms) + " ms"};
  if (std::get_if<ev::Resumed>(&event)) return {"netplay: connection resumed"};
  if (auto* d = std::get_if<ev::Desync>(&event)) return {desync_line(*d)};
  const auto& c = std::get<ev::Closed>(event);
  return {"netplay: session closed (" + c.reason.message() + ")"};
}

StepResult step_session(Session& session, bool started, uint32_t max_frames, uint8_t pad, Game& game,
                        const DrainAudio& drain) {
  StepResult r;
  // Returns a zero result when not started, when asked for no frames, or when the session is not
  // running.
  if (!started || max_frames == 0 || !session.running()) return r;
  while (r.frames < max_frames) {
    session.latch_local(pad);
    const auto released = session.poll();
    // Stops as soon as the session releases no frame, so fewer than max_frames may run; the same
    // local pad byte is latched before every poll.
    if (!released) break;
    game.step2(released->p1, released->p2);
    if (drain) drain(game);
    else game.apu_log.clear();
    ++r.frames;
    const uint16_t interval = session.hash_interval();
    // Hashes after each frame whose number plus one divides by the interval. With interval 60 that
    // is frames 59, 119 and so on; interval 0 turns hashing off.
    if (interval != 0 && (uint64_t{released->frame} + 1) % interval == 0) {
      session.report_hash(released->frame, lockstep_hash(game));
      ++r.hashes;
    }
  }
  return r;
}

std::optional<qn_net::rollback::MissingState> carry_out(RollbackCore& session, GameStateRing& ring, Game& game,
                                                        std::span<const RollbackRequest> requests,
                                                        const DrainAudio& drain, TickResult& result) {
  for (const RollbackRequest& q : requests) {
    switch (q.kind) {
      case Req::SaveState: {
        ring.save(q.frame, game);
        const uint16_t interval = session.hash_interval();
        // A checksum is set only at frames divisible by the interval, not before
        // next_checksum_frame, and only while Running. With interval 30, a save at frame 60
        // qualifies once next_checksum_frame is at most 60; the checksum is taken from the copy
        // just saved.
        if (interval != 0 && q.frame % interval == 0 && q.frame >= session.next_checksum_frame() &&
            session.state() == qn_net::rollback::RollbackState::Running)
          session.set_pending_checksum(q.frame, rollback_checksum(*ring.find(q.frame)));
        break;
      }
      case Req::LoadState: {
        const GameState* s = ring.find(q.frame);
        // A missing state stops the batch and is returned; the requests before it have already
        // changed the game and result.
        if (!s) return qn_net::rollback::MissingState{q.frame};
        game.load_state(*s);
        result.loaded = true;
        result.load_frame = q.frame;
        break;
      }
      case Req::Advance:
        game.step2(q.p1, q.p2);
        if (drain) drain(game);
        else game.apu_log.clear();
        ++result.advanced;
        break;
      case Req::Resimulate:
        game.step2(q.p1, q.p2);
        game.apu_log.clear();  // a frame shown before is not heard twice
        ++result.resimulated;
        break;
    }
  }
  return std::nullopt;
}

qn_util::Result<qn_net::ice::IceConfig, qn_net::ice::IceParseError> ice_setting(
    std::optional<std::string_view> ice_argument, const config::NetplayConfig& settings) {
  std::string text;
  // The command-line argument wins over the saved URL; with neither, the default ICE config is
  // used and the saved credentials are ignored.
  if (ice_argument) text = *ice_argument;
  else if (settings.ice_url) text = *settings.ice_url;
  else return qn_net::ice::IceConfig::default_config();
  // Saved credentials are appended only when the text mentions turn in any case and lacks that
  // key, which is matched case-sensitively. For example, turn:host with saved username u becomes
  // turn:host username=u.
  if (contains_ignore_case(text, "turn")) {
    if (text.find("username=") == std::string::npos && settings.ice_username)
      text += " username=" + *settings.ice_username;
    if (text.find("credential=") == std::string::npos && settings.ice_credential)
      text += " credential=" + *settings.ice_credential;
  }
  return qn_net::ice::IceConfig::parse(text);
}

std::string connect_stage_label(uint8_t stage, std::string_view room) {
  switch (stage) {
    case 0: return "1/4 connecting to signal server";
    case 1: return "2/4 waiting for the other player in " + std::string(room);
    case 2: return "3/4 establishing peer ziva";
    // Any stage from 3 upward shows as connected.
    default: return "4/4 connected, starting";
  }
}

std::string netplay_suffix(const LockstepTitle& t) {
  using S = qn_net::session::SessionState;
  const std::string head = " [NET " + std::string(t.role_word) + ": ";
  switch (t.state) {
    case S::Idle: return head + connect_stage_label(t.stage, t.room) + "]";
    case S::HelloSent: return head + "4/4 connected, starting]";
    case S::Running: {
      // Signed, so the value goes negative when the local frame is past the remote end.
      const int64_t ahead = int64_t{t.remote_end} - int64_t{t.frame};
      std::string s = head + "running f=" + std::to_string(t.frame) + " d=" + std::to_string(t.delay) +
                      " ahead=" + std::to_string(ahead);
      if (t.rtt_ms) s += " rtt=" + std::to_string(*t.rtt_ms) + "ms";
      return s + "]";
    }
    case S::Stalled: {
      char secs[32];
      // Milliseconds shown as seconds with one decimal, so 2340 becomes 2.3.
      std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(t.stall_ms) / 1000.0);
      return head + "STALLED " + secs + " s]";
    }
    case S::Desynced: return head + "DESYNC at f=" + std::to_string(t.frame) + "]";
    case S::Closed:
      if (t.close_reason) return head + "closed (" + t.close_reason->message() + ")]";
      return head + "closed]";
  }
  // Reached only for a state value outside the listed cases.
  return head + "?]";
}

std::string rollback_suffix(const RollbackTitle& t) {
  using S = qn_net::rollback::RollbackState;
  const std::string head = " [NET rollback " + std::string(t.role_word) + ": ";
  switch (t.state) {
    case S::Idle: return head + connect_stage_label(t.stage, t.room) + "]";
    case S::HelloSent: return head + "4/4 connected, starting]";
    case S::Running: {
      // Prediction depth is how far the local frame runs past remote_end, floored at 0; frame 100
      // against 96 gives pred=4 over max_prediction.
      const uint32_t depth = t.frame > t.remote_end ? t.frame - t.remote_end : 0;
      // Without a round-trip time, the title shows a dash.
      const std::string rtt = t.rtt_ms ? std::to_string(*t.rtt_ms) + "ms" : "-";
      return head + "f=" + std::to_string(t.frame) + " d=" + std::to_string(t.delay) + " rtt=" + rtt +
             " rollbacks=" + std::to_string(t.rollbacks) + " pred=" + std::to_string(depth) + "/" +
             std::to_string(t.max_prediction) + (t.interrupted ? " INTERRUPTED" : "") + "]";
    }
    case S::Closed:
      if (t.close_reason) return head + "closed (" + t.close_reason->message() + ")]";
      return head + "closed]";
  }
  // Any state the switch does not list ends as a question mark.
  return head + "?]";
}

}  // namespace qn_native::netplay
