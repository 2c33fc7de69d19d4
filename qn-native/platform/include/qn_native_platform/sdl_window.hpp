#pragma once
// The window facility over SDL. Creating the loop starts only SDL's event subsystem, which
// needs no display; video starts with the first window. Each pass drains SDL's queue into
// window events, then calls `about_to_wait`, then turns a pending redraw request (the
// program's, or the window being exposed) into one redraw event. SDL_QUIT, which SIGINT,
// SIGTERM and SIGHUP become, is the window's close request, so an interrupted run still
// saves.
// Game-controller events go to the pad layer's own queue and wait there until a frame
// reads them.

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_native/window/window.hpp"
#include "qn_util/env.hpp"
#include "qn_util/result.hpp"

namespace qn_native::platform {

// What "no display" means here: SDL fell back to a driver that shows nothing. Where neither
// variable is set, the player is told to set one.
inline constexpr std::string_view NO_DISPLAY = "no display (set DISPLAY or WAYLAND_DISPLAY)";

// Why no window can open: `NO_DISPLAY` where neither DISPLAY nor WAYLAND_DISPLAY is set (or
// either is empty), else that the display each one names does not answer, its name shown
// masked and quoted as every message repeats what the user typed.
std::string no_display_text(const qn_util::EnvGetter& env = qn_util::process_env);

// Controller events between SDL's queue and the pad layer. Bounded: while no frame reads
// them, stick motion of one axis collapses into its newest value, and past the cap the
// oldest event gives way. A pad is opened the moment its "added" event arrives, since SDL
// reports a controller's buttons only once it is open; its event then carries the pad's
// instance id rather than a device index that may shift before the event is read.
class PadQueue {
 public:
  static constexpr size_t CAP = 4096;
  void push(SDL_Event event);
  std::optional<SDL_Event> pop();
  size_t size() const { return events_.size(); }
  // The controller opened for an "added" event, handed over once; null when none.
  SDL_GameController* take_opened(int32_t instance);
  // Closes what no reader took; before SDL's controller subsystem stops.
  void close_pending();

 private:
  std::deque<SDL_Event> events_;
  std::vector<std::pair<int32_t, SDL_GameController*>> opened_;
};

bool is_controller_event(uint32_t type);

class SdlWindow final : public window::Window {
 public:
  SdlWindow(SDL_Window* window, std::shared_ptr<bool> redraw);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  SDL_Window* sdl() const { return window_; }

  window::WindowId id() const override;
  window::Size inner_size() const override;
  double scale_factor() const override;
  void set_title(std::string_view title) override;
  void request_redraw() override { *redraw_ = true; }
  bool is_fullscreen() const override;
  void set_fullscreen(bool on) override;

 private:
  SDL_Window* window_;
  std::shared_ptr<bool> redraw_;
};

// The window events one SDL event stands for, in order; `modifiers` is the state last
// reported and is updated. Controller, joystick and unknown events give none.
std::vector<window::WindowEvent> translate_event(const SDL_Event& event, window::Modifiers& modifiers);

class SdlEventLoop final : public window::EventLoop, private window::ActiveEventLoop {
 public:
  // SDL_Init(SDL_INIT_EVENTS); fails with SDL's text.
  static qn_util::Result<std::unique_ptr<SdlEventLoop>, qn_util::Error> create();
  ~SdlEventLoop() override;

  qn_util::Result<qn_util::Status, qn_util::Error> run(window::AppHandler& handler) override;
  std::string gamepad_backend() const override;
  qn_util::Result<std::unique_ptr<input::Gamepads>, qn_util::Error> start_gamepads() override;

  // The loop as its callbacks see it; tests drive single passes through it.
  window::ActiveEventLoop& active() { return *this; }
  // One pass: every queued SDL event, then about_to_wait, then a pending redraw. `block`
  // waits for the first event (the Wait control flow).
  void pass(window::AppHandler& handler, bool block);
  bool exiting() const { return exit_; }

 private:
  SdlEventLoop() = default;
  std::optional<window::LogicalSize> primary_monitor_size() const override;
  qn_util::Result<std::shared_ptr<window::Window>, qn_util::Error> create_window(
      const window::WindowAttributes& attrs) override;
  qn_util::Result<std::unique_ptr<window::PixelSurface>, qn_util::Error> create_pixels(
      window::Size texture, window::Size surface, const std::shared_ptr<window::Window>& window,
      std::string_view gpu_backend) override;
  void set_control_flow(window::ControlFlow flow) override { flow_ = flow; }
  void exit() override { exit_ = true; }
  // SDL_WaitEventTimeout without taking the event: the next pass reads it.
  void wait_for_events(std::chrono::nanoseconds max) override;

  qn_util::Result<qn_util::Status, qn_util::Error> start_video();
  void dispatch(window::AppHandler& handler, const SDL_Event& event);

  bool video_ = false;
  bool exit_ = false;
  window::ControlFlow flow_ = window::ControlFlow::Poll;
  std::shared_ptr<bool> redraw_ = std::make_shared<bool>(false);
  std::shared_ptr<PadQueue> pads_ = std::make_shared<PadQueue>();
  window::Modifiers modifiers_;
  uint32_t window_id_ = 0;  // the window last created, for SDL_QUIT
};

// The process's event loop as the windowed program takes it (`windowed::MakeEventLoop`).
qn_util::Result<std::unique_ptr<window::EventLoop>, qn_util::Error> create_event_loop();

}  // namespace qn_native::platform
