/*
 * Drives the program's windows, input and redraw through SDL's event loop. SdlEventLoop::create
 * starts the event subsystem and routes SIGHUP the way SIGTERM goes. Video starts lazily on the
 * first window or monitor query and refuses drivers that show nothing unless one was named in
 * SDL_VIDEODRIVER. Each pass waits for or polls events, hands controller events to the PadQueue
 * and audio removals to the audio streams, and sends everything else through translate_event to
 * the AppHandler. It then calls about_to_wait and issues RedrawRequested when the shared redraw
 * flag is set. One window id is tracked, and it also receives events that name no window.
 */
#include "qn_native_platform/sdl_window.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/input/gamepads.hpp"
#include "qn_native_platform/gl_presenter.hpp"
#include "qn_native_platform/scancode.hpp"
#include "qn_native_platform/sdl_audio.hpp"
#include "qn_native_platform/sdl_pads.hpp"

namespace qn_native::platform {

using qn_util::Error;
using qn_util::Result;
using qn_util::Status;
namespace ev = window::ev;

namespace {

// Prepends the context to SDL's message; callers end the context with its own separator.
Error sdl_error(std::string_view context) {
  const char* text = SDL_GetError();
  return Error{std::string(context) + (text && *text ? text : "unknown SDL error")};
}

// KMOD_SHIFT, KMOD_CTRL, KMOD_ALT and KMOD_GUI each cover the left and right keys, so either side
// sets the bit.
window::Modifiers modifiers_of(uint16_t mod) {
  uint8_t bits = 0;
  if ((mod & KMOD_SHIFT) != 0) bits |= window::Modifiers::SHIFT;
  if ((mod & KMOD_CTRL) != 0) bits |= window::Modifiers::CONTROL;
  if ((mod & KMOD_ALT) != 0) bits |= window::Modifiers::ALT;
  if ((mod & KMOD_GUI) != 0) bits |= window::Modifiers::SUPER;
  return {bits};
}

// Closing the terminal that started the game hangs the process up. That ends the run as
// SIGTERM does, through the close request that writes battery RAM: the handler passes the
// signal on to SDL's own. The terminal is gone, so a line written to a pipe it fed may meet
// no reader; that must not end the process before the save.
void on_hangup(int) {
  // Uses only sigaction and raise, which are async-signal-safe, as a handler's body must be.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::raise(SIGTERM);
}

void end_on_hangup_as_on_termination() {
  struct sigaction current {};
  // A hang-up already ignored (a run under nohup) stays ignored.
  if (::sigaction(SIGHUP, nullptr, &current) != 0) return;
  // A handler already installed elsewhere, whether or not it uses SA_SIGINFO, is left in place;
  // only the default action is replaced.
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = on_hangup;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGHUP, &action, nullptr);
}

// Returns the drawable size in pixels, which with high DPI can be larger than the window size in
// points; negative values clamp to 0.
window::Size drawable_size(SDL_Window* w) {
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(w, &dw, &dh);
  return {static_cast<uint32_t>(std::max(dw, 0)), static_cast<uint32_t>(std::max(dh, 0))};
}

// Example: an 800-wide window with a 1600-wide drawable gives 2.0; a zero width on either side
// gives 1.0 instead of dividing by zero.
double scale_of(SDL_Window* w) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  const window::Size d = drawable_size(w);
  return ww > 0 && d.w > 0 ? static_cast<double>(d.w) / ww : 1.0;
}

// Stores a pointer to the SDL event, so the WindowEvent must not outlive the event it was made
// from.
window::WindowEvent made(auto kind, const SDL_Event& native) { return window::WindowEvent{kind, &native}; }

}  // namespace

// Lists each display variable that is set and non-empty, by name followed by its shown value. With
// neither set it returns NO_DISPLAY; with one set the text reads that it does not answer, and with
// both it reads that they do not.
std::string no_display_text(const qn_util::EnvGetter& env) {
  std::vector<std::string> named;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const auto value = env(variable); value && !value->empty())
      named.push_back(std::string(variable) + " " + app::shown(*value));
  if (named.empty()) return std::string(NO_DISPLAY);
  if (named.size() == 1) return "no display: " + named[0] + " does not answer";
  return "no display: " + named[0] + " and " + named[1] + " do not answer";
}

// Relies on SDL numbering every controller event in one block from axis motion to sensor update, a
// block that includes device added and removed.
bool is_controller_event(uint32_t type) {
  return type >= SDL_CONTROLLERAXISMOTION && type <= SDL_CONTROLLERSENSORUPDATE;
}

// An added event arrives with a device index; the controller is opened now and kept in opened_
// until SdlGamepads takes it. `which` is then replaced with the instance id, so it matches the ids
// in later button and axis events.
void PadQueue::push(SDL_Event event) {
  if (event.type == SDL_CONTROLLERDEVICEADDED) {
    const int32_t instance = SDL_JoystickGetDeviceInstanceID(event.cdevice.which);
    // A negative instance id means the device index is no longer valid, so the event is dropped
    // without being queued.
    if (instance < 0) return;
    if (SDL_GameController* c = SDL_GameControllerOpen(event.cdevice.which)) opened_.emplace_back(instance, c);
    event.cdevice.which = instance;
  }
  if (event.type == SDL_CONTROLLERAXISMOTION && !events_.empty()) {
    // A newer value of the same axis makes the waiting one moot (only the newest event,
    // so a button between two motions keeps its place).
    SDL_Event& last = events_.back();
    if (last.type == SDL_CONTROLLERAXISMOTION && last.caxis.which == event.caxis.which &&
        last.caxis.axis == event.caxis.axis) {
      last = event;
      return;
    }
  }
  // At CAP the oldest event goes, so a stalled consumer loses the earliest input, not the latest.
  if (events_.size() >= CAP) events_.pop_front();
  events_.push_back(event);
}

// Hands the controller to the caller and removes it from opened_, so close_pending will not close
// it as well.
SDL_GameController* PadQueue::take_opened(int32_t instance) {
  for (auto it = opened_.begin(); it != opened_.end(); ++it) {
    if (it->first == instance) {
      SDL_GameController* c = it->second;
      opened_.erase(it);
      return c;
    }
  }
  return nullptr;
}

void PadQueue::close_pending() {
  for (auto& [instance, c] : opened_) SDL_GameControllerClose(c);
  opened_.clear();
}

std::optional<SDL_Event> PadQueue::pop() {
  if (events_.empty()) return std::nullopt;
  SDL_Event e = events_.front();
  events_.pop_front();
  return e;
}

SdlWindow::SdlWindow(SDL_Window* window, std::shared_ptr<bool> redraw) : window_(window), redraw_(std::move(redraw)) {}

// The window owns its SDL_Window and destroys it along with itself.
SdlWindow::~SdlWindow() { SDL_DestroyWindow(window_); }

window::WindowId SdlWindow::id() const { return {SDL_GetWindowID(window_)}; }

window::Size SdlWindow::inner_size() const {
  // A minimized window reports 0 by 0 whatever its drawable holds.
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0) return {0, 0};
  return drawable_size(window_);
}

double SdlWindow::scale_factor() const { return scale_of(window_); }

void SdlWindow::set_title(std::string_view title) { SDL_SetWindowTitle(window_, std::string(title).c_str()); }

bool SdlWindow::is_fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void SdlWindow::set_fullscreen(bool on) {
  // Desktop fullscreen keeps the display mode as it is; a failure is only logged, and the window
  // stays as it was.
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    diag::breadcrumb(std::string("window: fullscreen ") + (on ? "on" : "off") + " failed: " + SDL_GetError());
  }
}

// Returns zero, one or two events for one SDL event; `modifiers` holds the last reported state and
// is updated here, so each change is reported once.
std::vector<window::WindowEvent> translate_event(const SDL_Event& e, window::Modifiers& modifiers) {
  std::vector<window::WindowEvent> out;
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      SDL_Window* w = SDL_GetWindowFromID(e.window.windowID);
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // The size is read again from the window as drawable pixels rather than taken from the
          // event's own fields.
          out.push_back(made(ev::Resized{w ? drawable_size(w) : window::Size{}}, e));
          break;
        case SDL_WINDOWEVENT_CLOSE: out.push_back(made(ev::CloseRequested{}, e)); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(made(ev::Focused{true}, e)); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back(made(ev::Focused{false}, e)); break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN: out.push_back(made(ev::Occluded{true}, e)); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN: out.push_back(made(ev::Occluded{false}, e)); break;
        case SDL_WINDOWEVENT_ENTER: out.push_back(made(ev::CursorEntered{}, e)); break;
        case SDL_WINDOWEVENT_LEAVE: out.push_back(made(ev::CursorLeft{}, e)); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          out.push_back(made(ev::ScaleFactorChanged{w ? scale_of(w) : 1.0}, e));
          break;
        default: break;
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The modifier state goes first, so a combination is seen whole even when the
      // modifier went down while the window had no focus.
      const window::Modifiers now = modifiers_of(e.key.keysym.mod);
      if (!(now == modifiers)) {
        modifiers = now;
        out.push_back(made(ev::ModifiersChanged{now}, e));
      }
      // A scancode without a mapping still produces the event, with an empty key code.
      out.push_back(made(ev::KeyboardInput{key_code_from_scancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN,
                                           e.key.repeat != 0},
                         e));
      break;
    }
    case SDL_DROPFILE:
      if (e.drop.file != nullptr) out.push_back(made(ev::DroppedFile{std::filesystem::path(e.drop.file)}, e));
      break;
    case SDL_TEXTINPUT: out.push_back(made(ev::TextInput{e.text.text}, e)); break;
    case SDL_MOUSEMOTION: {
      SDL_Window* w = SDL_GetWindowFromID(e.motion.windowID);
      const double s = w ? scale_of(w) : 1.0;
      // SDL reports motion in window points; multiplying by the scale gives drawable pixels,
      // matching Resized.
      out.push_back(made(ev::CursorMoved{e.motion.x * s, e.motion.y * s}, e));
      break;
    }
    case SDL_MOUSEWHEEL: out.push_back(made(ev::MouseWheel{e.wheel.preciseX, e.wheel.preciseY}, e)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // Left, right and middle become 0, 1 and 2; any other button keeps SDL's number, so X1 stays
      // 4.
      const uint8_t button = e.button.button == SDL_BUTTON_LEFT    ? 0
                             : e.button.button == SDL_BUTTON_RIGHT ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                    : static_cast<uint8_t>(e.button.button);
      out.push_back(made(ev::MouseInput{button, e.type == SDL_MOUSEBUTTONDOWN}, e));
      break;
    }
    default: break;
  }
  return out;
}

Result<std::unique_ptr<SdlEventLoop>, Error> SdlEventLoop::create() {
  // SDL_QUIT then comes only from SIGINT/SIGTERM (and SIGHUP): closing the window is its own event, and
  // a second close request right after it would run the quit path twice.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return qn_util::err(sdl_error("SDL events: "));
  // SDL has taken SIGINT and SIGTERM by now; SIGHUP follows SIGTERM to it.
  end_on_hangup_as_on_termination();
  return std::unique_ptr<SdlEventLoop>(new SdlEventLoop());
}

// Video is quit only if start_video succeeded, so each init is matched by one quit.
SdlEventLoop::~SdlEventLoop() {
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

Result<Status, Error> SdlEventLoop::start_video() {
  // Later windows and queries reuse the subsystem that is already running.
  if (video_) return Status{};
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const bool chosen = named != nullptr && *named != '\0';
#if defined(__linux__)
  // Only the drivers that show something: without a display SDL would otherwise go on to
  // start its offscreen driver (EGL and all, most of a second) just to be refused below.
  if (!chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland,kmsdrm");
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    // With no driver chosen, the failure is reported as a missing display instead of SDL's own
    // message.
    if (!chosen) return qn_util::err(Error{no_display_text()});
    return qn_util::err(sdl_error("SDL video: "));
  }
  // Without a display SDL settles for a driver that draws into nothing, and a window would
  // run unseen for ever; only a driver named on purpose (tests) may do that.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!chosen && driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return qn_util::err(Error{no_display_text()});
  }
  video_ = true;
  return Status{};
}

std::optional<window::LogicalSize> SdlEventLoop::primary_monitor_size() const {
  // The cast lets a const query start video. A failed start, an error reading the first display or
  // a non-positive size gives nullopt.
  if (!video_ && !const_cast<SdlEventLoop*>(this)->start_video()) return std::nullopt;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return std::nullopt;
  return window::LogicalSize{static_cast<double>(bounds.w), static_cast<double>(bounds.h)};
}

Result<std::shared_ptr<window::Window>, Error> SdlEventLoop::create_window(const window::WindowAttributes& attrs) {
  if (auto up = start_video(); !up) return qn_util::err(up.error());
  // GL attributes must be set before SDL_CreateWindow, as SDL applies them when the window is
  // created.
  set_gl_window_attributes();
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (attrs.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Rounds the logical size to the nearest whole number, with a minimum of 1: 639.6 gives 640 and
  // 0.2 gives 1.
  const int w = std::max(1, static_cast<int>(attrs.size.w + 0.5));
  const int h = std::max(1, static_cast<int>(attrs.size.h + 0.5));
  SDL_Window* sdl =
      SDL_CreateWindow(attrs.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (sdl == nullptr) return qn_util::err(sdl_error(""));
  auto window = std::make_shared<SdlWindow>(sdl, redraw_);
  // Only the latest window's id is kept; dispatch and pass address that one window.
  window_id_ = SDL_GetWindowID(sdl);
  return std::shared_ptr<window::Window>(std::move(window));
}

Result<std::unique_ptr<window::PixelSurface>, Error> SdlEventLoop::create_pixels(
    window::Size texture, window::Size surface, const std::shared_ptr<window::Window>& window,
    std::string_view gpu_backend) {
  return create_gl_pixels(texture, surface, window, gpu_backend);
}

std::string SdlEventLoop::gamepad_backend() const { return pad_backend_name(); }

Result<std::unique_ptr<input::Gamepads>, Error> SdlEventLoop::start_gamepads() {
  auto pads = SdlGamepads::start(pads_);
  if (!pads) return qn_util::err(pads.error());
  return std::unique_ptr<input::Gamepads>(std::move(*pads));
}

void SdlEventLoop::dispatch(window::AppHandler& handler, const SDL_Event& e) {
  // Controller events skip translation and wait in the pad queue until SdlGamepads pulls them.
  if (is_controller_event(e.type)) {
    pads_->push(e);
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      // While the window still exists, a quit signal becomes a close request so the handler's own
      // close path runs; otherwise the loop simply ends.
      if (window_id_ != 0 && SDL_GetWindowFromID(window_id_) != nullptr) {
        handler.window_event(*this, {window_id_}, made(ev::CloseRequested{}, e));
      } else {
        exit_ = true;
      }
      return;
    case SDL_APP_WILLENTERBACKGROUND: handler.suspended(*this); return;
    case SDL_APP_DIDENTERFOREGROUND: handler.resumed(*this); return;
    case SDL_AUDIODEVICEREMOVED:
      // Only output devices are passed on; capture device removals are ignored.
      if (e.adevice.iscapture == 0) audio_device_removed(e.adevice.which);
      return;
    case SDL_WINDOWEVENT:
      // An expose only sets the flag, and pass turns it into at most one RedrawRequested per pass;
      // the event itself is still translated below.
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) *redraw_ = true;
      break;
    default: break;
  }
  const uint32_t id = e.type == SDL_WINDOWEVENT ? e.window.windowID
                      : e.type == SDL_KEYDOWN || e.type == SDL_KEYUP ? e.key.windowID
                      : e.type == SDL_DROPFILE ? e.drop.windowID
                      : e.type == SDL_TEXTINPUT ? e.text.windowID
                      : e.type == SDL_MOUSEMOTION ? e.motion.windowID
                      : e.type == SDL_MOUSEWHEEL ? e.wheel.windowID
                      : e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ? e.button.windowID
                                                                                       : 0;
  // A dropped file without a window (dropped on the dock icon) goes to the window there is.
  const window::WindowId target{id != 0 ? id : window_id_};
  // Stops delivering the rest of a translated batch once a handler has ended the loop.
  for (const auto& we : translate_event(e, modifiers_)) {
    handler.window_event(*this, target, we);
    if (exit_) break;
  }
  // SDL allocated the dropped path, and it is freed once the handlers return, so any use of it
  // through the native event must end within the call.
  if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
}

void SdlEventLoop::pass(window::AppHandler& handler, bool block) {
  SDL_Event e;
  // Only the first event is waited for; the rest are polled, so one pass drains whatever is
  // queued.
  if (block && SDL_WaitEvent(&e) == 1) dispatch(handler, e);
  while (!exit_ && SDL_PollEvent(&e) == 1) dispatch(handler, e);
  if (exit_) return;
  handler.about_to_wait(*this);
  // The flag is read after about_to_wait, so a redraw flagged during that call is honoured in the
  // same pass.
  if (exit_ || !*redraw_) return;
  *redraw_ = false;
  if (window_id_ != 0 && SDL_GetWindowFromID(window_id_) != nullptr) {
    // A synthetic expose event gives the WindowEvent a native event to point at; it lives only for
    // this call.
    SDL_Event native{};
    native.type = SDL_WINDOWEVENT;
    native.window.event = SDL_WINDOWEVENT_EXPOSED;
    native.window.windowID = window_id_;
    handler.window_event(*this, {window_id_}, window::WindowEvent{ev::RedrawRequested{}, &native});
  }
}

void SdlEventLoop::wait_for_events(std::chrono::nanoseconds max) {
  // Rounds down to whole milliseconds, so a wait under 1 ms returns at once. With a null event,
  // SDL leaves the event in the queue for the next pass.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(max).count();
  if (ms > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}

// resumed is sent once before the first pass. A pass blocks only under ControlFlow::Wait with no
// redraw pending; otherwise it polls and returns at once.
Result<Status, Error> SdlEventLoop::run(window::AppHandler& handler) {
  exit_ = false;
  handler.resumed(*this);
  while (!exit_) pass(handler, flow_ == window::ControlFlow::Wait && !*redraw_);
  return Status{};
}

Result<std::unique_ptr<window::EventLoop>, Error> create_event_loop() {
  auto loop = SdlEventLoop::create();
  if (!loop) return qn_util::err(loop.error());
  return std::unique_ptr<window::EventLoop>(std::move(*loop));
}

}  // namespace qn_native::platform
