// The handler's pass after each batch of window events: wall time into console frames,
// the outside requests, the pad chord, and handing the frames to a netplay session.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/saves/battery_ram.hpp"
#include "qn_native/saves/savestate_file.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_native/windowed/pacing.hpp"
#include "qn_rando/request.hpp"

namespace qn_native::event_loop {

namespace {

// A render quicker than this did not wait for the display.
constexpr std::chrono::nanoseconds IMMEDIATE_SWAP = std::chrono::milliseconds(1);
constexpr std::chrono::nanoseconds MAX_IDLE_WAIT = std::chrono::milliseconds(4);

constexpr const char* SAVESTATE_REFUSAL = "save states are disabled during netplay (rewinding one peer desyncs both)\n";

std::string refusal(std::string_view what) {
  return std::string(what) + " is disabled during netplay (both peers must step the same frames)\n";
}

std::string hash_text(uint64_t h) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%#018llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace

std::optional<std::string_view> Handler::savestate_prefix() const {
  if (emu.rom.hash_code) return *emu.rom.hash_code;
  return std::nullopt;
}

void Handler::apply_pause_rule() { audio.paused().store(paused || (!netplay_active() && overlay->is_open())); }

void Handler::menu_toggled(bool closed) {
  input.keys.release_all();
  fast_forward = false;
  apply_pause_rule();
  if (closed) {
    if (!paused) audio.clear();
    save_overlay_config();
  }
}

void Handler::set_stream_running(bool running) {
  if (!stream) return;
  auto r = running ? stream->play() : stream->pause();
  if (!r)
    say(std::string("audio: could not ") + (running ? "restart" : "pause") + " the output stream: " + r.error().text +
        "\n");
}

void Handler::external_requests() {
  namespace ext = input::external_pad;
  const uint8_t pause = ext::PAUSE_REQUEST.exchange(0);
  if (pause == 1 || pause == 2) {
    if (netplay_active()) {
      say(refusal("pause"));
    } else if ((pause == 1) != paused) {
      paused = pause == 1;
      say(paused ? "paused\n" : "resumed\n");
      paused_by_focus = false;
      audio.paused().store(paused);
      if (!paused) audio.clear();
    }
  }
  const uint16_t save = ext::SAVE_REQUEST.exchange(0);
  const uint16_t load = ext::LOAD_REQUEST.exchange(0);
  const bool save_asked = save >= 1 && save <= 256;
  const bool load_asked = load >= 1 && load <= 256;
  if (!save_asked && !load_asked) return;
  if (netplay_active()) {
    say(SAVESTATE_REFUSAL);
    return;
  }
  if (save_asked) {
    auto saved = app::save_savestate_for(*emu.game, data_dir, static_cast<uint8_t>(save - 1), savestate_prefix());
    say(saved ? "saved " + app::shown(*saved) + "\n" : "save failed: " + saved.error().text + "\n");
  }
  if (load_asked) {
    auto loaded = app::load_savestate_for(emu, data_dir, static_cast<uint8_t>(load - 1), savestate_prefix());
    say(loaded ? "loaded savestate" + std::to_string(load - 1) + "\n" : "load failed: " + loaded.error().text + "\n");
  }
}

void Handler::pad_chord() {
  input::Gamepads* pads = input.pads.get();
  if (!pads) {
    chord_latch = false;
    return;
  }
  if (!netplay_active() && overlay->is_open()) {
    while (pads->next_event()) {
    }
  }
  bool found = false;
  for (const input::PadInfo& pad : pads->pads()) {
    if (pads->held(pad.id, input::PadButton::LeftTrigger) && pads->held(pad.id, input::PadButton::RightTrigger) &&
        pads->held(pad.id, input::PadButton::North)) {
      found = true;
      break;
    }
  }
  if (!found) {
    chord_latch = false;
    return;
  }
  if (!chord_latch) {
    const bool was_open = overlay->is_open();
    overlay->set_open(!was_open);
    menu_toggled(was_open);
  }
  chord_latch = true;
}

void Handler::about_to_wait(window::ActiveEventLoop& loop) {
  if (!win) {
    last_tick.reset();
    return;
  }
  external_requests();

  const Instant now = clock();
  const double dt = last_tick ? std::chrono::duration<double>(now - *last_tick).count() : pacing::FIRST_PASS_SECONDS;
  last_tick = now;
  const double since = std::chrono::duration<double>(now - fps_since).count();
  if (since >= 1.0) {
    fps = fps_frames / since;
    fps_frames = 0;
    fps_since = now;
  }
  const uint32_t factor = pacing::fast_forward_factor(config.fast_forward_multiplier);

  pad_chord();

  uint32_t steps = 0;
  if (paused || (!netplay_active() && overlay->is_open())) {
    acc = 0.0;
  } else {
    acc += dt * (fast_forward ? factor : 1);
    steps = pacing::take_frames(acc);
    if (audio_ok)
      steps = pacing::correct_for_queue(steps, audio_adjust_timer, dt, fast_forward, audio.depth(),
                                        pacing::samples_per_frame(audio.rate()));
  }
  if (step_once) {
    step_once = false;
    steps = 1;
  }

  if (netplay_active()) {
    if (rollback) pace_rollback(steps, now);
    else pace_lockstep(steps);
  } else {
    // A closed session's link is still drained, so that nothing a peer sends piles up there.
    if (rollback) rollback->idle(now_ms());
    if (net) net->update(now_ms());
    if (steps > 0) {
      step_emulator(steps);
      fps_frames += steps;
    }
  }

  offer_presence();
  win->request_redraw();

  // Nothing ran and the swap does not wait for the display (a virtual server, some drivers):
  // sleep until the next frame is due, a few milliseconds at most, instead of spinning on
  // redraws. The stepping above measures elapsed time, so the sleep never changes the pace.
  if (steps == 0 && last_render < IMMEDIATE_SWAP) {
    const double due = std::max(pacing::FRAME_PERIOD - acc, 0.0);
    const auto wait = std::min(std::chrono::duration_cast<Instant>(std::chrono::duration<double>(due)), MAX_IDLE_WAIT);
    loop.wait_for_events(wait);
  }
}

// Once every 60 frames the worker gets the record of the moment, unless it is unchanged.
// A session without a ROM is no game: its blank RAM would read as a hero with level 0.
void Handler::offer_presence() {
  if (!presence || !has_rom) return;
  const qn_core::game::Game& game = *emu.game;
  const uint64_t tick = game.frame / pacing::PRESENCE_FRAMES;
  if (tick == presence_tick) return;
  presence_tick = tick;
  presence->offer(presence::from_ram(game.ram.bytes, game.coop_status().has_value()));
}

void Handler::step_emulator(uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    const auto [p1, p2] = input::current_inputs(input, movie, config, coop);
    if (coop) emu.game->step2(p1, p2);
    else emu.game->step(p1);
    audio::drain_audio_frame(*emu.game, emu.apu, samples, &audio);
    // The pause comes at the faulting frame: a runaway frame takes a whole budget of work, and
    // the frames after it would mostly do the same again.
    if (emu.game->faults != last_fault) break;
  }
  audio.trim_oldest(pacing::kept_queue_samples(audio.rate()));

  const qn_core::game::Game& game = *emu.game;
  if (game.faults != last_fault) {
    last_fault = game.faults;
    if (game.last_fault)
      say("emulator wedged at frame " + std::to_string(game.frame) + ": " + game.last_fault->message() + "\n");
    paused = true;
    paused_by_focus = false;
    audio.paused().store(true);
  }
  if (pacing::sram_writeback_due(game.frame, last_fault)) write_back_battery_ram();
}

// --- netplay ---

void Handler::report_stage(netplay::SessionPort& port) {
  const uint8_t stage = port.stage();
  if (port.announced_stage() == stage) return;
  port.set_announced_stage(stage);
  if (auto line = netplay::stage_log_line(stage)) say(*line + "\n");
}

// A host's session starts from its battery RAM as it stands when the guest's Hello arrives:
// a rollback game plays on while connecting, and what it saved by then belongs to the
// session, both games starting from it. Offered before a pass polls the session; nothing runs
// between that and a later poll of the same pass while the session has not started.
void Handler::offer_start_ram(netplay::SessionPort& port) {
  if (!port.started()) port.offer_battery_ram(emu.game->prg_ram);
}

void Handler::halt_for_netplay() {
  paused = true;
  paused_by_focus = false;
  audio.paused().store(true);
}

void Handler::tell_netplay_faults(uint32_t frames) {
  if (auto line = netplay_faults.after_frames(*emu.game, frames)) diag::notice(out ? *out : std::cerr, *line);
}

void Handler::after_netplay_frames(uint32_t frames, uint64_t faults) {
  fps_frames += frames;
  tell_netplay_faults(frames);
  if (frames == 0) return;
  audio.trim_oldest(pacing::kept_queue_samples(audio.rate()));
  if (pacing::sram_writeback_due(emu.game->frame, faults)) write_back_battery_ram();
}

void Handler::start_netplay_game(uint8_t delay, uint32_t coop_flags, const qn_util::Bytes& wram, bool rollback_kind) {
  netplay::SessionPort& port = rollback_kind ? static_cast<netplay::SessionPort&>(*rollback) : *net;
  if (!rom_body) {
    say("netplay: no ROM body available to start a session\n");
    return;
  }
  app::EmuFeatures f = features;
  f.coop = (coop_flags & 1) != 0;
  auto built = builders.from_body(*rom_body, game_rate(), f);
  if (!built) {
    say("netplay: cannot start session: " + built.error().text + "\n");
    if (rollback_kind) rollback->fail_start();
    return;
  }
  if (wram.size() == qn_core::game::PRG_RAM_SIZE) {
    std::copy(wram.begin(), wram.end(), built->game->prg_ram.begin());
    built->game->coop->clear_second_hero();
  }
  // A guest plays the session on the host's save: its own game waits for the session's end,
  // its battery RAM written to its own file first (or beside it, as told).
  std::optional<std::string> own_place;
  if (port.guest() && !own_game) {
    const std::filesystem::path own_file = data_dir / sram_file();
    own_place = ram_place(save_battery_ram(), own_file, "in memory only");
    own_game = std::move(emu);
  }
  emu = std::move(*built);
  emu.game->frame_rom_limit = netplay::FRAME_ROM_LIMIT;
  netplay_faults = {};
  if (port.guest()) {
    // The guest's file of the host's save ("sram-coop") belongs to the session that plays
    // it: what an earlier session left there is replaced, and is no save of this one.
    const std::filesystem::path hosts = data_dir / sram_file();
    kept_files.took_over(hosts);
    if (own_place)
      say("netplay: you play on the host's save while the session runs, its battery RAM going to " +
          app::shown(hosts) + "; your own game waits, " + *own_place + ", and comes back when the session ends.\n");
  }
  buffer_size = {0, 0};
  audio.clear();
  audio.paused().store(false);
  acc = 0.0;
  paused = false;
  movie.bytes.clear();
  movie.pos = 0;
  if (delay != port.requested_delay()) {
    say("netplay: using the host's input delay " + std::to_string(delay) + " (you asked for " +
        std::to_string(port.requested_delay()) + ")\n");
    port.adopt_delay(delay);
  }
  port.set_started();
}

std::string Handler::ram_place(const qn_util::Result<std::optional<std::filesystem::path>, qn_util::Error>& saved,
                               const std::filesystem::path& file, std::string_view newer) const {
  if (saved) return "its battery RAM in " + app::shown(*saved ? **saved : file);
  const auto last = kept_files.last_kept(file);
  return (last ? "its last save on disk in " + app::shown(*last) : std::string("no save of it on disk")) +
         " and its newer battery RAM " + std::string(newer) + " (" + saved.error().text + ")";
}

void Handler::end_netplay(bool quitting) {
  netplay_over = true;
  if (!own_game) return;
  const std::filesystem::path hosts_file = data_dir / sram_file();
  const std::string session_place = ram_place(save_battery_ram(), hosts_file, "lost");
  emu = std::move(*own_game);
  own_game.reset();
  buffer_size = {0, 0};
  audio.clear();
  acc = 0.0;
  // The own game goes to its file at once, by the rule of the kept files: should its write at
  // the session's start have failed, this is the next chance, and a file the player put in its
  // place meanwhile is kept and told now.
  const std::filesystem::path own_file = data_dir / sram_file();
  const auto own_saved = save_battery_ram();
  // Until a write of it works, the periodic write-back says when one does.
  if (!own_saved && !quitting) battery_write_failing = true;
  const std::string own_place = ram_place(own_saved, own_file, quitting ? "lost" : "in memory only");
  say("netplay: the session is over, " + session_place + "; your own game " +
      (quitting ? "closes too, " : "is back, ") + own_place + ".\n");
}

void Handler::pace_lockstep(uint32_t steps) {
  namespace ev = qn_net::session::event;
  offer_start_ram(*net);
  net->update(now_ms());
  report_stage(*net);
  for (auto& event : net->take_events()) {
    if (auto* e = std::get_if<ev::PeerHello>(&event)) {
      say("netplay: peer joined as " + std::string(qn_net::wire::role_name(e->role)) +
          " (its delay request: " + std::to_string(e->delay) + ")\n");
    } else if (auto* e = std::get_if<ev::Started>(&event)) {
      start_netplay_game(e->delay, e->coop_flags, e->wram, false);
      say("netplay: session started (input delay " + std::to_string(e->delay) + " frames)\n");
    } else if (auto* e = std::get_if<ev::Stalled>(&event)) {
      say("netplay: waiting for the other player at frame " + std::to_string(e->frame) + "\n");
      audio.paused().store(true);
      net->set_stalled(true);
    } else if (auto* e = std::get_if<ev::Resumed>(&event)) {
      audio.clear();
      audio.paused().store(false);
      acc = 0.0;
      net->set_stalled(false);
      say("netplay: resumed after " + std::to_string(e->stalled_ms) + " ms\n");
    } else if (auto* e = std::get_if<ev::Desync>(&event)) {
      say("netplay: DESYNC at frame " + std::to_string(e->frame) + " (local " + hash_text(e->local) + ", remote " +
          hash_text(e->remote) + ") - please report this with both peers' versions\n");
      halt_for_netplay();
    } else if (auto* e = std::get_if<ev::Closed>(&event)) {
      say("netplay: session closed (" + e->reason.message() + ")\n");
      end_netplay();
      halt_for_netplay();
    }
  }
  // A session that closed in this pass steps no frame; the next passes drain its link.
  if (!netplay_over && (net->started() || !net->running())) {
    const auto [p1, p2] = input::current_inputs(input, movie, config, coop);
    (void)p2;
    const netplay::DrainAudio drain = netplay::drain_into(emu, samples, &audio);
    const uint32_t frames = net->step(std::max<uint32_t>(steps, 1), p1, *emu.game, drain);
    after_netplay_frames(frames, emu.game->faults);
    net->update(now_ms());
  } else if (steps > 0 && !paused) {
    step_emulator(steps);
    fps_frames += steps;
  }
}

void Handler::pace_rollback(uint32_t steps, Instant now) {
  namespace ev = qn_net::rollback::event;
  const uint64_t now_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - net_clock).count());
  const auto [p1, p2] = input::current_inputs(input, movie, config, coop);
  (void)p2;
  uint32_t frames = 0;
  for (uint32_t i = 0; i < std::max<uint32_t>(steps, 1); ++i) {
    const uint64_t faults = emu.game->faults;
    offer_start_ram(*rollback);
    if (steps == 0) {
      rollback->idle(now_ms);
    } else {
      const netplay::DrainAudio drain = netplay::drain_into(emu, samples, &audio);
      frames += rollback->tick(*emu.game, p1, now_ms, drain);
      if (auto error = rollback->take_error()) say("netplay: " + *error + "\n");
    }
    report_stage(*rollback);
    for (auto& event : rollback->take_events()) {
      if (auto* e = std::get_if<ev::Synchronizing>(&event)) {
        say("netplay: synchronizing (" + std::to_string(e->percent) + "%)\n");
      } else if (auto* e = std::get_if<ev::Started>(&event)) {
        start_netplay_game(e->delay, e->coop_flags, e->wram, true);
        rollback->set_wait(0);
        say("netplay: rollback session started (input delay " + std::to_string(e->delay) + " frames)\n");
      } else if (auto* e = std::get_if<ev::Wait>(&event)) {
        rollback->set_wait(e->frames);
      } else if (auto* e = std::get_if<ev::Stalled>(&event)) {
        say("netplay: nothing from the other player for " + std::to_string(e->ms) + " ms\n");
        rollback->set_stalled(true);
      } else if (std::get_if<ev::Resumed>(&event)) {
        say("netplay: connection resumed\n");
        rollback->set_stalled(false);
      } else if (auto* e = std::get_if<ev::Desync>(&event)) {
        say("netplay: DESYNC at frame " + std::to_string(e->frame) + " (local " + hash_text(e->local) + ", remote " +
            hash_text(e->remote) + ") - please report this with both peers' versions\n");
        halt_for_netplay();
      } else if (auto* e = std::get_if<ev::Closed>(&event)) {
        say("netplay: session closed (" + e->reason.message() + ")\n");
        end_netplay();
        halt_for_netplay();
      }
    }
    // A faulting frame took a whole budget of work, and a rollback may have played a window
    // of them again: the ticks left wait for the next pass, as a local batch stops at its
    // faulting frame. A closed session runs no more.
    if (netplay_over || emu.game->faults > faults) break;
  }
  if (netplay_over) {
    fps_frames += frames;
  } else if (rollback->started() || rollback->running()) {
    fps_frames += frames;
    tell_netplay_faults(frames);
    if (frames > 0) {
      audio.trim_oldest(pacing::kept_queue_samples(audio.rate()));
      if (rollback->confirmed() && pacing::sram_writeback_due(emu.game->frame, emu.game->faults))
        write_back_battery_ram();
    }
  } else if (steps > 0 && !paused) {
    step_emulator(steps);
    fps_frames += steps;
  }
}

}  // namespace qn_native::event_loop
