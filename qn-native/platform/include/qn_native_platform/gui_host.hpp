#pragma once
// The GUI host: a Dear ImGui context on the window's SDL events and the presenter's GL
// context, for the options menu to draw with. It is created when the menu is attached
// (the surface exists), gone when it is detached, given every window event, and its frame
// is painted after the viewport pass, before the frame is shown. No layout file is written.

#include <memory>

#include "qn_native/window.hpp"
#include "qn_util/result.hpp"

struct ImGuiContext;

namespace qn_native::platform {

class GuiHost {
 public:
  // The window must be an SdlWindow and the surface its GL presenter.
  static qn_util::Result<std::unique_ptr<GuiHost>, qn_util::Error> attach(window::Window& window,
                                                                         window::PixelSurface& surface);
  ~GuiHost();
  GuiHost(const GuiHost&) = delete;
  GuiHost& operator=(const GuiHost&) = delete;

  // Hands the event's SDL record to the GUI. True when the GUI wants that kind of input
  // (the pointer is over it, or a text field has the keyboard).
  bool process_event(const window::WindowEvent& event);
  // Between the two, the caller's ImGui calls build this frame's windows.
  void begin_frame();
  void end_frame();
  // Draws the last ended frame into the current framebuffer.
  void paint();

 private:
  GuiHost() = default;
  ImGuiContext* context_ = nullptr;
  bool backends_ = false;
  bool frame_ready_ = false;
};

}  // namespace qn_native::platform
