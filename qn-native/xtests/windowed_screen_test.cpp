// The windowed program in this process over the real window facility and SDL's dummy audio,
// with the synthetic demo cartridge: the frame rate it settles at, pause, and the picture on
// the X server's screen against the Display's own picture fitted by the viewport rule.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "qn_native/display/viewport.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_native/windowed/pacing.hpp"
#include "qn_native_platform/sdl_audio.hpp"
#include "qn_native_platform/sdl_window.hpp"
#include "qn_render/png_io.hpp"
#include "qn_testkit/demo_program.hpp"
#include "xkit.hpp"

namespace {

using namespace qn_native;
using namespace qn_native::xtesting;
using Clock = std::chrono::steady_clock;
using event_loop::Handler;

// The real loop, with a script that runs after each of the handler's passes, and the time
// each pass (stepping, then the redraw that presents, uploads and draws) took.
struct ScriptedLoop final : window::EventLoop {
  platform::SdlEventLoop& inner;
  std::function<void(Handler&, window::ActiveEventLoop&)> script;
  double pass_seconds = 0;
  uint64_t timed_passes = 0;

  explicit ScriptedLoop(platform::SdlEventLoop& l) : inner(l) {}

  struct Wrap final : window::AppHandler {
    ScriptedLoop& s;
    Handler& h;
    Clock::time_point pass_start;
    uint64_t frame_at_start = 0;
    Wrap(ScriptedLoop& loop, Handler& handler) : s(loop), h(handler) {}
    void resumed(window::ActiveEventLoop& l) override { h.resumed(l); }
    void suspended(window::ActiveEventLoop& l) override { h.suspended(l); }
    void window_event(window::ActiveEventLoop& l, window::WindowId id, const window::WindowEvent& e) override {
      h.window_event(l, id, e);
      // A pass that ran frames ends with its redraw.
      if (std::holds_alternative<window::ev::RedrawRequested>(e.kind) && h.emu.game->frame != frame_at_start) {
        s.pass_seconds += std::chrono::duration<double>(Clock::now() - pass_start).count();
        ++s.timed_passes;
      }
    }
    void about_to_wait(window::ActiveEventLoop& l) override {
      pass_start = Clock::now();
      frame_at_start = h.emu.game->frame;
      h.about_to_wait(l);
      s.script(h, l);
    }
  };

  qn_util::Result<qn_util::Status, qn_util::Error> run(window::AppHandler& handler) override {
    Wrap w(*this, static_cast<Handler&>(handler));
    return inner.run(w);
  }
  std::string gamepad_backend() const override { return inner.gamepad_backend(); }
  qn_util::Result<std::unique_ptr<input::Gamepads>, qn_util::Error> start_gamepads() override {
    return qn_util::err(qn_util::Error{"no pads in this test"});
  }
};

app::Emu demo_emu() {
  const qn_util::Bytes ines = qn_testkit::demo::cart().prg_banks(8).chr_banks(16).ines();
  std::ostringstream quiet;
  auto emu = app::emu_from_trusted_body_with(qn_util::ByteView(ines).subspan(16), std::nullopt, std::nullopt, 44100,
                                             {}, quiet);
  EXPECT_TRUE(emu);
  return std::move(*emu);
}

// The rate the pacing keeps, judged only where the loop had its chance. On a busy machine the
// thread that runs the passes can be held up for longer than five frames, and there the
// pacing rightly drops the backlog, so frames per wall second say more about the machine than
// about the pacing. `Steady` follows the passes (their own clock, `last_tick`) and finds the
// first stretch after the settling time in which no two passes were further apart than a
// bound: for the rate, five frames (no backlog can be dropped, so frames run must follow the
// clock); for the sound, two frames (the low-queue mark the pacing keeps the queue above, so
// an underrun there is the pacing's fault).
struct Steady {
  struct Stretch {
    double seconds = 0;
    uint64_t frames = 0;
    uint64_t underruns = 0;  // counted during the stretch
    double fps() const { return double(frames) / seconds; }
  };
  struct Pass {
    double at = 0;  // seconds, the pacing's own clock
    uint64_t frame = 0;
    uint64_t underruns = 0;
  };
  double settle;  // seconds after the first pass before a stretch may begin
  std::optional<double> first;
  std::optional<Pass> rate_from, feed_from, last;
  std::optional<Stretch> rate, feed;

  explicit Steady(double settle_seconds) : settle(settle_seconds) {}

  // The stretch that ends at `now` when it is long enough; `gap_frames` is the longest gap
  // allowed between two of its passes.
  static void follow(std::optional<Pass>& from, const Pass& prev, const Pass& now, double gap_frames,
                     double length, std::optional<Stretch>& found) {
    if (found) return;
    if (now.at - prev.at > gap_frames * pacing::FRAME_PERIOD) {
      from = now;  // held up: a stretch can only begin here
      return;
    }
    if (!from) from = now;
    if (now.at - from->at >= length)
      found = Stretch{now.at - from->at, now.frame - from->frame, now.underruns - from->underruns};
  }
  // After each pass.
  void pass(const Handler& h) {
    if (!h.last_tick || h.paused) return;
    const Pass now{std::chrono::duration<double>(*h.last_tick).count(), h.emu.game->frame, h.audio.underruns()};
    if (!first) first = now.at;
    if (now.at - *first >= settle && last) {
      follow(rate_from, *last, now, pacing::MAX_FRAMES_PER_PASS, 2.0, rate);
      follow(feed_from, *last, now, pacing::LOW_QUEUE_FRAMES, 1.0, feed);
    }
    last = now;
  }
  bool found() const { return rate && feed; }
};

// What the pacing may run over a steady stretch: the console's 60.0988 frames a second of its
// own clock, give or take the part of a frame left in its accumulator at either end, and the
// queue correction's one frame at most once a second, which rightly follows the sound device's
// clock either way (SDL's dummy driver sleeps a whole number of milliseconds per buffer, so it
// takes sound about 1.6% fast on a quiet machine, and late when its thread is held up on a
// busy one).
void expect_paced(const Steady::Stretch& s) {
  const double due = s.seconds * 60.0988;
  const double corrections = std::floor(s.seconds) + 1;
  EXPECT_NEAR(double(s.frames), due, 1.0 + corrections)
      << s.frames << " frames over " << s.seconds << " s of the pacing's clock (" << s.fps() << " fps)";
}

struct TitleFigures {
  double fps = 0;
  unsigned long long underruns = 0;
};
TitleFigures parse_title(const std::string& title) {
  TitleFigures t;
  const size_t at = title.find("\u2014 ");
  if (at != std::string::npos)
    std::sscanf(title.c_str() + at + 4, "%lf fps, underruns %llu", &t.fps, &t.underruns);
  return t;
}

struct Session {
  qn_util_testkit::TempDir tmp;
  const fs::path& dir = tmp.path;
  std::unique_ptr<platform::SdlEventLoop> sdl;
  platform::SdlAudioHost audio_host;

  explicit Session(const std::string& name) : tmp(name) {
    auto loop = platform::SdlEventLoop::create();
    EXPECT_TRUE(loop) << loop.error().text;
    sdl = std::move(*loop);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
  }
  // QN_KEEP_SCREEN=DIR keeps the screenshot in that directory, to look at.
  ~Session() {
    const char* keep = std::getenv("QN_KEEP_SCREEN");
    std::error_code ec;
    if (keep && fs::exists(dir / "screen.png", ec))
      fs::copy_file(dir / "screen.png", fs::path(keep) / "screen.png", fs::copy_options::overwrite_existing, ec);
  }

  qn_util::Result<qn_util::Status, qn_util::Error> run(uint32_t hd_scale, ScriptedLoop& loop, bool presence = false) {
    event_loop::RunParts parts;
    parts.args.hd_scale = hd_scale;
    parts.args.config = (dir / "settings.json").string();
    parts.config.discord_presence = presence;
    parts.config.gamepads_enabled = false;
    std::ostringstream warnings;
    auto display = event_loop::make_display(parts.args, parts.config, warnings);
    EXPECT_TRUE(display);
    parts.display = std::move(*display);
    parts.data_dir = dir;
    parts.emu = demo_emu();
    parts.has_rom = true;
    event_loop::LoopServices services;
    services.audio_host = &audio_host;
    return event_loop::run_event_loop(std::move(parts), loop, std::move(services));
  }
};

#ifdef NDEBUG
constexpr bool JUDGE_RATE = true;
#else  // the sanitizer tree runs too slowly for the console's rate
constexpr bool JUDGE_RATE = false;
#endif
// How long a test looks for its steady stretches before it gives up: a stretch can only be
// found where the machine let the loop run, which a busy one may not for a while.
constexpr double STEADY_BOUND_SECONDS = 60.0;

TEST(WindowedScreen, SteadyRatePauseAndThePictureOnScreen) {
  Session s("qn_x_screen");
  ScriptedLoop loop(*s.sdl);
  std::optional<Clock::time_point> start;
  Steady steady(2.0);
  TitleFigures at_pause;
  std::optional<uint64_t> paused_frame;
  std::optional<Clock::time_point> paused_at;
  std::string screenshot_error;
  std::vector<uint8_t> expected;
  app::Viewport vp;
  window::Size surface;
  int wx = 0, wy = 0;  // the window's place on the screen
  loop.script = [&](Handler& h, window::ActiveEventLoop& l) {
    const auto now = Clock::now();
    if (!start) start = now;
    const double t = std::chrono::duration<double>(now - *start).count();
    steady.pass(h);
    const bool judged = JUDGE_RATE ? steady.found() || t >= STEADY_BOUND_SECONDS : t >= 3.5;
    if (judged && !paused_frame) {
      at_pause = parse_title(h.compose_title());
      h.window_event(l, {1}, {window::ev::KeyboardInput{window::KeyCode::KeyP, true, false}});
      h.window_event(l, {1}, {window::ev::KeyboardInput{window::KeyCode::KeyP, false, false}});
      paused_frame = h.emu.game->frame;
      paused_at = now;
    }
    if (paused_at && std::chrono::duration<double>(now - *paused_at).count() >= 0.5) {
      EXPECT_EQ(h.emu.game->frame, *paused_frame);
      EXPECT_NE(h.compose_title().find(" [PAUSED \u2014 press P]"), std::string::npos);
      // What the window must show: the paused frame, fitted by the viewport rule.
      auto picture = h.display->present(*h.emu.game);
      ASSERT_TRUE(picture);
      const window::Size buffer = h.display->frame_size();
      surface = h.surface_size;
      vp = app::compute_viewport(surface.w, surface.h, buffer.w, buffer.h, h.integer_scaling, 0);
      expected = app::blit_viewport(*picture, buffer.w, buffer.h, surface.w, surface.h, vp);
      if (auto* sdl_window = dynamic_cast<platform::SdlWindow*>(h.win.get()))
        SDL_GetWindowPosition(sdl_window->sdl(), &wx, &wy);
      const fs::path png = s.dir / "screen.png";
      screenshot_error = screenshot_png(png);
      l.exit();
    }
  };
  auto ran = s.run(2, loop);
  ASSERT_TRUE(ran) << ran.error().text;
  ASSERT_TRUE(paused_frame);
  std::printf("title figures when paused: %.1f fps, %llu underruns\n", at_pause.fps, at_pause.underruns);
  if (steady.rate) std::printf("steady rate: %.2f fps over %.2f s\n", steady.rate->fps(), steady.rate->seconds);
  if (steady.feed)
    std::printf("steady sound: %llu underruns over %.2f s\n", static_cast<unsigned long long>(steady.feed->underruns),
                steady.feed->seconds);
  if (JUDGE_RATE) {
    ASSERT_TRUE(steady.found()) << "the loop never ran steadily for two seconds within " << STEADY_BOUND_SECONDS
                                << " s (passes held up by a busy machine)";
    expect_paced(*steady.rate);
    EXPECT_EQ(steady.feed->underruns, 0u);
  }
  std::printf("pass time at scale 2: %.3f ms over %llu passes\n", 1000.0 * loop.pass_seconds / loop.timed_passes,
              static_cast<unsigned long long>(loop.timed_passes));

  EXPECT_EQ(screenshot_error, "");
  const std::string png = slurp(s.dir / "screen.png");
  auto shot = qn_render::png_io::decode_png_rgba(qn_util::as_bytes(png));
  ASSERT_TRUE(shot) << "no screenshot";
  ASSERT_EQ(expected.size(), size_t{surface.w} * surface.h * 4);
  ASSERT_LE(wx + surface.w, shot->width);
  ASSERT_LE(wy + surface.h, shot->height);
  uint64_t off = 0;
  for (uint32_t y = 0; y < surface.h; ++y) {
    for (uint32_t x = 0; x < surface.w; ++x) {
      const uint8_t* want = &expected[(size_t{y} * surface.w + x) * 4];
      const uint8_t* got = &shot->pixels[(size_t{y + uint32_t(wy)} * shot->width + x + uint32_t(wx)) * 4];
      for (int c = 0; c < 3; ++c) off += std::abs(int(want[c]) - int(got[c])) > 1;
    }
  }
  EXPECT_EQ(off, 0u) << "viewport " << vp.x << "," << vp.y << " " << vp.w << "x" << vp.h << " window at " << wx << ","
                      << wy;
  if (off != 0) {
    const uint8_t* want = &expected[0];
    const uint8_t* got = &shot->pixels[(size_t(wy) * shot->width + uint32_t(wx)) * 4];
    ADD_FAILURE() << "first pixel want " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]) << " got "
                  << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
  }
}

TEST(WindowedScreen, PassTimeAtScaleFour) {
  Session s("qn_x_scale4");
  ScriptedLoop loop(*s.sdl);
  std::optional<Clock::time_point> start;
  loop.script = [&](Handler&, window::ActiveEventLoop& l) {
    if (!start) start = Clock::now();
    if (Clock::now() - *start > std::chrono::milliseconds(1500)) l.exit();
  };
  ASSERT_TRUE(s.run(4, loop));
  ASSERT_GT(loop.timed_passes, 0u);
  std::printf("pass time at scale 4: %.3f ms over %llu passes\n", 1000.0 * loop.pass_seconds / loop.timed_passes,
              static_cast<unsigned long long>(loop.timed_passes));
}

// The presence worker trying a client that is not there (an empty runtime directory and
// TMPDIR) never slows the game thread.
TEST(WindowedScreen, TheRateHoldsWhilePresenceFindsNoClient) {
  Session s("qn_x_presence");
  fs::create_directories(s.dir / "run");
  ::setenv("XDG_RUNTIME_DIR", (s.dir / "run").c_str(), 1);
  ::setenv("TMPDIR", (s.dir / "run").c_str(), 1);
  ScriptedLoop loop(*s.sdl);
  std::optional<Clock::time_point> start;
  Steady steady(1.0);
  TitleFigures figures;
  bool presence_on = false;
  loop.script = [&](Handler& h, window::ActiveEventLoop& l) {
    if (!start) start = Clock::now();
    presence_on = h.presence.has_value();
    steady.pass(h);
    const double t = std::chrono::duration<double>(Clock::now() - *start).count();
    if (JUDGE_RATE ? steady.rate || t >= STEADY_BOUND_SECONDS : t >= 2.5) {
      figures = parse_title(h.compose_title());
      l.exit();
    }
  };
  ASSERT_TRUE(s.run(2, loop, /*presence=*/true));
  EXPECT_TRUE(presence_on);
  std::printf("title figures with presence on: %.1f fps, %llu underruns\n", figures.fps, figures.underruns);
  if (steady.rate) std::printf("steady rate: %.2f fps over %.2f s\n", steady.rate->fps(), steady.rate->seconds);
  if (JUDGE_RATE) {
    // A worker that held the game thread up would leave no steady stretch at all.
    ASSERT_TRUE(steady.rate) << "the loop never ran steadily for two seconds within " << STEADY_BOUND_SECONDS << " s";
    expect_paced(*steady.rate);
  }
}

}  // namespace
