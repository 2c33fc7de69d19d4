#pragma once
// The options menu as the window sees it: attached once the window's surface exists and
// detached before it goes, shown every event first, run once per redraw while open and
// painted over the frame after the viewport pass, before the frame is shown. `NullOverlay`
// is the menu's absent form: always closed, it takes no event and draws nothing.

#include <cstdint>
#include <string_view>

#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_native/window.hpp"

namespace qn_native::window {

enum class OverlayAnswer : uint8_t {
  NotForMenu,  // the shell handles the event
  Handled,     // the menu took it
  Opened,      // the menu toggled open
  Closed,      // the menu toggled closed
};

// What the menu edits, taken before each menu frame and compared after it.
struct MenuOptions {
  qn_core::enh::Enhancements enhancements;
  qn_core::enh::display::DisplayEnh display_enh;
  uint32_t fast_forward_multiplier = 4;
  bool pause_on_focus_loss = true;
  uint32_t wide_tiles = 0;  // widescreen tiles per side
  bool fullscreen = false;
  bool integer_scaling = false;
  bool rando_request = false;  // the running game came from the randomizer
  uint8_t read_only = 0;       // 0 editable, 1 a netplay session runs, 2 a movie plays

  friend bool operator==(const MenuOptions&, const MenuOptions&) = default;
};

class Overlay {
 public:
  virtual ~Overlay() = default;
  virtual void attach(Window& window, PixelSurface& surface) = 0;
  virtual void detach() = 0;
  virtual bool is_open() const = 0;
  virtual void set_open(bool open) = 0;
  virtual OverlayAnswer on_window_event(Window& window, const WindowEvent& event) = 0;
  // One menu frame; edits `options` in place. True when the user closed the menu in it.
  virtual bool run(Window& window, MenuOptions& options, std::string_view title) = 0;
  // Draws the open menu onto the surface's current frame; nothing while closed.
  virtual void paint(uint32_t surface_w, uint32_t surface_h) = 0;
};

class NullOverlay final : public Overlay {
 public:
  void attach(Window&, PixelSurface&) override {}
  void detach() override {}
  bool is_open() const override { return false; }
  void set_open(bool) override {}
  OverlayAnswer on_window_event(Window&, const WindowEvent&) override { return OverlayAnswer::NotForMenu; }
  bool run(Window&, MenuOptions&, std::string_view) override { return false; }
  void paint(uint32_t, uint32_t) override {}
};

}  // namespace qn_native::window
