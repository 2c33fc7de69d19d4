/*
 * Hosts an ImGui context that draws through the OpenGL 3 back end into a GL surface's context and
 * takes SDL events. attach starts both back ends. Each frame runs begin_frame, the GUI's widgets,
 * end_frame, then paint. Each method that touches ImGui selects this host's context first.
 */
#include "qn_native_platform/gui_host.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "qn_native_platform/gl_presenter.hpp"
#include "qn_native_platform/sdl_window.hpp"

namespace qn_native::platform {

using qn_util::Error;
using qn_util::Result;

Result<std::unique_ptr<GuiHost>, Error> GuiHost::attach(window::Window& window, window::PixelSurface& surface) {
  auto* sdl = dynamic_cast<SdlWindow*>(&window);
  SDL_GLContext gl = gl_context_of(surface);
  if (sdl == nullptr || gl == nullptr) return qn_util::err(Error{"the GUI needs an SDL window with a GL surface"});
  std::unique_ptr<GuiHost> host(new GuiHost());
  host->context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(host->context_);
  ImGui::GetIO().IniFilename = nullptr;  // nothing written into the working directory
  ImGui::GetIO().LogFilename = nullptr;
  // The GL context must be current before the OpenGL back end starts.
  SDL_GL_MakeCurrent(sdl->sdl(), gl);
  if (!ImGui_ImplSDL2_InitForOpenGL(sdl->sdl(), gl)) return qn_util::err(Error{"the GUI's SDL back end did not start"});
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    // The SDL back end has already started, so it is shut down here. backends_ stays false, so the
    // destructor only destroys the context.
    ImGui_ImplSDL2_Shutdown();
    return qn_util::err(Error{"the GUI's OpenGL back end did not start"});
  }
  host->backends_ = true;
  return host;
}

GuiHost::~GuiHost() {
  ImGui::SetCurrentContext(context_);
  if (backends_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
  }
  ImGui::DestroyContext(context_);
}

bool GuiHost::process_event(const window::WindowEvent& event) {
  if (event.native == nullptr) return false;
  ImGui::SetCurrentContext(context_);
  ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(event.native));
  const ImGuiIO& io = ImGui::GetIO();
  const bool keyboard = std::holds_alternative<window::ev::KeyboardInput>(event.kind) ||
                        std::holds_alternative<window::ev::TextInput>(event.kind);
  // Keyboard and text events count as taken when the GUI wants the keyboard; all other events
  // count when it wants the mouse. Events without a native SDL event are never passed on.
  return keyboard ? io.WantCaptureKeyboard : io.WantCaptureMouse;
}

void GuiHost::begin_frame() {
  ImGui::SetCurrentContext(context_);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

void GuiHost::end_frame() {
  ImGui::SetCurrentContext(context_);
  ImGui::Render();
  frame_ready_ = true;
}

void GuiHost::paint() {
  // There is nothing to draw until end_frame has rendered at least once.
  if (!frame_ready_) return;
  ImGui::SetCurrentContext(context_);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace qn_native::platform
