#pragma once
// The options window's painter: Dear ImGui's OpenGL 3 back end in the presenter's GL
// context. It keeps the GUI's font texture and its shader, and draws a GUI frame's meshes
// into the framebuffer the viewport pass has just filled, blending over the game picture.
// The presenter's target is plain RGBA8, not sRGB, so colours blend in gamma space as the
// GUI delivers them. Made by the overlay's attach, dropped by its detach.

#include <cstdint>
#include <memory>

#include "qn_native/window/window.hpp"
#include "qn_util/result.hpp"

struct ImGuiContext;

namespace qn_native::overlay {

class Painter {
 public:
  // In `gui`, for the surface's GL context (`#version 330 core`); the surface must be the GL
  // presenter of an SDL window.
  static qn_util::Result<std::unique_ptr<Painter>, qn_util::Error> create(ImGuiContext* gui, window::Window& window,
                                                                          window::PixelSurface& surface);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Before a GUI frame: the font texture and shader, made on first use.
  void new_frame();
  // The last rendered GUI frame over the current framebuffer of width × height pixels.
  void paint(uint32_t width, uint32_t height);

 private:
  explicit Painter(ImGuiContext* gui) : gui_(gui) {}
  ImGuiContext* gui_;
};

}  // namespace qn_native::overlay
