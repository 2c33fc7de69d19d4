// The handler's window events: the options menu sees each first, then resizes, the close
// request, dropped files, focus, the hotkeys and the redraw that presents the frame.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "qn_native/audio/audio_fx.hpp"
#include "qn_native/display/viewport.hpp"
#include "qn_native/input/movie_track.hpp"
#include "qn_native/saves/battery_ram.hpp"
#include "qn_native/saves/savestate_file.hpp"
#include "qn_native/session/rom_path.hpp"
#include "qn_native/window/gpu_guard.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_native/windowed/hotkeys.hpp"
#include "qn_native/windowed/title.hpp"
#include "qn_util/text.hpp"

namespace qn_native::event_loop {

namespace {

using window::KeyCode;

// Message for actions refused while netplay runs, newline included; refusal("pause") gives "pause
// is disabled during netplay (...)".
std::string refusal(std::string_view what) {
  return std::string(what) + " is disabled during netplay (both peers must step the same frames)\n";
}

// Formats a size as "WxH"; 640 and 480 give "640x480".
std::string size_text(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The error of a failure line, quoted.
std::string quoted_error(const qn_util::Error& e) { return qn_util::text::quoted(e.text); }

const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

// Rebuilds the whole title from current state on every call. Without a ROM the no-ROM title stands
// in for the head, but the audio suffix and every later tag still follow, in this fixed order.
std::string Handler::compose_title() {
  std::string t;
  if (has_rom) t = title::title_text(audio.underruns(), paused, fast_forward, slot, fps);
  else t = std::string(title::NO_ROM_TITLE);
  t += title::audio_suffix(audio_ok, device_rate, audio.errors().load(), audio.dropped().load());
  if (battery_write_failing) t += title::SAVE_FAILED_SUFFIX;
  if (netplay_active() && netplay_faults.faulting) t += title::FAULT_SUFFIX;
  if (emu.rom.hash_code) t += " [rando " + *emu.rom.hash_code + "]";
  if (features.coop) t += title::coop_suffix(emu.game->coop_status());
  if (net) t += net->title_suffix();
  if (rollback) t += rollback->title_suffix();
  return t;
}

// Snapshot of the settings the options menu edits; redraw compares an edited copy against this
// snapshot to find what changed.
overlay::OverlayOptions Handler::overlay_options() {
  overlay::OverlayOptions o;
  o.enhancements = features.enhancements;
  o.fast_forward_multiplier = config.fast_forward_multiplier;
  o.display_enh = display->display_enh();
  o.widescreen_tiles = display->wide_tiles();
  // Netplay takes precedence over movie playback: with both, the menu reports Online.
  o.read_only = netplay_active()  ? overlay::ReadOnlyReason::Online
                : movie.playing() ? overlay::ReadOnlyReason::Movie
                                  : overlay::ReadOnlyReason::Editable;
  o.fullscreen = is_fullscreen();
  o.integer_scaling = integer_scaling;
  o.pause_on_focus_loss = config.pause_on_focus_loss;
  o.rando_active = features.rando != nullptr;
  return o;
}

// Applies the menu's changes through overlay::apply; its reports go to out when set, otherwise to
// std::cerr.
overlay::ApplyResult Handler::apply_overlay(const overlay::OverlayOptions& before,
                                            const overlay::OverlayOptions& after) {
  overlay::ApplyTargets targets{config, emu, features, display->display(), integer_scaling, out ? *out : std::cerr};
  const overlay::ApplyResult r = overlay::apply(before, after, targets);
  // The volumes and the low-health beep live in the audio effects, not in the picture.
  if (!(after.display_enh == before.display_enh))
    display_enh::with_audio_fx([&](display_enh::AudioFx& fx) { fx.configure(after.display_enh.clamped()); });
  return r;
}

// The options overlay sees each event first and may consume it. menu_toggled gets false when the
// overlay opens and true when it closes, and such an event reaches none of the handlers below.
void Handler::window_event(window::ActiveEventLoop& loop, window::WindowId /*id*/, const window::WindowEvent& event) {
  namespace ev = window::ev;
  if (win) {
    switch (overlay->on_window_event(*win, event)) {
      case overlay::EventOutcome::NotConsumed: break;
      case overlay::EventOutcome::Consumed: return;
      case overlay::EventOutcome::Opened: menu_toggled(false); return;
      case overlay::EventOutcome::Closed: menu_toggled(true); return;
    }
  }
  const auto& kind = event.kind;
  if (auto* e = std::get_if<ev::Resized>(&kind)) {
    if (!surface) return;
    // A zero dimension becomes 1, so 0x0 requests a 1x1 surface; surface_size changes only when
    // the resize succeeds.
    const uint32_t w = std::max<uint32_t>(e->size.w, 1), h = std::max<uint32_t>(e->size.h, 1);
    auto r = surface->resize_surface(w, h);
    if (r) surface_size = {w, h};
    else
      say("the picture could not be resized to " + size_text(w, h) + " with the window: " + quoted_error(r.error()) +
          "\n");
  } else if (std::get_if<ev::CloseRequested>(&kind)) {
    quit(loop);
  } else if (auto* e = std::get_if<ev::DroppedFile>(&kind)) {
    on_dropped_file(e->path);
  } else if (auto* e = std::get_if<ev::Focused>(&kind)) {
    on_focus(e->focused);
  } else if (auto* e = std::get_if<ev::KeyboardInput>(&kind)) {
    if (e->code) on_key(loop, *e->code, e->pressed, e->repeat);
  } else if (auto* e = std::get_if<ev::ModifiersChanged>(&kind)) {
    modifiers = e->modifiers;
  } else if (std::get_if<ev::ScaleFactorChanged>(&kind)) {
    if (surface && win) resize_surface_to_window("when the display's scale changed");
  } else if (auto* e = std::get_if<ev::Occluded>(&kind)) {
    // While hidden, redraw only updates the title; showing the window again clears the flag and
    // resizes if needed.
    if (e->occluded) reshow_pending = true;
    else reshow();
  } else if (std::get_if<ev::RedrawRequested>(&kind)) {
    if (win) redraw();
  }
}

// Resizes the surface to the window's current inner size, clamped to at least 1x1. On failure the
// old surface_size stays, and the reason is reported together with the when text.
void Handler::resize_surface_to_window(std::string_view when) {
  const window::Size inner = win->inner_size();
  const uint32_t w = std::max<uint32_t>(inner.w, 1), h = std::max<uint32_t>(inner.h, 1);
  auto r = surface->resize_surface(w, h);
  if (r) surface_size = {w, h};
  else
    say("the picture could not be resized to " + size_text(w, h) + " " + std::string(when) + ": " +
        quoted_error(r.error()) + "\n");
}

void Handler::reshow() {
  // The pending flag is read and cleared in one step. The resize happens if the window was hidden,
  // or if its size no longer matches the surface.
  const bool pending = std::exchange(reshow_pending, false);
  if (surface && win) {
    const window::Size inner = win->inner_size();
    const window::Size size{std::max<uint32_t>(inner.w, 1), std::max<uint32_t>(inner.h, 1)};
    if (pending || size != surface_size) resize_surface_to_window("when the window was shown again");
  }
  // A redraw is requested even without a surface, so the title still refreshes.
  if (win) win->request_redraw();
}

// Gaining focus resumes only a pause that focus loss caused, so a pause the player chose survives
// switching windows.
void Handler::on_focus(bool focused) {
  if (focused) {
    if (paused_by_focus) paused = false;
    focus_seen = true;
    paused_by_focus = false;
    audio.paused().store(paused);
    reshow();
    return;
  }
  // There is no auto-pause before the window has ever had focus, during netplay, or when already
  // paused; paused_by_focus marks this pause as one to undo.
  if (config.pause_on_focus_loss && !netplay_active() && focus_seen && !paused) {
    paused = true;
    paused_by_focus = true;
  }
  audio.paused().store(paused);
  // Held pad keys and fast-forward are dropped on focus loss, since their key-up may not be
  // delivered to an unfocused window.
  input.keys.release_all();
  fast_forward = false;
}

void Handler::on_key(window::ActiveEventLoop& loop, KeyCode code, bool pressed, bool repeat) {
  using hotkeys::Action;
  const std::optional<Action> action = hotkeys::action_of(code, modifiers);
  // A fullscreen combination is that and nothing else: Alt+Enter presses no Start.
  if (pressed && action == Action::Fullscreen) {
    if (!repeat) toggle_fullscreen();
    return;
  }
  // Pad keys follow both presses and releases, repeats included, before any hotkey filtering.
  if (hotkeys::is_pad_key(code)) input.keys.set(window::key_code_name(code), pressed);
  if (!pressed) {
    // Fast-forward lasts only while its key is held; every other action reacts to presses.
    if (action == Action::FastForward) fast_forward = false;
    return;
  }
  // Auto-repeat and keys without an action stop here, so holding a hotkey fires it once.
  if (repeat || !action) return;
  switch (*action) {
    case Action::Fullscreen: break;
    // A key with no digit leaves the slot as it was.
    case Action::PickSlot: slot = hotkeys::digit_of(code).value_or(slot); break;
    // Cycles 0 to 9: slot 9 goes back to 0.
    case Action::NextSlot: slot = static_cast<uint8_t>((slot + 1) % 10); break;
    case Action::SaveState:
      if (netplay_active()) {
        say("save states are disabled during netplay (rewinding one peer desyncs both)\n");
      } else {
        auto saved = app::save_savestate_for(*emu.game, data_dir, slot, savestate_prefix());
        say(saved ? "saved " + app::shown(*saved) + "\n" : "save failed: " + saved.error().text + "\n");
      }
      break;
    case Action::LoadState:
      if (netplay_active()) {
        say("save states are disabled during netplay (rewinding one peer desyncs both)\n");
      } else {
        auto loaded = app::load_savestate_for(emu, data_dir, slot, savestate_prefix());
        say(loaded ? "loaded savestate" + std::to_string(slot) + "\n" : "load failed: " + loaded.error().text + "\n");
      }
      break;
    case Action::Pause:
      if (netplay_active()) {
        say(refusal("pause"));
      } else {
        // A manual toggle clears paused_by_focus, so regaining focus later will not undo it;
        // resuming also clears the audio queue.
        paused = !paused;
        paused_by_focus = false;
        audio.paused().store(paused);
        if (!paused) audio.clear();
      }
      break;
    case Action::StepFrame:
      if (paused && !netplay_active()) step_once = true;
      break;
    case Action::FastForward:
      if (netplay_active()) say(refusal("fast-forward"));
      else fast_forward = true;
      break;
    case Action::MuteMusic:
    case Action::MuteEffects: {
      const auto key = *action == Action::MuteMusic ? display_enh::MuteKey::Music : display_enh::MuteKey::Effects;
      // with_audio_fx lends the shared effects to the lambda. The lambda must not call
      // with_audio_fx again, because a nested borrow stops the program.
      const auto [label, muted] = display_enh::with_audio_fx([&](display_enh::AudioFx& fx) { return fx.toggle_mute(key); });
      say(std::string(label) + " " + (muted ? "muted" : "on") + "\n");
      break;
    }
    // The options window saw this key first and toggled itself; without one it does nothing.
    case Action::OptionsMenu: break;
    // An open options window took Escape to close itself; here it is the window's.
    case Action::Back:
      // Back first leaves fullscreen; only from a window does it quit.
      if (is_fullscreen()) set_fullscreen(false);
      else quit(loop);
      break;
  }
}

// Netplay refuses drops. A movie file replaces only the movie and restarts it at frame 0. Anything
// else is built as a ROM session, which replaces the running one only if building succeeds.
void Handler::on_dropped_file(const std::filesystem::path& path) {
  if (netplay_active()) {
    say(refusal("dropping a file"));
    return;
  }
  if (app::classify_dropped_file(path) == app::DroppedFile::Movie) {
    auto track = app::load_movie_track(path);
    if (!track) {
      say("movie drop: " + track.error().message() + "\n");
      return;
    }
    say("demo movie: " + std::to_string(track->size()) + " frames from " + app::shown(path) + "\n");
    movie.bytes = std::move(*track);
    movie.pos = 0;
    return;
  }
  auto built = builders.from_file(path, game_rate(), features, out ? *out : std::cerr);
  if (!built) {
    say("ROM drop rejected: " + built.error().text + "\n");
    return;
  }
  // The session that ends keeps its in-game saves, as at quit, by the rule of its kept files:
  // a battery file the player changed meanwhile is left as it is, and the new session loads
  // what is on disk now (the same ROM dropped again loads this session's saves back).
  save_battery_ram_at_end();
  emu = std::move(built->first);
  rom_body = std::move(built->second);
  // Battery RAM is loaded into the new emu only after it has replaced the old one, whose saves
  // were written just above.
  app::load_battery_ram(emu, data_dir, sram_file(), kept_files, out ? *out : std::cerr, drop_loads());
  emu.game->coop->clear_second_hero();
  // The movie, frame accumulator, pause state and audio queue belong to the old session and are
  // reset.
  movie.bytes.clear();
  movie.pos = 0;
  acc = 0.0;
  // A zero buffer_size never equals a real frame size, so the next redraw resizes the picture
  // buffer and rebinds the viewport.
  buffer_size = {0, 0};
  paused = false;
  paused_by_focus = false;
  has_rom = true;
  audio.paused().store(false);
  audio.clear();
  say("ROM accepted from drop: " + app::shown(path) + " (widescreen " + std::to_string(display->wide_tiles()) +
      " tiles/side, co-op " + on_off(features.coop) + ", render record " + on_off(features.record) + ")\n");
  // The settings file is rewritten only when remembering is enabled and remember_rom_path returns
  // true; only a Written result is announced.
  if (remember_rom && app::remember_rom_path(config, path)) {
    // Without --config this path is the default settings file, the one save() writes.
    auto saved = save_settings();
    if (!saved) say("could not remember the ROM location: " + saved.error().text + "\n");
    else if (*saved == app::KeptSettings::Saved::Written) say("remembered ROM location for next launch\n");
  }
}

// The title is set before the reshow check, so it stays current while the window is hidden;
// nothing else is drawn then.
void Handler::redraw() {
  const std::string title_now = compose_title();
  win->set_title(title_now);
  if (reshow_pending) return;

  if (overlay->is_open()) {
    // The menu edits a copy. Changes are applied only when it differs from the snapshot, through
    // the apply hook when one is set, otherwise through apply_overlay.
    const overlay::OverlayOptions before = overlay_options();
    overlay::OverlayOptions after = before;
    const bool closed = overlay->run(*win, after, title_now);
    if (!(after == before)) {
      const overlay::ApplyResult outcome = apply ? apply(before, after, *this) : apply_overlay(before, after);
      if (outcome.changed) config_dirty = true;
      if (outcome.fullscreen) set_fullscreen(*outcome.fullscreen);
    }
    if (closed) menu_toggled(true);
  }

  if (!surface) return;
  const window::Size frame = display->frame_size();
  // buffer_size is updated only after a successful resize, so a failure is retried on the next
  // redraw and no frame is drawn meanwhile.
  if (frame != buffer_size) {
    auto r = surface->resize_buffer(frame.w, frame.h);
    if (!r) {
      say("the game picture could not be set to " + size_text(frame.w, frame.h) + ": " + quoted_error(r.error()) + "\n");
      return;
    }
    if (viewport) viewport->rebind(*surface);
    buffer_size = frame;
  }
  auto picture = display->present(*emu.game);
  if (!picture) {
    say(picture.error().text + "\n");
    return;
  }
  std::span<uint8_t> target = surface->frame();
  // Copies as many bytes as both hold, so a 100-byte frame into a 120-byte target copies 100. A
  // mismatch is reported, but the frame is still rendered.
  const size_t n = std::min(target.size(), picture->size());
  std::copy_n(picture->begin(), n, target.begin());
  if (target.size() != picture->size())
    say("the window's picture holds " + std::to_string(target.size()) + " bytes but the game's frame has " +
        std::to_string(picture->size()) + "\n");

  qn_util::Result<qn_util::Status, qn_util::Error> rendered = qn_util::Status{};
  const Instant render_start = clock();
  if (!viewport) {
    rendered = surface->render();
  } else {
    // An effective scale of 0 counts as 1 for the crop. Scanlines are zero when effects are off
    // and otherwise clamped to 0..1, so 1.5 becomes 1.
    const uint32_t scale = std::max<uint32_t>(display->effective_scale(), 1);
    const app::Viewport vp =
        app::compute_viewport(surface_size.w, surface_size.h, buffer_size.w, buffer_size.h, integer_scaling,
                              app::viewport_crop_texels(display->wide_tiles(), scale));
    const auto& enh = display->display_enh();
    viewport->scanlines = enh.effects_enabled ? std::clamp(enh.scanlines, 0.0f, 1.0f) : 0.0f;
    rendered = surface->render_with(*viewport, vp, *overlay);
  }
  // last_render times only the render call, not the copy above.
  last_render = clock() - render_start;
  // The first frame's outcome, success or failure, is logged once and then confirmed to gpu_guard.
  if (!first_frame_shown) {
    first_frame_shown = true;
    diag::breadcrumb(std::string("gpu: first frame presented (") +
                     (rendered ? "ok" : "failed: " + quoted_error(rendered.error())) + ")");
    gpu_guard::confirm();
  }
  if (!rendered) {
    say("the picture could not be drawn: " + quoted_error(rendered.error()) + "\n");
    // After a failed draw, the surface is fitted to the window again before the next frame.
    resize_surface_to_window("with the window");
  }
}

}  // namespace qn_native::event_loop
