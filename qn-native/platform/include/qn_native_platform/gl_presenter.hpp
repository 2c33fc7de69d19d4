#pragma once
// The window's presenter on OpenGL 3.3 core (through libepoxy): one RGBA8 texture that the
// redraw fills with glTexSubImage2D, drawn into the window by the viewport pass, a full-
// screen triangle whose fragment shader does the sharp-bilinear fit and the scanlines. The
// texture is plain RGBA8 rather than sRGB: the GUI drawn on top works in gamma space, and
// only the one-pixel blend at texel edges differs.
//
// OpenGL is the one back end of this build: a Vulkan, DX12 or Metal attempt fails cleanly.

#include <SDL.h>

#include <memory>
#include <string_view>

#include "qn_native/window/window.hpp"
#include "qn_util/result.hpp"

namespace qn_native::platform {

inline constexpr std::string_view BACKEND_NOT_BUILT = "not available in this build";

// SDL's GL attributes for a window that a presenter will draw into; set before creating it.
void set_gl_window_attributes();

// gpu_present::create_pixels over this build's back ends, for an SdlWindow.
qn_util::Result<std::unique_ptr<window::PixelSurface>, qn_util::Error> create_gl_pixels(
    window::Size texture, window::Size surface, const std::shared_ptr<window::Window>& window,
    std::string_view gpu_backend);

// The presenter's context, for the GUI's GL back end; null for a surface of another kind.
SDL_GLContext gl_context_of(window::PixelSurface& surface);

// The viewport pass's shader sources (GLSL 330 core).
extern const char* const VIEWPORT_VERTEX_SHADER;
extern const char* const VIEWPORT_FRAGMENT_SHADER;

}  // namespace qn_native::platform
