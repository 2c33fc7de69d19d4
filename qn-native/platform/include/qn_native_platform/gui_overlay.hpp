#pragma once
// The options window: a Dear ImGui window drawn over the running game. Its input state is
// ImGui's SDL 2 back end, fed the SDL event each window event carries; its painter is the
// GL back end (overlay_painter.hpp). The GUI context lives for the whole run and is made
// afresh by every attach; input state and painter exist only between attach and detach.
// Everything runs on the event-loop thread.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "qn_enh_ui/area.hpp"
#include "qn_native/options/overlay.hpp"
#include "qn_native_platform/overlay_painter.hpp"

struct ImGuiContext;

namespace qn_native::overlay {

class GuiOverlay final : public Overlay {
 public:
  GuiOverlay();  // closed, detached, dark style, tab Game
  ~GuiOverlay() override;
  GuiOverlay(const GuiOverlay&) = delete;
  GuiOverlay& operator=(const GuiOverlay&) = delete;

  // Without an SDL window and its GL presenter the menu stays detached: O and Escape still
  // open and close it, but it draws nothing.
  void attach(window::Window& window, window::PixelSurface& surface) override;
  void detach() override;
  bool is_open() const override { return open_; }
  void set_open(bool open) override;
  EventOutcome on_window_event(window::Window& window, const window::WindowEvent& event) override;
  bool run(window::Window& window, OverlayOptions& options, std::string_view title) override;
  void paint(uint32_t width, uint32_t height) override;

  bool attached() const { return input_state_; }
  Tab tab() const { return tab_; }
  ImGuiContext* gui() const { return gui_; }
  // Tests: every item of each later GUI frame is traced into `trace` (null: none).
  void trace_into(std::vector<qn_enh_ui::TracedItem>* trace) { trace_ = trace; }

 private:
  void new_context();
  // A text field has the keyboard.
  bool wants_keyboard() const;
  void close();

  bool input_state_ = false;  // ImGui's SDL back end is running for the window
  ImGuiContext* gui_ = nullptr;
  bool primitives_ = false;  // the last GUI frame waits to be painted
  std::unique_ptr<Painter> painter_;
  bool open_ = false;
  Tab tab_ = Tab::Game;
  std::vector<qn_enh_ui::TracedItem>* trace_ = nullptr;
};

}  // namespace qn_native::overlay
