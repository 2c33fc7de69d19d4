/*
 * Fake window, surface, loop, overlay, pad, audio, picture and clock implementations that count
 * calls and keep their last arguments in public fields, plus builders that make an emulator from
 * the synthetic demo body and two scripted netplay sessions. FakeLoop::create_window and
 * create_pixels pass ownership to the caller but keep a pointer to what they made, so a test
 * inspects the very window and surface the handler holds. The scripted sessions share
 * ScriptedPort: a host records the battery RAM it is offered, and the next poll turns a queued
 * Started event into one carrying that RAM. Frames are stepped only after set_started.
 */
#pragma once
// Stand-ins for everything the window handler talks to: the loop, the window, the pixel
// surface and its viewport pass, the options menu, game pads, the audio stream, the
// presented picture, the clock and both kinds of netplay session. Each records what was
// asked of it, so a test reads the handler's effects directly.

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qn_native/display/viewport.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_testkit/demo_program.hpp"
#include "session_kit.hpp"

namespace qn_native::testing {

namespace w = qn_native::window;

struct FakeWindow final : w::Window {
  // The default inner size is twice 256x240, so a fit at scale 2 fills it exactly.
  w::Size inner{512, 480};
  double scale = 1.0;
  std::string title;
  int redraw_requests = 0;
  bool fullscreen = false;
  int fullscreen_calls = 0;

  w::WindowId id() const override { return {1}; }
  w::Size inner_size() const override { return inner; }
  double scale_factor() const override { return scale; }
  void set_title(std::string_view t) override { title = t; }
  void request_redraw() override { ++redraw_requests; }
  bool is_fullscreen() const override { return fullscreen; }
  // Every call is counted, including one that repeats the current state, so a test sees redundant
  // toggles as well as the resulting state.
  void set_fullscreen(bool on) override {
    fullscreen = on;
    ++fullscreen_calls;
  }
};

struct FakeRenderer final : w::ViewportRenderer {
  int rebinds = 0;
  void rebind(w::PixelSurface&) override { ++rebinds; }
};

struct FakeSurface final : w::PixelSurface {
  // buffer is the texture the game draws into, and surface is the drawable size; pixels always
  // holds buffer.w x buffer.h RGBA bytes.
  w::Size buffer{256, 240};
  w::Size surface{512, 480};
  std::vector<uint8_t> pixels = std::vector<uint8_t>(256 * 240 * 4);
  std::vector<w::Size> surface_resizes;
  int renders = 0;
  std::optional<app::Viewport> last_viewport;
  float last_scanlines = -1;
  bool fail_render = false;

  w::Size buffer_size() const override { return buffer; }
  w::Size surface_size() const override { return surface; }
  std::span<uint8_t> frame() override { return pixels; }
  // A zero width or height is refused and leaves both surface and surface_resizes untouched, so
  // surface_resizes lists only sizes that took effect.
  qn_util::Result<qn_util::Status, qn_util::Error> resize_surface(uint32_t width, uint32_t height) override {
    if (width == 0 || height == 0) return qn_util::err(qn_util::Error{"zero size"});
    surface = {width, height};
    surface_resizes.push_back(surface);
    return qn_util::Status{};
  }
  qn_util::Result<qn_util::Status, qn_util::Error> resize_buffer(uint32_t width, uint32_t height) override {
    // Resizing the buffer never fails. It replaces the pixels with zeros of the new size, so
    // earlier frame contents are lost.
    buffer = {width, height};
    pixels.assign(size_t{width} * height * 4, 0);
    return qn_util::Status{};
  }
  qn_util::Result<std::unique_ptr<w::ViewportRenderer>, qn_util::Error> create_viewport_renderer() override {
    return std::unique_ptr<w::ViewportRenderer>(std::make_unique<FakeRenderer>());
  }
  qn_util::Result<qn_util::Status, qn_util::Error> render() override {
    ++renders;
    return qn_util::Status{};
  }
  // The viewport, the renderer's scanlines and the overlay paint are all recorded before
  // fail_render is checked. A failed frame still counts as a render and still paints the overlay.
  qn_util::Result<qn_util::Status, qn_util::Error> render_with(w::ViewportRenderer& r, const app::Viewport& vp,
                                                               overlay::Overlay& overlay) override {
    ++renders;
    last_viewport = vp;
    last_scanlines = r.scanlines;
    overlay.paint(surface.w, surface.h);
    if (fail_render) return qn_util::err(qn_util::Error{"lost"});
    return qn_util::Status{};
  }
};

struct FakeLoop final : w::ActiveEventLoop {
  // The monitor defaults to 1280x800; resetting it to nullopt models a loop that reports no
  // primary monitor.
  std::optional<w::LogicalSize> monitor = w::LogicalSize{1280, 800};
  bool fail_window = false;
  bool exited = false;
  std::optional<w::ControlFlow> flow;
  std::optional<w::WindowAttributes> attrs;
  std::shared_ptr<FakeWindow> window;
  // This points at the surface most recently made by create_pixels. The surface itself belongs to
  // the unique_ptr handed back, so the pointer is valid only while the handler keeps that surface.
  FakeSurface* surface = nullptr;

  std::optional<w::LogicalSize> primary_monitor_size() const override { return monitor; }
  qn_util::Result<std::shared_ptr<w::Window>, qn_util::Error> create_window(const w::WindowAttributes& a) override {
    // The attributes are kept before fail_window is checked, so a test can read what a failed
    // window was asked for.
    attrs = a;
    if (fail_window) return qn_util::err(qn_util::Error{"no display (set DISPLAY or WAYLAND_DISPLAY)"});
    window = std::make_shared<FakeWindow>();
    // The new window starts in whatever fullscreen state the attributes requested.
    window->fullscreen = a.fullscreen;
    return std::shared_ptr<w::Window>(window);
  }
  qn_util::Result<std::unique_ptr<w::PixelSurface>, qn_util::Error> create_pixels(w::Size texture, w::Size size,
                                                                                 const std::shared_ptr<w::Window>&,
                                                                                 std::string_view) override {
    auto s = std::make_unique<FakeSurface>();
    s->buffer = texture;
    s->pixels.assign(size_t{texture.w} * texture.h * 4, 0);
    s->surface = size;
    surface = s.get();
    return std::unique_ptr<w::PixelSurface>(std::move(s));
  }
  void set_control_flow(w::ControlFlow f) override { flow = f; }
  void exit() override { exited = true; }
  std::vector<std::chrono::nanoseconds> waits;
  // Each requested timeout is logged and the call returns at once, so nothing in a test ever
  // blocks.
  void wait_for_events(std::chrono::nanoseconds max) override { waits.push_back(max); }
};

// Answers each event from a script (NotForMenu when the script is empty); key input is
// swallowed while open, as the real menu does.
struct FakeOverlay final : overlay::Overlay {
  // open is the menu state; attached rises on attach and falls on detach, so it returns to zero
  // when they pair up.
  bool open = false;
  int attached = 0;
  int runs = 0;
  int paints = 0;
  std::deque<overlay::EventOutcome> answers;
  bool close_on_run = false;
  std::optional<uint32_t> edit_ff;  // what a menu frame sets fast_forward_multiplier to

  void attach(w::Window&, w::PixelSurface&) override { ++attached; }
  void detach() override { --attached; }
  bool is_open() const override { return open; }
  void set_open(bool o) override { open = o; }
  overlay::EventOutcome on_window_event(w::Window&, const w::WindowEvent& e) override {
    // A scripted answer also moves the open state: Opened opens the menu and Closed shuts it,
    // whatever the event was.
    if (!answers.empty()) {
      const overlay::EventOutcome a = answers.front();
      answers.pop_front();
      if (a == overlay::EventOutcome::Opened) open = true;
      if (a == overlay::EventOutcome::Closed) open = false;
      return a;
    }
    // Without a script, keyboard events are consumed only while the menu is open; every other
    // event is NotConsumed.
    if (open && std::holds_alternative<w::ev::KeyboardInput>(e.kind)) return overlay::EventOutcome::Consumed;
    return overlay::EventOutcome::NotConsumed;
  }
  // Each frame of the menu applies edit_ff if set. It returns true exactly when close_on_run
  // closed the menu on that frame.
  bool run(w::Window&, overlay::OverlayOptions& options, std::string_view) override {
    ++runs;
    if (edit_ff) options.fast_forward_multiplier = *edit_ff;
    if (close_on_run) open = false;
    return close_on_run;
  }
  void paint(uint32_t, uint32_t) override {
    // Paints are counted only while open, so the count shows how many frames drew the menu.
    if (open) ++paints;
  }
};

struct FakePads final : input::Gamepads {
  // There is one pad, id 7. connected accepts only the first listed id, and held ignores the pad
  // id.
  std::vector<input::PadInfo> list{{input::PadId{7}, "Pad", "Wired"}};
  std::map<input::PadButton, bool> buttons;
  std::deque<input::PadEvent> events;

  std::optional<input::PadEvent> next_event() override {
    if (events.empty()) return std::nullopt;
    auto e = events.front();
    events.pop_front();
    return e;
  }
  std::vector<input::PadInfo> pads() const override { return list; }
  bool connected(input::PadId id) const override { return id == list.front().id; }
  std::string name(input::PadId) const override { return "Pad"; }
  bool held(input::PadId, input::PadButton b) const override {
    auto it = buttons.find(b);
    // A button absent from the map counts as released.
    return it != buttons.end() && it->second;
  }
  // Both sticks always sit at centre, so only buttons give input.
  float left_stick_x(input::PadId) const override { return 0; }
  float left_stick_y(input::PadId) const override { return 0; }
};

struct FakeStream final : audio::OutputStream {
  int plays = 0;
  int pauses = 0;
  qn_util::Result<qn_util::Status, qn_util::Error> play() override {
    ++plays;
    return qn_util::Status{};
  }
  qn_util::Result<qn_util::Status, qn_util::Error> pause() override {
    ++pauses;
    return qn_util::Status{};
  }
  // The rate is fixed at 48000, unlike the 44100 that demo_emu builds with, so a test can tell
  // which rate the handler used.
  uint32_t rate() const override { return 48000; }
};

// A picture of the game's indexed frame, one grey byte per console pixel.
struct FakePicture final : event_loop::Picture {
  w::Size output{256, 240};
  std::optional<w::Size> present_at;
  qn_core::enh::display::DisplayEnh enh;
  uint8_t tiles = 0;
  int presents = 0;
  std::vector<uint8_t> rgba;
  std::optional<app::RecordedPack> recorded;  // what write_recorded_pack answers

  w::Size output_size() const override { return output; }
  std::optional<w::Size> present_size() const override { return present_at; }
  uint32_t effective_scale() const override { return 1; }
  uint8_t wide_tiles() const override { return tiles; }
  bool needs_record() const override { return false; }
  std::vector<std::string> summary_lines() const override { return {"present: 256x240 (1x scale)"}; }
  const qn_core::enh::display::DisplayEnh& display_enh() const override { return enh; }
  // Every byte of the game's frame buffer goes into the red channel of the matching pixel, with
  // the other channels left at 255. The copy stops at whichever of the frame buffer or the
  // frame_size() picture ends first.
  qn_util::Result<std::span<const uint8_t>, qn_util::Error> present(qn_core::game::Game& game) override {
    ++presents;
    const w::Size s = frame_size();
    rgba.assign(size_t{s.w} * s.h * 4, 255);
    for (size_t i = 0; i < game.frame_buffer.size() && i * 4 < rgba.size(); ++i)
      rgba[i * 4] = game.frame_buffer[i];
    return std::span<const uint8_t>(rgba);
  }
  // The answer ignores the pack bytes and returns whatever the test stored in recorded.
  qn_util::Result<std::optional<app::RecordedPack>, qn_util::Error> write_recorded_pack(qn_util::ByteView) override {
    return recorded;
  }
};

// A clock the test moves by hand.
struct FakeClock {
  // The time sits behind a shared pointer, so every function made by fn sees later advances. It
  // starts at 100 seconds rather than zero.
  std::shared_ptr<std::chrono::nanoseconds> now = std::make_shared<std::chrono::nanoseconds>(std::chrono::seconds(100));
  diag::Clock fn() const {
    return [n = now] { return *n; };
  }
  // advance is const because it changes only the shared value. For example, advance(0.5) adds
  // 500,000,000 ns.
  void advance(double seconds) const {
    *now += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  }
};

inline qn_util::Bytes demo_body(const qn_testkit::demo::Options& options = {}) {
  // The shell builds from the full-size body only: 8 PRG and 16 CHR banks.
  const qn_util::Bytes ines = qn_testkit::demo::cart(options).prg_banks(8).chr_banks(16).ines();
  // Skipping the 16-byte iNES header leaves PRG then CHR, the body form the emulator builders
  // take.
  return qn_util::Bytes(ines.begin() + 16, ines.end());
}

inline app::Emu demo_emu(const app::EmuFeatures& features = {}, const qn_util::Bytes& body = demo_body()) {
  // Messages printed while building go to this stream and are dropped; only a failure's error text
  // reaches the test output.
  std::ostringstream quiet;
  auto emu = app::emu_from_trusted_body_with(body, std::nullopt, std::nullopt, 44100, features, quiet);
  EXPECT_TRUE(emu) << (emu ? "" : emu.error().text);
  return std::move(*emu);
}

// The running window's builders over the synthetic cartridge: a "ROM file" is any file whose
// content is the demo body.
inline event_loop::SessionBuilders trusted_builders() {
  // Both builders go through emu_from_trusted_body_with, so the synthetic body is taken as is.
  event_loop::SessionBuilders b;
  b.from_body = [](qn_util::ByteView body, uint32_t rate, const app::EmuFeatures& f)
      -> qn_util::Result<app::Emu, qn_util::Error> {
    std::ostringstream quiet;
    return app::emu_from_trusted_body_with(body, std::nullopt, std::nullopt, rate, f, quiet);
  };
  b.from_file = [](const std::filesystem::path& path, uint32_t rate, const app::EmuFeatures& f, std::ostream&)
      -> qn_util::Result<std::pair<app::Emu, qn_util::Bytes>, qn_util::Error> {
    // The whole file is read as the body, with no header stripped. The ostream the caller passes
    // is ignored.
    std::ifstream in(path, std::ios::binary);
    qn_util::Bytes body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ostringstream quiet;
    auto emu = app::emu_from_trusted_body_with(body, std::nullopt, std::nullopt, rate, f, quiet);
    if (!emu) return qn_util::err(emu.error());
    // The body is returned beside the emulator so the caller keeps the exact bytes it loaded.
    return std::pair<app::Emu, qn_util::Bytes>(std::move(*emu), std::move(body));
  };
  return b;
}

// The tests' own ROM gate: it accepts the images `accepts` passes, so that a synthetic image
// takes the program's whole road from the ROM file to the running game.
struct RomGatePeer {
  static app::RomGate accepting(std::function<bool(qn_util::ByteView body)> accepts) {
    // Whatever accepts returns for a body decides acceptance, so a test can admit or refuse any
    // image.
    return app::RomGate(std::move(accepts));
  }
};

}  // namespace qn_native::testing

namespace qn_native::testing {

// The parts both scripted sessions share.
template <class Base>
struct ScriptedPort : Base {
  uint8_t stage_now = 0;
  bool is_guest = false;
  uint8_t requested = 2;
  // Both delays start at 2. adopt_delay overwrites delay, and requested is what the session
  // reports asking for.
  uint8_t delay = 2;
  bool started_flag = false;
  bool stalled = false;
  std::optional<uint8_t> announced;
  int closes = 0;
  bool is_running = false;
  bool faulting = false;  // every frame it steps records an interpreter fault
  // A host's: the battery RAM the handler offered last, and the Started event its next poll
  // makes, as the real session makes it when the guest's Hello arrives (from what was offered).
  std::optional<qn_util::Bytes> offered;
  std::optional<qn_net::session::event::Started> start_at_next_poll;

  std::optional<qn_net::session::event::Started> hello_arrives() {
    // This is one-shot: std::exchange empties the queued start, so only the first poll after a
    // test queues one yields Started. Its wram is the offered RAM, or empty when nothing was
    // offered.
    auto start = std::exchange(start_at_next_poll, std::nullopt);
    if (start) start->wram = offered.value_or(qn_util::Bytes{});
    return start;
  }

  // One frame of the game as the session releases it.
  void play(qn_core::game::Game& game, uint8_t pad, const netplay::DrainAudio& drain) const {
    // The frame is stepped and its audio drained before any fault is recorded, so a faulting frame
    // still advances the game.
    game.step2(pad, 0);
    drain(game);
    if (faulting) {
      ++game.faults;
      game.last_fault = qn_core::cpu::ExecError::illegal_opcode(0x02, 0x8123);
    }
  }

  uint8_t stage() override { return stage_now; }
  bool guest() const override { return is_guest; }
  uint8_t requested_delay() const override { return requested; }
  void adopt_delay(uint8_t d) override { delay = d; }
  void offer_battery_ram(qn_net::wire::WramView ram) override {
    // Only a host records the offer, as a copy of the bytes; a guest's offer leaves offered
    // unchanged.
    if (!is_guest) offered.emplace(ram.begin(), ram.end());
  }
  bool started() const override { return started_flag; }
  void set_started() override { started_flag = true; }
  void set_stalled(bool s) override { stalled = s; }
  std::optional<uint8_t> announced_stage() const override { return announced; }
  void set_announced_stage(uint8_t s) override { announced = s; }
  // Only the count is kept, not the frame number.
  void close_and_flush(uint64_t) override { ++closes; }
  std::string title_suffix() override { return " [NET test]"; }
};

// Releases up to `release` frames a pass once started and running, as confirmed inputs.
struct ScriptedLockstep final : ScriptedPort<netplay::LockstepPort> {
  std::vector<qn_net::session::SessionEvent> events;
  uint32_t release = 0;
  int updates = 0;

  void update(uint64_t) override {
    // updates counts every call. The one that receives Started also marks the session running and
    // queues the event for take_events.
    ++updates;
    if (auto start = hello_arrives()) {
      is_running = true;
      events.emplace_back(std::move(*start));
    }
  }
  bool running() const override { return is_running; }
  std::vector<qn_net::session::SessionEvent> take_events() override { return std::exchange(events, {}); }
  uint32_t step(uint32_t max_frames, uint8_t pad, qn_core::game::Game& game, const netplay::DrainAudio& drain) override {
    // Nothing is released until the handler has called set_started and an update has made the
    // session running. After that, at most release frames go: max_frames 4 with release 2 steps 2.
    if (!started_flag || !is_running) return 0;
    const uint32_t n = std::min(max_frames, release);
    for (uint32_t i = 0; i < n; ++i) play(game, pad, drain);
    return n;
  }
};

struct ScriptedRollback final : ScriptedPort<netplay::RollbackPort> {
  std::vector<qn_net::rollback::RollbackEvent> events;
  std::optional<std::string> error;
  uint32_t wait = 0;
  int idles = 0;
  int ticks = 0;
  bool fails = false;

  // Before set_started, a tick only polls for the start and steps nothing; after it, each tick
  // steps exactly one frame, whatever wait holds.
  uint32_t tick(qn_core::game::Game& game, uint8_t pad, uint64_t, const netplay::DrainAudio& drain) override {
    ++ticks;
    if (!started_flag) {
      poll_for_start();
      return 0;
    }
    play(game, pad, drain);
    return 1;
  }
  void idle(uint64_t) override {
    ++idles;
    // An idle pass polls as a tick does before the start, so Started can arrive even while no
    // ticks are given.
    poll_for_start();
  }
  // A tick before the start only polls the session, as the glue's does.
  void poll_for_start() {
    if (auto start = hello_arrives()) events.emplace_back(std::move(*start));
  }
  // The stored error is handed out once and then cleared.
  std::optional<std::string> take_error() override { return std::exchange(error, std::nullopt); }
  std::vector<qn_net::rollback::RollbackEvent> take_events() override { return std::exchange(events, {}); }
  bool running() const override { return is_running; }
  void set_wait(uint32_t frames) override { wait = frames; }
  bool confirmed() const override { return true; }
  // This only raises fails; nothing else in this fake reads it.
  void fail_start() override { fails = true; }
};

}  // namespace qn_native::testing
