/*
 * Starts the windowed game and carries the Handler through the window's life. run_event_loop opens
 * audio, starts gamepads, opens netplay when hosting or joining, and starts presence; make_handler
 * then moves the run's parts into one Handler that the window loop drives. resumed builds the
 * window, pixel surface and viewport, and suspended tears them down, pauses audio and saves
 * battery RAM. quit closes the netplay ports and calls on_quit, which saves settings, battery RAM
 * and any recorded HD pack. Errors before the loop return at once, while a window failure is kept
 * in fatal and reported after the loop.
 */
#include "qn_native/windowed/event_loop.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>

#include "qn_native/audio/audio_fx.hpp"
#include "qn_native/netplay/connect.hpp"
#include "qn_native/saves/battery_ram.hpp"
#include "qn_native/window/window_size.hpp"
#include "qn_net/room.hpp"
#include "qn_rando/request.hpp"
#include "qn_util/text.hpp"

namespace qn_native::event_loop {

namespace {

using diag::breadcrumb;

// Renders the pads as comma-separated "id: name (power)" entries, each passed through app::shown.
std::string pad_list(const std::vector<input::PadInfo>& pads) {
  std::string s = "[";
  for (size_t i = 0; i < pads.size(); ++i) {
    if (i > 0) s += ", ";
    s += app::shown(std::to_string(pads[i].id.value) + ": " + pads[i].name + " (" + pads[i].power + ")");
  }
  return s + "]";
}

// Step 5 of the loop's start: the game-controller facility, never fatal.
std::unique_ptr<input::Gamepads> start_gamepads(window::EventLoop& loop, bool enabled) {
  // When disabled in the config, no facility is started at all.
  if (!enabled) {
    breadcrumb("gamepad: disabled (\"gamepads_enabled\": false); keyboard only");
    return nullptr;
  }
  breadcrumb("gamepad: starting the game-controller facility (" + loop.gamepad_backend() + ")");
  // Any exception from the gamepad library is caught, so a failed start, like a refused one,
  // leaves keyboard input only.
  try {
    auto pads = loop.start_gamepads();
    if (!pads) {
      breadcrumb("gamepad: unavailable (" + pads.error().text + "); keyboard only");
      return nullptr;
    }
    const auto list = (*pads)->pads();
    breadcrumb("gamepad: ready, " + std::to_string(list.size()) + " connected " + pad_list(list));
    return std::move(*pads);
  } catch (...) {
    breadcrumb("gamepad: the gamepad library panicked (see above); keyboard only");
    return nullptr;
  }
}

// Step 6: the netplay session for --coop-host / --coop-join. Every failure ends the run.
qn_util::Result<netplay::Ports, qn_util::Error> open_netplay(const RunParts& parts, const LoopServices& services,
                                                             std::ostream& out) {
  const app::CoopMode& coop = parts.args.coop;
  // Wraps each failure text with the "netplay: " prefix.
  const auto fail = [](std::string text) { return qn_util::err(qn_util::Error{"netplay: " + std::move(text)}); };
  const config::NetplayConfig& net = parts.config.netplay;
  // Each command-line value wins over its netplay config counterpart: the signal, mode and delay
  // here, and the ICE setting below.
  const std::string signal = parts.args.signal.value_or(net.signal_url);
  auto url = qn_net::room_url(signal, coop.room);
  if (!url) return fail(url.error().message());
  const config::NetMode mode = parts.args.net_mode.value_or(net.mode);
  const uint8_t delay = parts.args.net_delay.value_or(net.input_delay);
  // Rollback takes an input delay of 0 to 3 frames. A delay of 4 or more fails, naming --net-delay
  // when it came from there and the config key otherwise.
  if (mode == config::NetMode::Rollback && delay >= 4) {
    const char* source = parts.args.net_delay ? "--net-delay" : "netplay.input_delay in the config";
    return fail(std::string(source) + " is " + std::to_string(delay) +
                ", but rollback accepts 0-3 (lower it, or use --net-mode lockstep)");
  }
  std::optional<std::string_view> ice_arg;
  if (parts.args.ice) ice_arg = *parts.args.ice;
  auto ice = netplay::ice_setting(ice_arg, net);
  if (!ice) return fail(ice.error().message());
  // Only Host counts as hosting; this function runs only for Host or Join.
  const bool host = coop.kind == app::CoopKind::Host;
  out << "netplay: " << (host ? "hosting" : "joining") << " room " << app::shown(coop.room) << " via "
      << app::shown(signal) << " ("
      << (mode == config::NetMode::Rollback ? "rollback, " : "") << "input delay " << unsigned(delay) << " frames, "
      << ice->describe() << ")\n";
  // The transport leaves these out without a word; only a server the player named is news.
  const std::string_view written = ice_arg ? *ice_arg : net.ice_url ? std::string_view(*net.ice_url) : "";
  // written is the ICE text the player gave: the flag first, then the config, else empty. Only
  // servers named there can be reported as unused.
  for (const std::string& server : netplay::unused_named_ice_servers(*ice, written))
    diag::notice(out, "netplay: ICE server " + app::shown(server) + " is not used (one STUN server is supported)");
  // A rollback game plays on until the session replaces it; a lockstep one steps only the
  // frames the session releases, so it stands still until the session starts.
  out << "netplay: connecting to " << app::shown(*url) << " \u2014 "
      << (mode == config::NetMode::Rollback ? "the game keeps running" : "the game waits for the other player")
      << ", Esc cancels\n";
  // Without a connect service, netplay fails here, after the setup lines above are already
  // printed.
  if (!services.connect) return fail("the network transport is not part of this build");
  netplay::ConnectRequest request;
  request.room_url = *url;
  request.room = coop.room;
  request.ice = *ice;
  request.mode = mode;
  qn_net::session::SessionConfig& s = request.session;
  // The battery RAM at the start; the handler offers it anew until the session starts.
  if (host) {
    // Only the host fills wram, copying the game's PRG RAM; a guest sends none.
    const auto& ram = parts.emu.game->prg_ram;
    s.wram = qn_util::Bytes(ram.begin(), ram.end());
  }
  s.trapset_hash = parts.emu.session_id;
  s.rom_crc = parts.emu.rom.crc32;
  s.stall_timeout_ms = net.stall_timeout_ms;
  // These session values are fixed here, not read from the config; the handshake gets 30 seconds.
  s.handshake_timeout_ms = 30000;
  s.coop_flags = host ? 1 : 3;
  s.role = host ? qn_net::wire::Role::Host : qn_net::wire::Role::Guest;
  s.hash_interval = 60;
  s.input_delay = delay;
  s.prediction_window = 8;
  // On failure, the transport's error text is returned with the netplay prefix. On success, the
  // lockstep and rollback ports come back.
  auto ports = services.connect(request);
  if (!ports) return fail(ports.error().text);
  return std::move(*ports);
}

}  // namespace

// Builders made here apply the expected-dump check.
SessionBuilders SessionBuilders::checked() { return gated(app::RomGate::expected_dump()); }

SessionBuilders SessionBuilders::gated(app::RomGate gate) {
  SessionBuilders b;
  // Both builders copy the gate, so later loads from a file or from a dropped ROM body face the
  // same check. Body loads write their diagnostics to standard error.
  b.from_file = [gate](const std::filesystem::path& path, uint32_t rate, const app::EmuFeatures& features,
                       std::ostream& diag) { return app::emu_from_rom_file_with(path, rate, features, diag, gate); };
  b.from_body = [gate](qn_util::ByteView body, uint32_t rate, const app::EmuFeatures& features) {
    return app::emu_from_rom_body_with(body, rate, features, app::standard_error(), gate);
  };
  return b;
}

std::unique_ptr<Handler> make_handler(RunParts parts, LoopServices& services) {
  auto h = std::make_unique<Handler>();
  h->config = std::move(parts.config);
  // The ROM path is remembered only when no --config file was given.
  h->remember_rom = !parts.args.config;
  h->settings_file = std::move(parts.settings_file);
  // When the settings file has no path, saves go to the --config file if one was given, else to
  // the settings file in the data directory.
  if (h->settings_file.path.empty())
    h->settings_file.path = parts.args.config ? std::filesystem::path(*parts.args.config)
                                              : config::data_dir() / config::SETTINGS_FILE_NAME;
  h->data_dir = std::move(parts.data_dir);
  h->emu = std::move(parts.emu);
  h->display = std::move(parts.display);
  h->features = parts.features;
  h->rom_body = std::move(parts.rom_body);
  h->has_rom = parts.has_rom;
  h->kept_files = std::move(parts.kept_files);
  h->coop = parts.coop;
  h->movie.bytes = std::move(parts.movie);
  h->movie.p2_follow = parts.args.p2_follow;
  // A command-line scale mode wins over the config's scale_mode text, and only Integer turns
  // integer scaling on.
  const auto mode = parts.args.scale_mode ? parts.args.scale_mode : display::parse_scale_mode(h->config.scale_mode);
  h->integer_scaling = mode == display::ScaleMode::Integer;
  h->fullscreen_at_start = parts.args.fullscreen || h->config.fullscreen;
  // A command-line scale is taken as is and a config scale is clamped to 1-8. With neither,
  // window_scale is left unset here.
  if (parts.args.scale) h->window_scale = *parts.args.scale;
  else if (h->config.window_scale) h->window_scale = window_size::clamp_window_scale(*h->config.window_scale);
  // With no overlay factory, a NullOverlay stands in, so overlay is set either way.
  h->overlay = services.make_overlay ? services.make_overlay() : std::make_unique<overlay::NullOverlay>();
  h->apply = services.apply;
  h->audio = audio::SharedAudio(audio::game_rate(h->config.audio_rate));
  h->input.p2_pad_index = parts.args.p2_pad ? parts.args.p2_pad : h->config.gamepad_p2_index;
  h->builders = services.builders;
  h->clock = services.clock;
  h->out = services.out;
  // net_clock is the zero point that now_ms counts from; fps_since starts at the same instant.
  h->net_clock = h->clock();
  h->fps_since = h->net_clock;
  return h;
}

qn_util::Result<qn_util::Status, qn_util::Error> run_event_loop(RunParts parts, window::EventLoop& loop,
                                                               LoopServices services) {
  // Loop messages go to services.out, or to std::cerr when none is set.
  std::ostream& out = services.out ? *services.out : std::cerr;
  breadcrumb("creating the event loop");
  const uint32_t rate = audio::game_rate(parts.config.audio_rate);
  // Audio effects take the display's enhancement settings before any audio opens; with no display
  // they are left as they were.
  display_enh::with_audio_fx([&](display_enh::AudioFx& fx) {
    if (parts.display) fx.configure(parts.display->display_enh());
  });

  audio::SharedAudio queue(rate);
  std::unique_ptr<audio::OutputStream> stream;
  uint32_t device_rate = 0;
  breadcrumb("audio: opening the default output device (game rate " + std::to_string(rate) + " Hz)");
  // Having no audio host, or a device that fails to open, leaves stream null, and the game runs
  // without sound.
  if (services.audio_host) {
    auto opened = audio::open_output_stream(*services.audio_host, queue);
    if (opened) {
      if (opened->rate != rate)
        out << "audio: device runs " << opened->rate << " Hz vs game " << rate
            << " Hz (resampled; speed and pitch unaffected)\n";
      queue.prime_silence();
      stream = std::move(opened->stream);
      device_rate = opened->rate;
    } else {
      breadcrumb("audio disabled: " + opened.error().text);
    }
  } else {
    breadcrumb("audio disabled: no audio output in this build");
  }

  std::unique_ptr<input::Gamepads> pads = start_gamepads(loop, parts.config.gamepads_enabled);

  netplay::Ports ports;
  const app::CoopKind kind = parts.args.coop.kind;
  // Netplay opens only for Host or Join, and any failure ends the run before the handler exists.
  if (kind == app::CoopKind::Host || kind == app::CoopKind::Join) {
    auto opened = open_netplay(parts, services, out);
    if (!opened) return qn_util::err(opened.error());
    ports = std::move(*opened);
  }

  // Step 7: the presence worker.
  std::optional<presence::Sender> presence;
  // Presence starts when the config enables it and --no-discord is absent. The services can supply
  // their own starter.
  if (parts.config.discord_presence && !parts.args.no_discord)
    presence = services.start_presence ? services.start_presence() : presence::start();

  // parts is moved from by this call, so everything needed from it is read above.
  std::unique_ptr<Handler> h = make_handler(std::move(parts), services);
  if (presence) h->presence = presence::Feed{std::move(*presence), std::nullopt};
  // Replaces the SharedAudio built in make_handler with the one the stream was opened on.
  h->audio = queue;
  h->stream = std::move(stream);
  // audio_ok is true only when an output stream opened.
  h->audio_ok = h->stream != nullptr;
  h->device_rate = device_rate;
  h->input.pads = std::move(pads);
  h->net = std::move(ports.lockstep);
  h->rollback = std::move(ports.rollback);
  h->audio.paused().store(false);

  breadcrumb("starting the event loop");
  // run drives the handler until the loop exits. Its own failure comes back with an "event loop: "
  // prefix.
  auto ran = loop.run(*h);
  if (!ran) return qn_util::err(qn_util::Error{"event loop: " + ran.error().text});
  // A window that could not be made is a failure, not a normal end.
  if (h->fatal) return qn_util::err(qn_util::Error{*h->fatal});
  breadcrumb("event loop ended; exiting normally");
  return qn_util::Status{};
}

// --- the handler's life cycle ---

void Handler::say(std::string_view line) {
  // Every line for the player is kept in the log as well.
  if (line.ends_with('\n')) line.remove_suffix(1);
  // One trailing newline was dropped above, so "x\n" logs as "x". The line goes to out, or to
  // std::cerr when out is unset.
  diag::notice(out ? *out : std::cerr, line);
}

uint64_t Handler::now_ms() const {
  // Counts milliseconds since net_clock, which is set when the handler is made.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock() - net_clock).count());
}

uint32_t Handler::game_rate() const { return audio::game_rate(config.audio_rate); }

void Handler::resumed(window::ActiveEventLoop& loop) {
  // A resume with a window already in place does nothing.
  if (win) return;
  const window::Size frame = display->output_size();
  const uint32_t scale = std::max<uint32_t>(display->effective_scale(), 1);
  std::optional<window_size::Extent> present;
  if (auto p = display->present_size()) present = window_size::Extent{p->w, p->h};
  // The picture is the output frame divided by the effective scale, with each side at least 1. For
  // example, a 768x720 output at scale 3 gives 256x240.
  const window_size::Extent picture{std::max<uint32_t>(frame.w / scale, 1), std::max<uint32_t>(frame.h / scale, 1)};
  std::optional<window_size::Extent> monitor;
  const auto monitor_size = loop.primary_monitor_size();
  if (monitor_size)
    monitor = window_size::Extent{static_cast<uint32_t>(monitor_size->w), static_cast<uint32_t>(monitor_size->h)};
  // The monitor size is cast to whole pixels. With no monitor, the size comes from the requested
  // scale or from 3.
  const window_size::LogicalSize size = window_size::initial_window_size(present, picture, monitor, window_scale);

  window::WindowAttributes attrs;
  attrs.size = {size.width, size.height};
  // The title tells a player with no ROM how to supply one.
  attrs.title = std::string(has_rom ? "qnrs" : "qnrs \u2014 no ROM: drop a .nes file or restart with --rom PATH");
  attrs.fullscreen = fullscreen_at_start;
  char monitor_text[64] = "unknown";
  if (monitor_size) std::snprintf(monitor_text, sizeof monitor_text, "%gx%g", monitor_size->w, monitor_size->h);
  char line[192];
  std::snprintf(line, sizeof line, "window: creating %gx%g logical (monitor %s, fullscreen %s)", size.width,
                size.height, monitor_text, fullscreen_at_start ? "true" : "false");
  breadcrumb(line);
  auto created = loop.create_window(attrs);
  // A failed window is stored in fatal and the loop exits; run_event_loop then turns fatal into an
  // error.
  if (!created) {
    breadcrumb("create window failed: " + created.error().text);
    fatal = "window: " + created.error().text;
    loop.exit();
    return;
  }
  std::shared_ptr<window::Window> w = std::move(*created);
  const window::Size inner = w->inner_size();
  // Each side of the physical size is at least 1 for the surface built below.
  const window::Size physical{std::max<uint32_t>(inner.w, 1), std::max<uint32_t>(inner.h, 1)};
  std::snprintf(line, sizeof line, "window: created, %ux%u physical, scale factor %g", physical.w, physical.h,
                w->scale_factor());
  breadcrumb(line);

  auto pixels = loop.create_pixels(frame, physical, w, config.gpu_backend);
  // A failed pixel surface ends the run the same way as a failed window.
  if (!pixels) {
    breadcrumb("create pixels surface: " + pixels.error().text);
    fatal = "create pixels surface: " + pixels.error().text;
    loop.exit();
    return;
  }
  breadcrumb("gpu: building the viewport pipeline");
  auto renderer = (*pixels)->create_viewport_renderer();
  // A missing viewport pipeline is not fatal; drawing falls back to the plain surface.
  if (renderer) viewport = std::move(*renderer);
  else breadcrumb("gpu: no viewport pipeline (" + renderer.error().text + "); drawing the plain surface");
  // The overlay is attached while pixels still holds the surface, before it moves into surface.
  overlay->attach(*w, **pixels);
  surface = std::move(*pixels);
  breadcrumb("gpu: ready");

  surface_size = physical;
  buffer_size = frame;
  win = std::move(w);
  last_tick = clock();
  reshow_pending = false;
  // This runs only after a suspend: polling resumes, stale audio is dropped, the pause state is
  // restored from paused, and the stream restarts.
  if (suspended_flag) {
    suspended_flag = false;
    loop.set_control_flow(window::ControlFlow::Poll);
    audio.clear();
    audio.paused().store(paused);
    set_stream_running(true);
  }
}

void Handler::suspended(window::ActiveEventLoop& loop) {
  // A suspend with no window does nothing.
  if (!win) return;
  viewport.reset();
  overlay->detach();
  surface.reset();
  win.reset();
  buffer_size = {0, 0};
  suspended_flag = true;
  // Keys are released, fast-forward is cleared and external pad masks are cleared, so nothing
  // stays held across the suspend.
  input.keys.release_all();
  fast_forward = false;
  input::external_pad::clear_masks();
  audio.paused().store(true);
  set_stream_running(false);
  // Battery RAM is saved only when last_fault is 0. A failed save is reported, but the suspend
  // goes on.
  if (last_fault == 0) {
    auto saved = save_battery_ram();
    if (!saved) say("suspend: SRAM save failed: " + saved.error().text + "\n");
  }
  // Switches the loop to Wait; resumed switches it back to Poll.
  loop.set_control_flow(window::ControlFlow::Wait);
}

bool Handler::is_fullscreen() const { return win && win->is_fullscreen(); }

void Handler::set_fullscreen(bool on) {
  if (win) win->set_fullscreen(on);
}

void Handler::save_overlay_config() {
  // The dirty flag is cleared before saving, so a failed save is reported once and not retried
  // until the config changes again.
  if (!config_dirty) return;
  config_dirty = false;
  auto saved = save_settings();
  if (!saved) say("options: could not save the config: " + saved.error().text + "\n");
}

qn_util::Result<app::KeptSettings::Saved, qn_util::Error> Handler::save_settings() {
  return settings_file.save(config, kept_files, out ? *out : std::cerr);
}

// The save file's name comes from the ROM's hash code, when it has one, and from whether this
// session hosts the save.
std::string sram_file_of(const app::Emu& emu, bool hosts_save) {
  std::optional<std::string_view> hash;
  if (emu.rom.hash_code) hash = *emu.rom.hash_code;
  return qn_rando::request::sram_file_name(hash, hosts_save);
}

// A session with own_game set counts as hosting its save.
std::string Handler::sram_file() const { return sram_file_of(emu, own_game.has_value()); }

// Drops never load while own_game is set, load after netplay while netplay is active, and load at
// once otherwise.
app::DropLoads Handler::drop_loads() const {
  if (own_game) return app::DropLoads::Never;
  return netplay_active() ? app::DropLoads::AfterNetplay : app::DropLoads::Now;
}

qn_util::Result<std::optional<std::filesystem::path>, qn_util::Error> Handler::save_battery_ram() {
  return app::save_battery_ram(emu, has_rom, data_dir, sram_file(), kept_files, out ? *out : std::cerr, drop_loads());
}

void Handler::save_battery_ram_at_end() {
  auto saved = save_battery_ram();
  if (!saved)
    diag::notice(out ? *out : std::cerr,
                 "battery RAM not saved: " + saved.error().text + "; this session's in-game saves are not on disk");
}

// A failure is reported only on the first of a run of failures. A later save that returns a path
// reports the recovery and clears the flag.
void Handler::write_back_battery_ram() {
  auto saved = save_battery_ram();
  std::ostream& to = out ? *out : std::cerr;
  if (!saved) {
    if (!battery_write_failing)
      diag::notice(to, "battery RAM not saved: " + saved.error().text +
                           ". The game goes on and tries again every 600 frames; until a write works, in-game saves "
                           "are not on disk.");
    battery_write_failing = true;
  } else if (battery_write_failing && *saved) {
    battery_write_failing = false;
    diag::notice(to, "battery RAM saved again to " + app::shown(**saved) + ".");
  }
}

// Settings are saved first, then battery RAM (through end_netplay when own_game is set), then any
// recorded HD pack.
void Handler::on_quit() {
  save_overlay_config();
  // A pending interpreter fault does not stop these writes. A guest's session ends with the
  // program as it ends otherwise: its battery RAM and the player's own game's both written.
  if (own_game) end_netplay(true);
  else save_battery_ram_at_end();
  // With no recording, the result is empty and no message is shown. A written pack reports its
  // notes and where it went.
  auto written = display->write_recorded_pack(emu.game->chr_rom);
  if (!written) {
    say(written.error().text + "\n");
  } else if (*written) {
    for (const std::string& note : (*written)->notes) say(note + "\n");
    const std::string dir = app::shown((*written)->dir);
    say("HD recording written to " + dir + " \u2014 edit the sheets, then run with --hd-pack " + dir + "\n");
  }
}

void Handler::quit(window::ActiveEventLoop& loop) {
  // Both netplay ports are closed with one timestamp before the final saves, and then the loop
  // exits.
  const uint64_t now = now_ms();
  if (net) net->close_and_flush(now);
  if (rollback) rollback->close_and_flush(now);
  on_quit();
  loop.exit();
}

}  // namespace qn_native::event_loop
