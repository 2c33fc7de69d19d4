/*
 * Wraps the ImGui OpenGL 3 back end for one ImGui context. create starts it in the surface's GL
 * context, new_frame and paint run it each frame, and the destructor shuts it down. Each of them
 * selects that ImGui context first.
 */
#include "qn_native_platform/overlay_painter.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "qn_native_platform/gl_presenter.hpp"
#include "qn_native_platform/sdl_window.hpp"

namespace qn_native::overlay {

qn_util::Result<std::unique_ptr<Painter>, qn_util::Error> Painter::create(ImGuiContext* gui, window::Window& window,
                                                                          window::PixelSurface& surface) {
  auto* sdl = dynamic_cast<platform::SdlWindow*>(&window);
  SDL_GLContext gl = platform::gl_context_of(surface);
  if (sdl == nullptr || gl == nullptr)
    return qn_util::err(qn_util::Error{"the GUI needs an SDL window with a GL surface"});
  ImGui::SetCurrentContext(gui);
  // The back end creates GL objects, so the surface's context is made current first.
  SDL_GL_MakeCurrent(sdl->sdl(), gl);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
    return qn_util::err(qn_util::Error{"the GUI's OpenGL back end did not start"});
  return std::unique_ptr<Painter>(new Painter(gui));
}

Painter::~Painter() {
  ImGui::SetCurrentContext(gui_);
  ImGui_ImplOpenGL3_Shutdown();
}

void Painter::new_frame() {
  ImGui::SetCurrentContext(gui_);
  ImGui_ImplOpenGL3_NewFrame();
}

void Painter::paint(uint32_t width, uint32_t height) {
  ImGui::SetCurrentContext(gui_);
  ImDrawData* data = ImGui::GetDrawData();
  // Skips frames that were never rendered and zero-sized paint areas.
  if (data == nullptr || width == 0 || height == 0) return;
  ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace qn_native::overlay
