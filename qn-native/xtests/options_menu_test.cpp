// The options menu in the windowed program, in this process over the real window facility,
// with SDL events injected as a user would make them: O opens it over the dimmed game and
// halts the game, a click ticks "Double jump" in the game itself, Escape closes it and saves
// the settings only when something changed, and a pad holding LB + RB + Y toggles it once.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "qn_native/settings/config.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_native_platform/gui_overlay.hpp"
#include "qn_native_platform/sdl_audio.hpp"
#include "qn_native_platform/sdl_window.hpp"
#include "qn_render/png_io.hpp"
#include "qn_testkit/demo_program.hpp"
#include "window_fakes.hpp"
#include "xkit.hpp"

namespace {

using namespace qn_native;
using namespace qn_native::xtesting;
using event_loop::Handler;
using qn_enh_ui::ItemKind;
using qn_enh_ui::TracedItem;

// The real loop with a list of steps: after each of the handler's passes the current step
// runs, and it moves on when the step answers true.
struct StepLoop final : window::EventLoop {
  platform::SdlEventLoop& inner;
  std::vector<std::function<bool(Handler&)>> steps;
  size_t at = 0;
  uint64_t passes = 0;

  explicit StepLoop(platform::SdlEventLoop& l) : inner(l) {}

  struct Wrap final : window::AppHandler {
    StepLoop& s;
    Handler& h;
    Wrap(StepLoop& loop, Handler& handler) : s(loop), h(handler) {}
    void resumed(window::ActiveEventLoop& l) override { h.resumed(l); }
    void suspended(window::ActiveEventLoop& l) override { h.suspended(l); }
    void window_event(window::ActiveEventLoop& l, window::WindowId id, const window::WindowEvent& e) override {
      h.window_event(l, id, e);
    }
    void about_to_wait(window::ActiveEventLoop& l) override {
      h.about_to_wait(l);
      ++s.passes;
      if (s.at < s.steps.size() && s.steps[s.at](h)) ++s.at;
      // A stuck step ends the run instead of hanging it (about 60 s of passes).
      if (s.at == s.steps.size() || s.passes > 20000) l.exit();
    }
  };

  qn_util::Result<qn_util::Status, qn_util::Error> run(window::AppHandler& handler) override {
    Wrap w(*this, static_cast<Handler&>(handler));
    return inner.run(w);
  }
  std::string gamepad_backend() const override { return inner.gamepad_backend(); }
  qn_util::Result<std::unique_ptr<input::Gamepads>, qn_util::Error> start_gamepads() override {
    return inner.start_gamepads();
  }
};

uint32_t window_id(Handler& h) { return SDL_GetWindowID(static_cast<platform::SdlWindow&>(*h.win).sdl()); }

void push_key(Handler& h, SDL_Scancode code) {
  for (bool down : {true, false}) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id(h);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
  }
}

void push_click(Handler& h) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window_id(h);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  SDL_PushEvent(&e);
}

// The window's part of the X server's screen.
std::optional<qn_render::png_io::RgbaImage> screenshot(Handler& h, const std::filesystem::path& png) {
  screenshot_png(png);
  auto shot = qn_render::png_io::decode_png_rgba(qn_util::as_bytes(slurp(png)));
  if (!shot) return std::nullopt;
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(static_cast<platform::SdlWindow&>(*h.win).sdl(), &wx, &wy);
  const window::Size size = h.surface_size;
  qn_render::png_io::RgbaImage out{size.w, size.h, std::vector<uint8_t>(size_t{size.w} * size.h * 4)};
  for (uint32_t y = 0; y < size.h && y + wy < shot->height; ++y)
    for (uint32_t x = 0; x < size.w && x + wx < shot->width; ++x)
      std::copy_n(&shot->pixels[(size_t{y + uint32_t(wy)} * shot->width + x + uint32_t(wx)) * 4], 4,
                  &out.pixels[(size_t{y} * size.w + x) * 4]);
  return out;
}

// Steps that wait for passes and click the menu's items where its trace drew them.
struct MenuDriver {
  std::vector<TracedItem> trace;
  int wait = 0;  // passes waited in the current step

  const TracedItem* find(std::string_view label, ItemKind kind) const {
    for (const TracedItem& t : trace)
      if (t.label == label && t.kind == kind) return &t;
    return nullptr;
  }
  bool after(int passes) {
    if (++wait < passes) return false;
    wait = 0;
    return true;
  }
  // A click on the traced item: the pointer onto it, a few passes, the button.
  std::function<bool(Handler&)> click(std::string_view label, ItemKind kind) {
    return [this, label = std::string(label), kind](Handler& h) {
      const TracedItem* t = find(label, kind);
      if (t == nullptr) return false;
      if (wait == 0) SDL_WarpMouseInWindow(static_cast<platform::SdlWindow&>(*h.win).sdl(), int(t->cx()), int(t->cy()));
      if (wait == 4) push_click(h);
      return after(10);
    };
  }
};

TEST(OptionsMenu, OpensOverTheHaltedGameTicksAnAbilityAndSavesOnlyAChange) {
  const qn_util_testkit::TempDir tmp("qn_x_menu");
  const std::filesystem::path& dir = tmp.path;
  const std::filesystem::path settings = dir / "qn-native.json";

  auto sdl = platform::SdlEventLoop::create();
  ASSERT_TRUE(sdl) << sdl.error().text;
  platform::SdlAudioHost audio_host;
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  StepLoop loop(**sdl);

  overlay::GuiOverlay* menu = nullptr;
  MenuDriver driver;
  std::vector<TracedItem>& trace = driver.trace;
  const auto after = [&](int passes) { return driver.after(passes); };
  const auto click = [&](std::string_view label, ItemKind kind) { return driver.click(label, kind); };
  int& wait = driver.wait;

  uint64_t frame_at = 0;
  std::optional<qn_render::png_io::RgbaImage> before_shot, open_shot;
  SDL_Joystick* stick = nullptr;
  int opened_count = 0;
  bool was_open = false;
  const auto count_opens = [&](Handler& h) {
    if (h.overlay->is_open() && !was_open) ++opened_count;
    was_open = h.overlay->is_open();
  };
  const auto chord = [&](bool down) {
    for (SDL_GameControllerButton b :
         {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_Y})
      SDL_JoystickSetVirtualButton(stick, b, down ? 1 : 0);
  };

  loop.steps = {
      // The game runs; paused, its picture stands still for the screenshots.
      [&](Handler& h) { return h.emu.game->frame > 30; },
      [&](Handler& h) {
        if (wait == 0) push_key(h, SDL_SCANCODE_P);
        return after(10) && h.paused;
      },
      [&](Handler& h) {
        before_shot = screenshot(h, dir / "before.png");
        push_key(h, SDL_SCANCODE_O);
        return true;
      },
      [&](Handler& h) { return after(20) && h.overlay->is_open(); },
      [&](Handler& h) {
        open_shot = screenshot(h, dir / "options_menu_shell.png");
        push_key(h, SDL_SCANCODE_ESCAPE);  // no change: nothing is written
        return true;
      },
      [&](Handler& h) {
        if (!after(10)) return false;
        EXPECT_FALSE(h.overlay->is_open());
        EXPECT_FALSE(std::filesystem::exists(settings));
        push_key(h, SDL_SCANCODE_P);
        return true;
      },
      // Running again; O halts it.
      [&](Handler& h) { return after(10) && !h.paused; },
      [&](Handler& h) {
        push_key(h, SDL_SCANCODE_O);
        return true;
      },
      [&](Handler& h) {
        if (!after(5)) return false;
        frame_at = h.emu.game->frame;
        return h.overlay->is_open();
      },
      [&](Handler& h) {
        if (!after(60)) return false;
        EXPECT_EQ(h.emu.game->frame, frame_at) << "no frame runs while the menu is open";
        return true;
      },
      click("Gameplay", ItemKind::Selectable),
      click("Abilities", ItemKind::Header),
      click("Double jump", ItemKind::Check),
      [&](Handler& h) {
        EXPECT_TRUE(h.emu.game->enh->abilities.double_jump);
        EXPECT_TRUE(h.features.enhancements.abilities.double_jump);
        EXPECT_FALSE(std::filesystem::exists(settings)) << "saved only when the menu closes";
        push_key(h, SDL_SCANCODE_ESCAPE);
        return true;
      },
      [&](Handler& h) {
        if (!after(10)) return false;
        EXPECT_FALSE(h.overlay->is_open());
        EXPECT_TRUE(std::filesystem::exists(settings));
        EXPECT_TRUE(config::NativeConfig::load_from(settings).enhancements.abilities.double_jump);
        frame_at = h.emu.game->frame;
        return true;
      },
      [&](Handler& h) { return after(20) && h.emu.game->frame > frame_at; },
      // A virtual pad holding the chord for a good while toggles once.
      [&](Handler&) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        stick = SDL_JoystickOpen(index);
        return true;
      },
      [&](Handler& h) {
        if (!after(20)) return false;
        chord(true);
        was_open = h.overlay->is_open();
        return true;
      },
      [&](Handler& h) {
        count_opens(h);
        return after(120);
      },
      [&](Handler& h) {
        EXPECT_TRUE(h.overlay->is_open());
        EXPECT_EQ(opened_count, 1);
        chord(false);
        return after(20);
      },
      [&](Handler& h) {
        if (wait == 0) chord(true);
        if (!after(30)) return false;
        EXPECT_FALSE(h.overlay->is_open());
        chord(false);
        return true;
      },
  };

  event_loop::RunParts parts;
  parts.args.config = settings.string();
  parts.config.discord_presence = false;
  parts.config.pause_on_focus_loss = false;
  std::ostringstream warnings;
  auto display = event_loop::make_display(parts.args, parts.config, warnings);
  ASSERT_TRUE(display);
  parts.display = std::move(*display);
  parts.data_dir = dir;
  {
    const qn_util::Bytes ines = qn_testkit::demo::cart().prg_banks(8).chr_banks(16).ines();
    std::ostringstream quiet;
    auto emu = app::emu_from_trusted_body_with(qn_util::ByteView(ines).subspan(16), std::nullopt, std::nullopt, 44100,
                                               {}, quiet);
    ASSERT_TRUE(emu);
    parts.emu = std::move(*emu);
  }
  parts.has_rom = true;
  event_loop::LoopServices services;
  services.audio_host = &audio_host;
  services.make_overlay = [&] {
    auto o = std::make_unique<overlay::GuiOverlay>();
    menu = o.get();
    menu->trace_into(&trace);
    return std::unique_ptr<overlay::Overlay>(std::move(o));
  };
  auto ran = event_loop::run_event_loop(std::move(parts), loop, std::move(services));
  ASSERT_TRUE(ran) << ran.error().text;
  if (stick != nullptr) {
    const int instance = SDL_JoystickInstanceID(stick);
    SDL_JoystickClose(stick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
  }
  EXPECT_EQ(loop.at, loop.steps.size()) << "stuck at step " << loop.at;

  // The open menu dims the paused picture: where the window does not cover it (the top strip),
  // each pixel is the picture × (1 − 150/255).
  ASSERT_TRUE(before_shot && open_shot);
  size_t lit = 0, off = 0;
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < before_shot->width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int was = before_shot->pixels[(size_t{y} * before_shot->width + x) * 4 + c];
        const int now = open_shot->pixels[(size_t{y} * open_shot->width + x) * 4 + c];
        lit += was > 40;
        off += std::abs(now - int(std::lround(was * 105.0 / 255))) > 1;
      }
  EXPECT_GT(lit, 0u);
  EXPECT_EQ(off, 0u);
  // QN_TEST_OUTPUT_DIR=DIR keeps the picture of the open menu there, to look at.
  if (const char* keep = std::getenv("QN_TEST_OUTPUT_DIR"))
    std::filesystem::copy_file(dir / "options_menu_shell.png", std::filesystem::path(keep) / "options_menu_shell.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// A settings file and a battery file that start-up refused, both mended by the player while
// the game runs, through the real window facility: the menu's save reads the settings file
// again and puts only its own change on top of the player's values; the battery write-back
// leaves the mended file as it is, says so and keeps the session's RAM beside it; a ROM
// dropped on the window then loads the mended file.
TEST(OptionsMenu, FilesThePlayerMendsWhileTheGameRunsAreKeptAndRead) {
  const qn_util_testkit::TempDir tmp("qn_x_mended");
  const std::filesystem::path& dir = tmp.path;
  std::filesystem::create_directories(dir / "data");
  const std::filesystem::path settings = dir / "qn-native.json", sram = dir / "data" / "sram.sav";
  std::ofstream(settings) << "{\"window_scale\": 3,,}";
  std::ofstream(sram, std::ios::binary) << std::string(100, '\x11');
  const std::filesystem::path rom = dir / "game.nes";
  {
    const qn_util::Bytes body = qn_native::testing::demo_body();
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
  }

  auto sdl = platform::SdlEventLoop::create();
  ASSERT_TRUE(sdl) << sdl.error().text;
  StepLoop loop(**sdl);
  MenuDriver driver;
  const auto after = [&](int passes) { return driver.after(passes); };
  const auto click = [&](std::string_view label, ItemKind kind) { return driver.click(label, kind); };
  std::ostringstream out;
  const std::string mended =
      R"({"window_scale": 3, "netplay": {"ice_username": "ana", "ice_credential": "pw"}, "keys": {"map": {"KeyK": 0}}})";

  loop.steps = {
      [&](Handler& h) { return h.emu.game->frame > 10; },
      [&](Handler&) {
        std::ofstream(settings) << mended;
        std::filesystem::resize_file(sram, 8192);  // the player's mend: `truncate -s 8192`
        return true;
      },
      [&](Handler& h) {
        h.emu.game->prg_ram.fill(0x66);
        h.write_back_battery_ram();
        EXPECT_EQ(std::filesystem::file_size(sram), 8192u);
        EXPECT_NE(out.str().find(" changed on disk while this session ran and is left as it is; this session's "
                                 "battery RAM is kept in \"" + (dir / "data" / "sram.session.sav").string() + "\""),
                  std::string::npos)
            << out.str();
        push_key(h, SDL_SCANCODE_O);
        return true;
      },
      [&](Handler& h) { return after(20) && h.overlay->is_open(); },
      click("Gameplay", ItemKind::Selectable),
      click("Abilities", ItemKind::Header),
      click("Double jump", ItemKind::Check),
      [&](Handler& h) {
        push_key(h, SDL_SCANCODE_ESCAPE);
        return true;
      },
      [&](Handler& h) {
        if (!after(10)) return false;
        EXPECT_FALSE(h.overlay->is_open());
        const config::LoadedConfig saved = config::read_config_file(settings);
        EXPECT_EQ(saved.outcome, config::LoadedConfig::Outcome::Read) << saved.reason;
        EXPECT_TRUE(saved.config.enhancements.abilities.double_jump);  // the session's change
        EXPECT_EQ(saved.config.window_scale, 3u);                       // the player's values
        EXPECT_EQ(saved.config.netplay.ice_credential, "pw");
        EXPECT_EQ(saved.config.keys.map, (config::BindingMap{{"KeyK", 0}}));
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.windowID = window_id(h);
        e.drop.file = SDL_strdup(rom.c_str());
        SDL_PushEvent(&e);
        return true;
      },
      [&](Handler& h) {
        if (!after(10)) return false;
        // The mended file as it is on disk: its first 100 bytes, then the zeros of the mend.
        EXPECT_EQ(h.emu.game->prg_ram[0], 0x11);
        EXPECT_EQ(h.emu.game->prg_ram[100], 0x00);
        return true;
      },
  };

  event_loop::RunParts parts;
  parts.args.config = settings.string();
  parts.config.discord_presence = false;
  parts.config.pause_on_focus_loss = false;
  parts.kept_files.refused(settings, app::FileState::at(settings));
  parts.settings_file = app::KeptSettings{settings, parts.config, std::nullopt};
  std::ostringstream warnings;
  auto display = event_loop::make_display(parts.args, parts.config, warnings);
  ASSERT_TRUE(display);
  parts.display = std::move(*display);
  parts.data_dir = dir / "data";
  parts.emu = qn_native::testing::demo_emu();
  app::load_battery_ram(parts.emu, parts.data_dir, "sram.sav", parts.kept_files, out);
  parts.has_rom = true;
  event_loop::LoopServices services;
  services.out = &out;
  services.builders = qn_native::testing::trusted_builders();
  services.make_overlay = [&] {
    auto o = std::make_unique<overlay::GuiOverlay>();
    o->trace_into(&driver.trace);
    return std::unique_ptr<overlay::Overlay>(std::move(o));
  };
  auto ran = event_loop::run_event_loop(std::move(parts), loop, std::move(services));
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(loop.at, loop.steps.size()) << "stuck at step " << loop.at;
}

}  // namespace
