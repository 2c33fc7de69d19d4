#pragma once
// The options menu as the window sees it: attached once the window's surface exists and
// detached before it goes, shown every event first, run once per redraw while open and
// painted over the frame after the viewport pass, before the frame is shown. The menu edits
// an `OverlayOptions` record the shell fills before each menu frame; `apply`
// (overlay_apply.hpp) pushes what changed into the running program. `NullOverlay` is the
// menu's absent form: always closed, it takes no event and draws nothing.

#include <cstdint>
#include <string_view>

#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_native/window/window.hpp"

namespace qn_native::overlay {

enum class EventOutcome : uint8_t {
  Closed,       // the menu toggled closed
  Opened,       // the menu toggled open
  NotConsumed,  // the shell handles the event as usual
  Consumed,     // the menu used it; the shell ignores it
};

// The menu's tabs; the selected one is kept for the whole run.
enum class Tab : uint8_t { Game, Gameplay, Graphics };

// Why the gameplay options cannot change. An online session wins over a movie.
enum class ReadOnlyReason : uint8_t {
  Editable,
  Online,  // a lockstep or rollback session runs
  Movie,   // a movie track plays and is not at its end
};

// What the menu edits, taken before each menu frame and compared after it.
struct OverlayOptions {
  qn_core::enh::Enhancements enhancements;
  uint32_t fast_forward_multiplier = 4;
  qn_core::enh::display::DisplayEnh display_enh;
  uint8_t widescreen_tiles = 0;  // 8-pixel tile columns per side
  ReadOnlyReason read_only = ReadOnlyReason::Editable;
  bool fullscreen = false;
  bool integer_scaling = false;
  bool pause_on_focus_loss = true;
  bool rando_active = false;  // the running game came from the ROM randomizer

  friend bool operator==(const OverlayOptions&, const OverlayOptions&) = default;
};

class Overlay {
 public:
  virtual ~Overlay() = default;
  virtual void attach(window::Window& window, window::PixelSurface& surface) = 0;
  virtual void detach() = 0;
  virtual bool is_open() const = 0;
  virtual void set_open(bool open) = 0;
  virtual EventOutcome on_window_event(window::Window& window, const window::WindowEvent& event) = 0;
  // One menu frame; edits `options` in place. True when the user closed the menu in it.
  virtual bool run(window::Window& window, OverlayOptions& options, std::string_view title) = 0;
  // Draws the open menu onto the surface's current frame (physical pixels); nothing while
  // closed.
  virtual void paint(uint32_t width, uint32_t height) = 0;
};

class NullOverlay final : public Overlay {
 public:
  void attach(window::Window&, window::PixelSurface&) override {}
  void detach() override {}
  bool is_open() const override { return false; }
  void set_open(bool) override {}
  EventOutcome on_window_event(window::Window&, const window::WindowEvent&) override {
    return EventOutcome::NotConsumed;
  }
  bool run(window::Window&, OverlayOptions&, std::string_view) override { return false; }
  void paint(uint32_t, uint32_t) override {}
};

}  // namespace qn_native::overlay
