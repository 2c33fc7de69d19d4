#pragma once
// The window facility as the windowed program sees it: one event loop per process that calls
// an `AppHandler` back with the window's events, the windows it creates, the pixel surface
// that receives each composed frame, and the viewport pass that draws it into the window.
// Only declarations and plain records live here, with no platform header, so the program's
// event handling runs against fakes in tests; SDL and OpenGL stay in qn_native_platform.
//
// Every callback runs on the event-loop thread. Sizes called physical are in device pixels;
// logical sizes are physical divided by the window's scale factor.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "qn_util/result.hpp"

namespace qn_native::app {
struct Viewport;  // qn_native/display/viewport.hpp
}

namespace qn_native::input {
class Gamepads;  // qn_native/input/gamepads.hpp
}

namespace qn_native::overlay {
class Overlay;  // qn_native/options/overlay.hpp
}

namespace qn_native::window {

struct Size {
  uint32_t w = 0;
  uint32_t h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct LogicalSize {
  double w = 0;
  double h = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// Physical keys, named by where they sit on a US layout whatever the user's layout says;
// `key_code_name` gives the UI Events `code` text that bindings and the held-key set use.
enum class KeyCode : uint8_t {
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  Enter, Escape, Backspace, Tab, Space,
  Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Backquote, Comma, Period, Slash,
  CapsLock, Insert, Delete, Home, End, PageUp, PageDown,
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, MetaLeft, MetaRight,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter,
};
inline constexpr size_t KEY_CODE_COUNT = static_cast<size_t>(KeyCode::NumpadEnter) + 1;

// "KeyZ", "ArrowUp", "ShiftLeft", "NumpadEnter", ...
std::string_view key_code_name(KeyCode code);
std::optional<KeyCode> key_code_from_name(std::string_view name);

// Modifier keys held; Super is the command or logo key.
struct Modifiers {
  static constexpr uint8_t SHIFT = 1;
  static constexpr uint8_t CONTROL = 2;
  static constexpr uint8_t ALT = 4;
  static constexpr uint8_t SUPER = 8;
  uint8_t bits = 0;

  bool shift() const { return (bits & SHIFT) != 0; }
  bool control() const { return (bits & CONTROL) != 0; }
  bool alt() const { return (bits & ALT) != 0; }
  bool super() const { return (bits & SUPER) != 0; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct WindowId {
  uint32_t value = 0;
  friend bool operator==(const WindowId&, const WindowId&) = default;
};

// The events of one window. The last six only matter to the options menu, which takes the
// pointer and text input while it is open.
namespace ev {
struct Resized { Size size; };  // new physical inner size; 0 x 0 while minimised
struct CloseRequested {};       // the close button, or the process was interrupted
struct DroppedFile { std::filesystem::path path; };
struct Focused { bool focused = false; };
// `code` is none for a key with no UI Events name: such keys are ignored.
struct KeyboardInput { std::optional<KeyCode> code; bool pressed = false; bool repeat = false; };
struct ModifiersChanged { Modifiers modifiers; };
struct ScaleFactorChanged { double scale_factor = 1.0; };
struct Occluded { bool occluded = false; };
struct RedrawRequested {};
struct TextInput { std::string text; };
struct CursorMoved { double x = 0; double y = 0; };  // physical pixels from the top left
struct MouseWheel { float dx = 0; float dy = 0; };
struct MouseInput { uint8_t button = 0; bool pressed = false; };  // 0 left, 1 right, 2 middle
struct CursorEntered {};  // the pointer came over the window
struct CursorLeft {};     // and left it
}  // namespace ev

struct WindowEvent {
  std::variant<ev::Resized, ev::CloseRequested, ev::DroppedFile, ev::Focused, ev::KeyboardInput,
               ev::ModifiersChanged, ev::ScaleFactorChanged, ev::Occluded, ev::RedrawRequested, ev::TextInput,
               ev::CursorMoved, ev::MouseWheel, ev::MouseInput, ev::CursorEntered, ev::CursorLeft>
      kind;
  // The platform's own record of the event, valid during the callback only, for the GUI
  // back end that reads it directly; null for events made by tests.
  const void* native = nullptr;
};

struct WindowAttributes {
  LogicalSize size{1, 1};
  std::string title;
  bool fullscreen = false;  // borderless on the current monitor
};

class Window {
 public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  // Physical size of the drawable area; 0 x 0 while minimised.
  virtual Size inner_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual void set_title(std::string_view title) = 0;
  // One redraw event follows the current batch of events, however often this is asked.
  virtual void request_redraw() = 0;
  virtual bool is_fullscreen() const = 0;
  // Borderless fullscreen on the window's current monitor, or back to windowed; exclusive
  // video modes are never used.
  virtual void set_fullscreen(bool on) = 0;
};

class PixelSurface;

// The GPU pass that fits the surface's texture into the window by a viewport, with sharp
// bilinear filtering and optional scanlines. Lives as long as its surface.
class ViewportRenderer {
 public:
  virtual ~ViewportRenderer() = default;
  // After every resize of the surface's buffer: point the pass at the new texture.
  virtual void rebind(PixelSurface& surface) = 0;

  float scanlines = 0.0f;  // 0..1, set by the redraw before each render
};

// A window's presenter: an RGBA texture of `buffer_size` that the caller fills through
// `frame()`, shown on a surface of the window's physical size.
class PixelSurface {
 public:
  virtual ~PixelSurface() = default;
  virtual Size buffer_size() const = 0;
  virtual Size surface_size() const = 0;
  // buffer_size().w x buffer_size().h pixels of R, G, B, A, rows top to bottom.
  virtual std::span<uint8_t> frame() = 0;
  // Sizes of 0 are refused with an error.
  virtual qn_util::Result<qn_util::Status, qn_util::Error> resize_surface(uint32_t w, uint32_t h) = 0;
  virtual qn_util::Result<qn_util::Status, qn_util::Error> resize_buffer(uint32_t w, uint32_t h) = 0;
  // The viewport pass over this surface's texture ("gpu: building the viewport pipeline").
  virtual qn_util::Result<std::unique_ptr<ViewportRenderer>, qn_util::Error> create_viewport_renderer() = 0;
  // Without a viewport pass: the texture stretched over the whole surface, then shown.
  virtual qn_util::Result<qn_util::Status, qn_util::Error> render() = 0;
  // The viewport pass (black outside the viewport), then the overlay's paint on top, then
  // shown. `viewport` is in surface pixels and texels of the buffer.
  virtual qn_util::Result<qn_util::Status, qn_util::Error> render_with(ViewportRenderer& renderer,
                                                                       const app::Viewport& viewport,
                                                                       overlay::Overlay& overlay) = 0;
};

enum class ControlFlow : uint8_t {
  Poll,  // `about_to_wait` runs again as soon as it returns
  Wait,  // the loop sleeps until the next event
};

// The loop while it runs, given to every callback.
class ActiveEventLoop {
 public:
  virtual ~ActiveEventLoop() = default;
  // The primary monitor's size in logical units, when there is a monitor.
  virtual std::optional<LogicalSize> primary_monitor_size() const = 0;
  // Fails with "no display (set DISPLAY or WAYLAND_DISPLAY)" where there is nothing to show
  // a window on.
  virtual qn_util::Result<std::shared_ptr<Window>, qn_util::Error> create_window(const WindowAttributes& attrs) = 0;
  // The presenter for `window`, trying the graphics back ends that `gpu_backend` (the
  // settings' text) and the environment allow; all four sizes at least 1.
  virtual qn_util::Result<std::unique_ptr<PixelSurface>, qn_util::Error> create_pixels(
      Size texture, Size surface, const std::shared_ptr<Window>& window, std::string_view gpu_backend) = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  // The loop ends after the current callback.
  virtual void exit() = 0;
  // Sleeps until an event arrives or `max` has passed, whichever is first. The handler
  // asks for it on idle passes where the swap does not wait for the display, so that
  // polling does not spin a core; the events that arrive are handled on the next pass.
  virtual void wait_for_events(std::chrono::nanoseconds max) { (void)max; }
};

// The program's side of the loop. `resumed` may create the window, `suspended` must give
// it up, `window_event` is one event of a window, `about_to_wait` follows each batch.
class AppHandler {
 public:
  virtual ~AppHandler() = default;
  virtual void resumed(ActiveEventLoop& loop) = 0;
  virtual void suspended(ActiveEventLoop& loop) = 0;
  virtual void window_event(ActiveEventLoop& loop, WindowId id, const WindowEvent& event) = 0;
  virtual void about_to_wait(ActiveEventLoop& loop) = 0;
};

// Created once per process before anything else of the windowed run; needs no display.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs until `exit`; an error is the facility's own failure.
  virtual qn_util::Result<qn_util::Status, qn_util::Error> run(AppHandler& handler) = 0;
  // The game-controller facility's back end, for the start-up breadcrumb.
  virtual std::string gamepad_backend() const = 0;
  // Starts the game-controller facility; may throw on a fatal failure inside it, which the
  // caller catches.
  virtual qn_util::Result<std::unique_ptr<input::Gamepads>, qn_util::Error> start_gamepads() = 0;
};

}  // namespace qn_native::window
