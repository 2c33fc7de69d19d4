// The SDL event loop's passes: what a handler is told, in which order.
#include <SDL.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "qn_native/input/gamepads.hpp"
#include "window_kit.hpp"

namespace qn_native::platform {
namespace {

namespace ev = window::ev;

// Reduces a window event to the text the tests compare. A key gives its name, or "?" when it
// carries no code, then " down" or " up" and an optional " repeat". Modifiers give their raw bits
// as a number. Any kind not listed becomes "other", which Recorder::told() filters out.
std::string describe(const window::WindowEvent& e) {
  std::ostringstream out;
  if (auto* k = std::get_if<ev::KeyboardInput>(&e.kind)) {
    out << "key " << (k->code ? window::key_code_name(*k->code) : "?") << (k->pressed ? " down" : " up")
        << (k->repeat ? " repeat" : "");
  } else if (auto* m = std::get_if<ev::ModifiersChanged>(&e.kind)) {
    out << "modifiers " << int(m->modifiers.bits);
  } else if (auto* r = std::get_if<ev::Resized>(&e.kind)) {
    out << "resized " << r->size.w << "x" << r->size.h;
  } else if (auto* d = std::get_if<ev::DroppedFile>(&e.kind)) {
    out << "dropped " << d->path.string();
  } else if (std::holds_alternative<ev::CloseRequested>(e.kind)) {
    out << "close";
  } else if (std::holds_alternative<ev::RedrawRequested>(e.kind)) {
    out << "redraw";
  } else {
    out << "other";
  }
  return out.str();
}

// Logs each handler call as one string, in the order the loop makes them. With exit_on_close set,
// the first "close" ends the loop, which is how the run() tests finish.
struct Recorder final : window::AppHandler {
  std::vector<std::string> log;
  bool exit_on_close = false;
  void resumed(window::ActiveEventLoop&) override { log.push_back("resumed"); }
  void suspended(window::ActiveEventLoop&) override { log.push_back("suspended"); }
  void window_event(window::ActiveEventLoop& loop, window::WindowId, const window::WindowEvent& e) override {
    log.push_back(describe(e));
    // log.back() is the text just pushed, so only the current event can trigger exit().
    if (exit_on_close && log.back() == "close") loop.exit();
  }
  void about_to_wait(window::ActiveEventLoop&) override { log.push_back("wait"); }
  // The entries that are not "other" or "wait", in order.
  std::vector<std::string> told() const {
    std::vector<std::string> out;
    for (const auto& l : log) {
      // "wait" comes from about_to_wait and "other" from events the tests do not name. Dropping
      // both lets an expected list hold only what a test injected.
      if (l != "other" && l != "wait") out.push_back(l);
    }
    return out;
  }
};

// One loop with one 320x240 window. id is that window's SDL id; key() stamps it into injected
// events so the loop routes them to this window.
struct LoopRig {
  std::unique_ptr<SdlEventLoop> loop;
  std::shared_ptr<window::Window> window;
  uint32_t id = 0;
  void open() {
    auto created = SdlEventLoop::create();
    ASSERT_TRUE(created) << created.error().text;
    loop = std::move(*created);
    auto w = loop->active().create_window({{320, 240}, "events", false});
    ASSERT_TRUE(w) << w.error().text;
    window = *w;
    id = window->id().value;
    Recorder settle;
    // A throwaway recorder absorbs the window's start-up events, so each test's own Recorder sees
    // only what the test pushes.
    for (int i = 0; i < 5; ++i) loop->pass(settle, false);  // shown, exposed, focus
  }
  // Queues a synthetic key event that the loop sees on its next pass. state follows type:
  // SDL_KEYDOWN is pressed, and any other type is released.
  void key(uint32_t type, SDL_Scancode code, uint16_t mod, bool repeat = false) const {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = id;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
};

// All four keys are queued before a single pass. The expected list shows that a modifiers change
// is reported before the first key carrying the new state, and that the release with KMOD_NONE
// brings "modifiers 0" before "key Enter up". F13 carries no key code here, so it reads "key ?
// down".
TEST(SdlEventLoop, KeysCarryCodesAndModifiersComeFirst) {
  LoopRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  rig.key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT);
  rig.key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, true);
  rig.key(SDL_KEYDOWN, SDL_SCANCODE_F13, KMOD_LALT);
  rig.key(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_NONE);
  Recorder rec;
  rig.loop->pass(rec, false);
  EXPECT_EQ(rec.told(), (std::vector<std::string>{"modifiers 4", "key Enter down", "key Enter down repeat",
                                                  "key ? down", "modifiers 0", "key Enter up"}));
  ASSERT_FALSE(rec.log.empty());
  // about_to_wait comes last, after every queued event of the pass has been handled.
  EXPECT_EQ(rec.log.back(), "wait");
}

// Two requests before one pass yield a single "redraw", and it is delivered after "wait". The next
// pass reports nothing, so a request is used up once delivered.
TEST(SdlEventLoop, OneRedrawAfterAboutToWait) {
  LoopRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  rig.window->request_redraw();
  rig.window->request_redraw();
  Recorder rec;
  rig.loop->pass(rec, false);
  ASSERT_GE(rec.log.size(), 2u);
  // The entry just before the last must be "wait", so the redraw follows about_to_wait directly.
  EXPECT_EQ(rec.log[rec.log.size() - 2], "wait");
  EXPECT_EQ(rec.log.back(), "redraw");
  EXPECT_EQ(rec.told(), std::vector<std::string>{"redraw"});
  Recorder quiet;
  rig.loop->pass(quiet, false);
  EXPECT_TRUE(quiet.told().empty());
}

TEST(SdlEventLoop, DropsResizesAndQuit) {
  LoopRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  // The space in the path checks that it reaches the handler whole.
  drop.drop.file = SDL_strdup("/tmp/some game.nes");
  drop.drop.windowID = rig.id;
  SDL_PushEvent(&drop);
  Recorder rec;
  rig.loop->pass(rec, false);
  EXPECT_EQ(rec.told(), std::vector<std::string>{"dropped /tmp/some game.nes"});

  // Resizes the SDL window directly. The loop learns of it only through the X server's reply,
  // hence the polling loop below.
  SDL_SetWindowSize(static_cast<SdlWindow&>(*rig.window).sdl(), 400, 300);
  Recorder resize;
  // The server answers in its own time; the bound only stops a test that would hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (resize.told().empty() && std::chrono::steady_clock::now() < give_up) {
    rig.loop->pass(resize, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(resize.told().empty());
  EXPECT_EQ(resize.told().front(), "resized 400x300");
  // After the Resized event, inner_size reports the new size.
  EXPECT_EQ(rig.window->inner_size(), (window::Size{400, 300}));

  // An interrupted run (SIGINT, SIGTERM) reaches the window as its close request.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  Recorder closer;
  closer.exit_on_close = true;
  // run() reports "resumed" first. The queued SDL_QUIT then arrives as this window's close
  // request, and exit_on_close stops the loop.
  ASSERT_TRUE(rig.loop->run(closer));
  EXPECT_EQ(closer.told(), (std::vector<std::string>{"resumed", "close"}));
}

// Closing the terminal hangs the program up: that too is the close request that saves.
TEST(SdlEventLoop, AHangUpIsACloseRequestAsTerminationIs) {
  // The loop takes over a hang-up and a termination only where they are left at their
  // defaults, and a blocked one never arrives. A suite run under nohup, or by a parent that
  // blocks or ignores them, hands them on so: they start from the defaults here, unblocked.
  for (int sig : {SIGHUP, SIGTERM}) ASSERT_NE(::signal(sig, SIG_DFL), SIG_ERR);
  // The unblock uses pthread_sigmask and covers this thread. raise() delivers to the calling
  // thread, so that is enough here.
  sigset_t hangup_and_term;
  sigemptyset(&hangup_and_term);
  sigaddset(&hangup_and_term, SIGHUP);
  sigaddset(&hangup_and_term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &hangup_and_term, nullptr), 0);
  LoopRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  // The signal is raised before run(), so its close request is already waiting when the loop
  // starts. The expected log matches the SDL_QUIT case.
  ASSERT_EQ(::raise(SIGHUP), 0);
  Recorder closer;
  closer.exit_on_close = true;
  ASSERT_TRUE(rig.loop->run(closer));
  EXPECT_EQ(closer.told(), (std::vector<std::string>{"resumed", "close"}));
}

TEST(SdlEventLoop, PrimaryMonitorIsTheServersScreen) {
  LoopRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  // The expected size is the screen of the X server the suite runs under. A scale factor of 1.0
  // means logical and physical pixels coincide.
  EXPECT_EQ(rig.loop->active().primary_monitor_size(), (window::LogicalSize{1280, 800}));
  EXPECT_DOUBLE_EQ(rig.window->scale_factor(), 1.0);
}

TEST(SdlEventLoop, ControllerEventsGoToThePadQueue) {
  LoopRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open());
  auto pads = rig.loop->start_gamepads();
  ASSERT_TRUE(pads) << pads.error().text;
  // Attaches a virtual controller with every standard axis, buttons up to D-pad right, and no
  // hats. It returns a negative index on failure.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  Recorder rec;
  rig.loop->pass(rec, false);
  // The controller's arrival goes to the pad queue, not to the app handler, so told() stays empty.
  EXPECT_TRUE(rec.told().empty());
  auto first = (*pads)->next_event();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, input::PadEventKind::Connected);
  // The pad queue is released before the virtual device is detached.
  pads->reset();
  SDL_JoystickDetachVirtual(index);
}

}  // namespace
}  // namespace qn_native::platform
