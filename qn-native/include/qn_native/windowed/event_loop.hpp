#pragma once
// The windowed program's one loop. `run_event_loop` opens what lives for the rest of the run
// (audio output, game pads, a netplay session, the options menu), builds the `Handler` and
// hands it to the window facility, which calls it back for the window's life (resumed,
// suspended), each window event and each finished batch of events (the pacing pass). The
// handler owns everything the running game needs and runs on the event-loop thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_core/enh/display.hpp"
#include "qn_native/audio/audio.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/display/recorded_pack.hpp"
#include "qn_native/input/input.hpp"
#include "qn_native/netplay/port.hpp"
#include "qn_native/options/overlay.hpp"
#include "qn_native/options/overlay_apply.hpp"
#include "qn_native/presence/presence.hpp"
#include "qn_native/saves/battery_ram.hpp"
#include "qn_native/saves/kept_settings.hpp"
#include "qn_native/session/emu.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/window/window.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {
struct Display;
}

namespace qn_native::event_loop {

// What the running window needs of the presented picture.
class Picture {
 public:
  virtual ~Picture() = default;
  // The composer's own output size ((256 + 16 × wide tiles) × scale by 240 × scale).
  virtual window::Size output_size() const = 0;
  // --present-size, when given: every picture is that size.
  virtual std::optional<window::Size> present_size() const = 0;
  // The size of what `present` answers.
  window::Size frame_size() const { return present_size().value_or(output_size()); }
  // Output pixels per console pixel.
  virtual uint32_t effective_scale() const = 0;
  virtual uint8_t wide_tiles() const = 0;
  // The game must keep its per-frame render record (margins, an HD pack or tile recording).
  virtual bool needs_record() const = 0;
  // The display behind the picture, for the options menu to change or replace; none for a
  // stand-in.
  virtual app::Display* display() { return nullptr; }
  // Start-up's lines about the picture: the HD pack, recording, "present: WxH (Nx scale)".
  virtual std::vector<std::string> summary_lines() const = 0;
  virtual const qn_core::enh::display::DisplayEnh& display_enh() const = 0;
  // RGBA of frame_size(), valid until the next call.
  virtual qn_util::Result<std::span<const uint8_t>, qn_util::Error> present(qn_core::game::Game& game) = 0;
  // At exit: the template pack of everything drawn, when recording.
  virtual qn_util::Result<std::optional<app::RecordedPack>, qn_util::Error> write_recorded_pack(
      qn_util::ByteView chr) = 0;
};

// The Display as the window presents it.
std::unique_ptr<Picture> picture_of(app::Display display);
// resolve_display over the command line and the settings, then Display::new; pack
// warnings go to `warnings`.
qn_util::Result<std::unique_ptr<Picture>, qn_util::Error> make_display(const app::NativeArgs& args,
                                                                      const config::NativeConfig& settings,
                                                                      std::ostream& warnings);

// What start-up hands over.
struct RunParts {
  config::NativeConfig config;
  std::filesystem::path data_dir;
  app::Emu emu;
  std::unique_ptr<Picture> display;
  app::NativeArgs args;
  std::vector<uint8_t> movie;
  std::optional<qn_util::Bytes> rom_body;
  app::EmuFeatures features;
  bool has_rom = false;
  bool coop = false;  // local co-op
  // The settings and battery-RAM files as start-up read them, and the settings file's path
  // and record on disk.
  app::KeptFiles kept_files;
  app::KeptSettings settings_file;
};

class Handler;

// "sram[-coop][-HASH].sav" of a game: the co-op name for a netplay guest's game of the host's save.
std::string sram_file_of(const app::Emu& emu, bool hosts_save);

// In place of the options menu's `apply` (overlay_apply.hpp), for tests: pushes the edited
// options into the running program; answers whether the settings changed and, when the
// menu asks for it, fullscreen on or off.
using ApplyOptions = std::function<overlay::ApplyResult(const overlay::OverlayOptions& before,
                                                        const overlay::OverlayOptions& after, Handler& handler)>;

// How the program builds a session: from the ROM file at start-up and from a dropped file
// (the builder's warnings go to `diag`), and from the kept ROM body when a netplay session
// starts. The program's own builders check the ROM; the tests build their synthetic
// cartridge without the check, or through a gate of their own (app::RomGate).
struct SessionBuilders {
  std::function<qn_util::Result<std::pair<app::Emu, qn_util::Bytes>, qn_util::Error>(
      const std::filesystem::path& path, uint32_t rate, const app::EmuFeatures& features, std::ostream& diag)>
      from_file;
  std::function<qn_util::Result<app::Emu, qn_util::Error>(qn_util::ByteView body, uint32_t rate,
                                                          const app::EmuFeatures& features)>
      from_body;
  // The session builders behind the expected dump's gate.
  static SessionBuilders checked();
  // The same builders behind `gate`.
  static SessionBuilders gated(app::RomGate gate);
};

// What the loop is given from outside the shell library: the platform's audio host, the
// options menu, the clock, where notices go.
struct LoopServices {
  audio::AudioHost* audio_host = nullptr;  // none: the game runs silent
  diag::Clock clock = diag::monotonic_now;
  std::function<std::unique_ptr<overlay::Overlay>()> make_overlay;  // empty: the menu's null form
  ApplyOptions apply;                                                // empty: overlay::apply
  netplay::Connect connect;
  SessionBuilders builders = SessionBuilders::checked();
  std::ostream* out = nullptr;  // the user's lines; standard error when null
  // Starts the presence worker when the settings and the command line allow it; empty:
  // presence::start.
  std::function<std::optional<presence::Sender>()> start_presence;
};

class Handler final : public window::AppHandler {
 public:
  using Instant = std::chrono::nanoseconds;

  // settings
  config::NativeConfig config;
  app::KeptSettings settings_file;  // where `config` is kept, and what the file held
  bool remember_rom = true;
  bool config_dirty = false;
  // files
  std::filesystem::path data_dir;
  app::KeptFiles kept_files;  // the settings and battery-RAM files this session read or wrote
  bool battery_write_failing = false;  // the last periodic write of battery RAM failed
  // session
  app::Emu emu;
  std::unique_ptr<Picture> display;
  app::EmuFeatures features;
  std::optional<qn_util::Bytes> rom_body;
  bool has_rom = false;
  bool coop = false;
  input::MoviePlayback movie;  // its p2_follow is --p2-follow
  uint64_t last_fault = 0;
  netplay::FaultRun netplay_faults;  // netplay tells a fault instead of pausing at it
  // A netplay guest plays the session on the host's save, so its own game waits here from the
  // session's start to its end, its battery RAM on disk; while it waits, the game in `emu` is
  // the host's, whose battery RAM goes to the guest's file of it (sram_file).
  std::optional<app::Emu> own_game;
  // window
  std::shared_ptr<window::Window> win;
  std::unique_ptr<window::PixelSurface> surface;
  std::unique_ptr<window::ViewportRenderer> viewport;
  window::Size surface_size{1, 1};
  window::Size buffer_size{0, 0};
  bool integer_scaling = false;
  bool fullscreen_at_start = false;
  std::optional<uint32_t> window_scale;
  bool reshow_pending = false;
  bool suspended_flag = false;
  bool first_frame_shown = false;
  // How long the last render (draw and swap) took: a swap that does not wait for the
  // display lets idle passes sleep instead of spinning.
  Instant last_render{0};
  // Why the loop was ended without a window ("window: {}", "create pixels surface: {}").
  std::optional<std::string> fatal;
  // options window
  std::unique_ptr<overlay::Overlay> overlay;
  ApplyOptions apply;  // empty: overlay::apply over the handler's own state
  bool chord_latch = false;
  // audio
  audio::SharedAudio audio{audio::RATE_44100};
  std::unique_ptr<audio::OutputStream> stream;
  bool audio_ok = false;
  uint32_t device_rate = 0;
  std::vector<int16_t> samples;  // one frame's, reused
  // input
  input::InputState input;
  window::Modifiers modifiers;
  // netplay
  std::unique_ptr<netplay::LockstepPort> net;
  std::unique_ptr<netplay::RollbackPort> rollback;
  // The session closed: the run plays on as one without netplay, the closed session polled
  // only so that its link is drained.
  bool netplay_over = false;
  Instant net_clock{0};
  // presence: the sender with the last record sent, and the frame counter / 60 last checked
  std::optional<presence::Feed> presence;
  uint64_t presence_tick = UINT64_MAX;
  // pacing
  double acc = 0.0;
  double audio_adjust_timer = 0.0;
  std::optional<Instant> last_tick;
  Instant fps_since{0};
  uint32_t fps_frames = 0;
  double fps = 60.0;
  // play state
  bool paused = false;
  bool paused_by_focus = false;
  bool focus_seen = false;
  bool fast_forward = false;
  bool step_once = false;
  uint8_t slot = 0;
  // services
  SessionBuilders builders = SessionBuilders::checked();
  diag::Clock clock = diag::monotonic_now;
  std::ostream* out = nullptr;

  // --- the facility's callbacks ---
  void resumed(window::ActiveEventLoop& loop) override;
  void suspended(window::ActiveEventLoop& loop) override;
  void window_event(window::ActiveEventLoop& loop, window::WindowId id, const window::WindowEvent& event) override;
  void about_to_wait(window::ActiveEventLoop& loop) override;

  // --- the life cycle ---
  bool is_fullscreen() const;
  void set_fullscreen(bool on);
  void toggle_fullscreen() { set_fullscreen(!is_fullscreen()); }
  // Settings (when the menu changed them), battery RAM (a netplay guest's own game and the
  // session's both, as a session's end writes them), the recorded pack.
  void on_quit();
  // The close button, Escape and a termination signal: netplay goodbye, on_quit, exit.
  void quit(window::ActiveEventLoop& loop);
  void save_overlay_config();
  // The settings into their file by the rule of app::KeptSettings::save.
  qn_util::Result<app::KeptSettings::Saved, qn_util::Error> save_settings();
  // "sram[-coop][-HASH].sav" of the game in `emu`: the co-op name while this side is the guest
  // of a running netplay session (its own game set aside), the player's own file otherwise.
  std::string sram_file() const;
  // What a dropped ROM would do for sram_file() now, for the notices about it.
  app::DropLoads drop_loads() const;
  // The session's battery RAM into sram_file(), by the rules of app::save_battery_ram.
  qn_util::Result<std::optional<std::filesystem::path>, qn_util::Error> save_battery_ram();
  // The session ends (quit, a dropped ROM): its battery RAM written, and the player told on
  // standard error and in the log when it was not.
  void save_battery_ram_at_end();
  // The periodic write-back while the game runs. Its first failure is told at once (standard
  // error, the log, and the title while it lasts), and so is the first write that works
  // again; a file the session may not write over is told by save_battery_ram.
  void write_back_battery_ram();
  // A netplay session is open: it decides the frames, and what would part the peers' games is
  // refused.
  bool netplay_active() const { return (net || rollback) && !netplay_over; }

  // --- pacing and stepping ---
  void step_emulator(uint32_t frames);
  void set_stream_running(bool running);
  // The menu's fields as they are now.
  overlay::OverlayOptions overlay_options();
  // overlay::apply over this handler's settings, session, features, display and scaling.
  overlay::ApplyResult apply_overlay(const overlay::OverlayOptions& before, const overlay::OverlayOptions& after);
  // The audio pause switch by the rule: paused, or the menu open outside netplay.
  void apply_pause_rule();
  // What the menu's toggle and the pad chord both do once the menu opened or closed.
  void menu_toggled(bool closed);
  uint32_t game_rate() const;

  // --- window events ---
  void on_key(window::ActiveEventLoop& loop, window::KeyCode code, bool pressed, bool repeat);
  void on_dropped_file(const std::filesystem::path& path);
  void on_focus(bool focused);
  void redraw();
  void reshow();
  // The surface to the window's current physical size; `when` says on what occasion, in the failure line.
  void resize_surface_to_window(std::string_view when);
  std::string compose_title();

  // A line for the user, on standard error (or the services' stream).
  void say(std::string_view line);
  uint64_t now_ms() const;

 private:
  void pace_lockstep(uint32_t steps);
  void pace_rollback(uint32_t steps, Instant now);
  void start_netplay_game(uint8_t delay, uint32_t coop_flags, const qn_util::Bytes& wram, bool rollback_kind);
  // The session closed (`quitting`: with the program): netplay's refusals end, and a guest's
  // own game comes back, the session's battery RAM and its own written one last time and the
  // player told where each is.
  void end_netplay(bool quitting = false);
  // After a write of a game's battery RAM under `file`: "its battery RAM in {the file written}";
  // when the write failed, where its last save on disk is and that the newer one is `newer`
  // ("in memory only", "lost"), with the failure.
  std::string ram_place(const qn_util::Result<std::optional<std::filesystem::path>, qn_util::Error>& saved,
                        const std::filesystem::path& file, std::string_view newer) const;
  void report_stage(netplay::SessionPort& port);
  // Before each poll that may start the session: the battery RAM the host's start carries.
  void offer_start_ram(netplay::SessionPort& port);
  void halt_for_netplay();
  void after_netplay_frames(uint32_t frames, uint64_t faults);
  // A fault in the frames a netplay pass stepped, told once per run of faulting frames on
  // standard error (or the services' stream) and in the log; the title shows the run.
  void tell_netplay_faults(uint32_t frames);
  void external_requests();
  void offer_presence();
  void pad_chord();
  std::optional<std::string_view> savestate_prefix() const;
};

// Builds the handler from the hand-over (the initial values of every field).
std::unique_ptr<Handler> make_handler(RunParts parts, LoopServices& services);

// Opens audio, pads, netplay and the menu, then runs the loop until the window closes.
qn_util::Result<qn_util::Status, qn_util::Error> run_event_loop(RunParts parts, window::EventLoop& loop,
                                                               LoopServices services = {});

}  // namespace qn_native::event_loop
