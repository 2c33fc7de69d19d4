// The options window on a real window under the test's X server: what each window event
// answers, and the pixels its GL painter leaves over a known game picture.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qn_native/display/viewport.hpp"
#include "qn_native_platform/gui_overlay.hpp"
#include "qn_native_platform/overlay_ui.hpp"
#include "qn_render/png_io.hpp"
#include "window_kit.hpp"

namespace qn_native::overlay {
namespace {

using qn_enh_ui::ItemKind;
using qn_enh_ui::TracedItem;
namespace ev = window::ev;
namespace testing = platform::testing;

// Builds a key event with no window id. mod is read from SDL_GetModState, so a test sets modifiers
// with SDL_SetModState before calling this.
SDL_Event key_event(SDL_Scancode code, bool down, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = SDL_GetModState();
  return e;
}

// One window with a GuiOverlay attached that records each laid-out item into trace. mods is handed
// to translate_event on every send, so modifier state carries over from one SDL event to the next.
struct Menu {
  testing::WindowRig rig;
  GuiOverlay gui;
  OverlayOptions options;
  std::vector<TracedItem> trace;
  window::Modifiers mods;

  void open_window(uint32_t w, uint32_t h) {
    ASSERT_NO_FATAL_FAILURE(rig.open(w, h, 256, 240));
    gui.attach(*rig.window, *rig.surface);
    ASSERT_TRUE(gui.attached());
    gui.trace_into(&trace);
  }
  // Every window event the SDL event stands for, each with its answer.
  std::vector<EventOutcome> send(const SDL_Event& e) {
    std::vector<EventOutcome> out;
    for (const window::WindowEvent& we : platform::translate_event(e, mods))
      out.push_back(gui.on_window_event(*rig.window, we));
    return out;
  }
  EventOutcome send_one(const window::WindowEvent& we) { return gui.on_window_event(*rig.window, we); }
  // Presses and releases the key, then returns the last answer given to the press. The release's
  // answers are not checked.
  EventOutcome key(SDL_Scancode code, bool repeat = false) {
    const auto answers = send(key_event(code, true, repeat));
    send(key_event(code, false));
    return answers.back();
  }
  // Pumps SDL's queue, then runs one overlay frame with the shared options and a fixed title.
  void frame() {
    SDL_PumpEvents();
    gui.run(*rig.window, options, "title");
  }
  // The pointer onto an item, then a left click through the window's own events.
  void click(const TracedItem& t) {
    // cx() and cy() place the pointer on the traced item. Two frames after the warp let the GUI
    // see the pointer there before the press, and two after let it act on the click.
    SDL_WarpMouseInWindow(static_cast<platform::SdlWindow&>(*rig.window).sdl(), int(t.cx()), int(t.cy()));
    frame();
    frame();
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.state = SDL_PRESSED;
    // The press must become exactly one window event, and the open overlay must consume it.
    EXPECT_EQ(send(down), std::vector<EventOutcome>{EventOutcome::Consumed});
    frame();
    frame();
  }
  // Returns the first traced item with this label and kind, or null when none was laid out.
  const TracedItem* find(std::string_view label, ItemKind kind) {
    for (const TracedItem& t : trace)
      if (t.label == label && t.kind == kind) return &t;
    return nullptr;
  }
};

// While closed, every event is NotConsumed and the GUI stays closed. A fresh O press opens it; a
// repeated O press does not. While open, pointer, wheel, key and text input are consumed, and
// window-level events pass through. O or Escape then closes it.
TEST(GuiOverlay, WindowEventsOpenCloseAndReachTheGuiOnlyWhileOpen) {
  Menu m;
  ASSERT_NO_FATAL_FAILURE(m.open_window(640, 480));
  using O = EventOutcome;
  // Closed: only O counts; the GUI never sees the rest.
  const std::vector<std::pair<window::WindowEvent, O>> closed{
      {{ev::KeyboardInput{window::KeyCode::Escape, true, false}}, O::NotConsumed},
      {{ev::KeyboardInput{window::KeyCode::KeyO, true, true}}, O::NotConsumed},  // a repeat
      {{ev::KeyboardInput{window::KeyCode::KeyO, false, false}}, O::NotConsumed},
      {{ev::CursorMoved{10, 10}}, O::NotConsumed},
      {{ev::MouseInput{0, true}}, O::NotConsumed},
      {{ev::TextInput{"o"}}, O::NotConsumed},
      {{ev::Resized{{800, 600}}}, O::NotConsumed},
  };
  // On failure, the message names the event's variant index.
  for (const auto& [event, answer] : closed) EXPECT_EQ(m.send_one(event), answer) << event.kind.index();
  EXPECT_FALSE(m.gui.is_open());

  // A non-repeat press of O opens the window. The repeat and the release of O above did nothing
  // while it was closed.
  EXPECT_EQ(m.key(SDL_SCANCODE_O), O::Opened);
  const std::vector<std::pair<window::WindowEvent, O>> open{
      {{ev::KeyboardInput{window::KeyCode::KeyO, true, true}}, O::Consumed},  // held O: no second toggle
      {{ev::KeyboardInput{window::KeyCode::KeyA, true, false}}, O::Consumed},
      {{ev::TextInput{"a"}}, O::Consumed},
      {{ev::CursorMoved{10, 10}}, O::Consumed},
      {{ev::CursorEntered{}}, O::Consumed},
      {{ev::CursorLeft{}}, O::Consumed},
      {{ev::MouseWheel{0, 1}}, O::Consumed},
      {{ev::MouseInput{0, false}}, O::Consumed},
      {{ev::ModifiersChanged{window::Modifiers{window::Modifiers::SHIFT}}}, O::NotConsumed},
      {{ev::Resized{{800, 600}}}, O::NotConsumed},
      {{ev::DroppedFile{"/tmp/x.nes"}}, O::NotConsumed},
      {{ev::CloseRequested{}}, O::NotConsumed},
      {{ev::Focused{false}}, O::NotConsumed},
      {{ev::RedrawRequested{}}, O::NotConsumed},
  };
  for (const auto& [event, answer] : open) EXPECT_EQ(m.send_one(event), answer) << event.kind.index();
  EXPECT_TRUE(m.gui.is_open());
  EXPECT_EQ(m.key(SDL_SCANCODE_O), O::Closed);
  EXPECT_EQ(m.key(SDL_SCANCODE_O), O::Opened);
  EXPECT_EQ(m.key(SDL_SCANCODE_ESCAPE), O::Closed);

  // With the seed's text field focused (Ctrl-click), O types and Escape still closes.
  EXPECT_EQ(m.key(SDL_SCANCODE_O), O::Opened);
  // Two frames let the newly opened window be laid out and traced before its items are looked up.
  m.frame();
  m.frame();
  const TracedItem* gameplay = m.find("Gameplay", ItemKind::Selectable);
  ASSERT_NE(gameplay, nullptr);
  m.click(*gameplay);
  ASSERT_EQ(m.gui.tab(), Tab::Gameplay);
  const TracedItem* header = m.find("Randomizer & start", ItemKind::Header);
  ASSERT_NE(header, nullptr);
  m.click(*header);
  const TracedItem* seed = m.find("Seed", ItemKind::Drag);
  ASSERT_NE(seed, nullptr);
  // Ctrl is set in SDL's state, so key_event and translate_event both carry it, and it is also
  // sent as a key press. The Ctrl-click on the Seed drag field then starts text entry.
  SDL_SetModState(KMOD_LCTRL);
  m.send(key_event(SDL_SCANCODE_LCTRL, true));
  m.click(*seed);
  SDL_SetModState(KMOD_NONE);
  m.send(key_event(SDL_SCANCODE_LCTRL, false));
  m.frame();
  // WantTextInput belongs to the overlay's own ImGui context, so that context is made current
  // before reading it.
  ImGui::SetCurrentContext(m.gui.gui());
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // With text entry active, O is consumed as typing instead of toggling the window.
  EXPECT_EQ(m.key(SDL_SCANCODE_O), O::Consumed);
  EXPECT_TRUE(m.gui.is_open());
  EXPECT_EQ(m.key(SDL_SCANCODE_ESCAPE), O::Closed);
  EXPECT_FALSE(m.gui.is_open());
}

// Two pictures of one size differ by at most `tolerance` in every channel of every pixel
// for which `where` holds.
size_t pixels_off(const testing::Frame& a, const testing::Frame& b, int tolerance,
                  const std::function<bool(uint32_t, uint32_t)>& where = nullptr) {
  // Counts colour channels, not pixels, that differ by more than tolerance; alpha is ignored. Both
  // frames must have a's size, and a null where means every pixel counts.
  size_t off = 0;
  for (uint32_t y = 0; y < a.h; ++y)
    for (uint32_t x = 0; x < a.w; ++x) {
      if (where && !where(x, y)) continue;
      for (int c = 0; c < 3; ++c) off += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) > tolerance;
    }
  return off;
}

// Over a known picture, the overlay must change nothing before attach, while closed, or after
// detach. When open, it must dim everything outside its centred window and draw over the inside.
TEST(GuiOverlay, PaintsTheDimAndTheWindowOverTheGameAndNothingElse) {
  testing::WindowRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open(640, 480, 256, 240));
  auto picture = rig.surface->frame();
  for (uint32_t y = 0; y < 240; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      // Red holds x and green holds y, and blue alternates on 16-pixel squares, so every spot of
      // the picture is distinct.
      uint8_t* p = &picture[(size_t{y} * 256 + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x / 16 + y / 16) % 2 ? 230 : 30);
      p[3] = 255;
    }
  const app::Viewport vp = app::compute_viewport(640, 480, 256, 240, false, 0);
  testing::ReadBack plain;
  ASSERT_TRUE(rig.surface->render_with(*rig.renderer, vp, plain));

  GuiOverlay gui;
  OverlayOptions options;
  testing::ReadBack with_menu;
  // paint runs inside render_with after the viewport pass, so the read-back holds the game picture
  // with the overlay on top.
  with_menu.draw = [&](uint32_t w, uint32_t h) { gui.paint(w, h); };
  const auto shot = [&] {
    gui.run(*rig.window, options, "qnrs \u2014 a known picture");
    EXPECT_TRUE(rig.surface->render_with(*rig.renderer, vp, with_menu));
    return with_menu.frame;
  };

  // Before attach, open or not, nothing is drawn.
  gui.set_open(true);
  // Open but not attached: the output equals the plain render byte for byte.
  EXPECT_EQ(shot().rgba, plain.frame.rgba);
  gui.attach(*rig.window, *rig.surface);
  gui.set_open(false);
  EXPECT_EQ(shot().rgba, plain.frame.rgba);

  std::vector<TracedItem> trace;
  gui.trace_into(&trace);
  gui.set_open(true);
  shot();
  const testing::Frame open = shot();  // a new window is laid out unseen in its first frame
  const auto window =
      std::find_if(trace.begin(), trace.end(), [](const TracedItem& t) { return t.label == "Options"; });
  ASSERT_NE(window, trace.end());
  // The window is as wide as window_extent(640, 480) gives and is centred: x0 + x1 = 640 means
  // equal side margins.
  EXPECT_FLOAT_EQ(window->x1 - window->x0, window_extent(640, 480).w);
  EXPECT_FLOAT_EQ(window->x0 + window->x1, 640.0f);
  EXPECT_FLOAT_EQ(window->y0 + window->y1, 480.0f);

  // Outside the window: the game picture × (1 − 150/255).
  testing::Frame dimmed = plain.frame;
  for (size_t i = 0; i < dimmed.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      dimmed.rgba[i + c] = static_cast<uint8_t>(std::lround(dimmed.rgba[i + c] * (105.0 / 255)));
  const auto outside = [&](uint32_t x, uint32_t y) {
    // A one-pixel band around the traced rectangle is left out, so the window's edge pixels count
    // on neither side.
    return x + 1 < window->x0 || x > window->x1 + 1 || y + 1 < window->y0 || y > window->y1 + 1;
  };
  EXPECT_EQ(pixels_off(open, dimmed, 1, outside), 0u);
  const auto inside = [&](uint32_t x, uint32_t y) {
    return x > window->x0 + 2 && x + 2 < window->x1 && y > window->y0 + 2 && y + 2 < window->y1;
  };
  // With a 2-pixel inset to skip edges, more channels than the window has pixels must stray over 8
  // from the dimmed game, so the window really covers its area.
  EXPECT_GT(pixels_off(open, dimmed, 8, inside), size_t(window->x1 - window->x0) * (window->y1 - window->y0));

  // QN_TEST_OUTPUT_DIR=DIR keeps the picture of the open window there, to look at.
  if (const char* dir = std::getenv("QN_TEST_OUTPUT_DIR")) {
    // The frame's rows run top first, so it encodes to PNG as is.
    auto png = qn_render::png_io::encode_png_rgba(open.w, open.h, open.rgba, {});
    ASSERT_TRUE(png);
    std::ofstream(std::filesystem::path(dir) / "options_window.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }

  // Closed, and after detach even when open again: the picture byte for byte.
  gui.set_open(false);
  EXPECT_EQ(shot().rgba, plain.frame.rgba);
  gui.detach();
  gui.set_open(true);
  // After detach, even an open overlay paints nothing.
  EXPECT_EQ(shot().rgba, plain.frame.rgba);
}

}  // namespace
}  // namespace qn_native::overlay
