/*
 * Presents a CPU-written RGBA8 pixel buffer in an SDL window through an OpenGL 3.3 core context.
 * GlPixelSurface creates the context and owns the buffer and its texture. Each present uploads the
 * whole buffer, has a GlViewportRenderer draw it into the viewport with sharp bilinear filtering
 * and optional scanlines, lets the overlay paint on top, and swaps. The context sits in a shared
 * GlContext, so the surface and each renderer can make it current and delete their own objects in
 * either order.
 */
#include "qn_native_platform/gl_presenter.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "qn_native/display/viewport.hpp"
#include "qn_native/options/overlay.hpp"
#include "qn_native/window/gpu_present.hpp"
#include "qn_native_platform/sdl_window.hpp"

namespace qn_native::platform {

using qn_util::Error;
using qn_util::Result;
using qn_util::Status;
using window::Size;

// Draws one triangle with clip positions (-1,-1), (3,-1) and (-1,3) for gl_VertexID 0, 1 and 2.
// For example, i = 1 gives x = (2 & 2) * 2 - 1 = 3. Its part inside the clip square covers the
// whole viewport, so no vertex buffer is needed.
const char* const VIEWPORT_VERTEX_SHADER = R"(#version 330 core
// One triangle over the whole surface, from the vertex index alone.
void main() {
  int i = gl_VertexID;
  gl_Position = vec4(float(((i << 1) & 2) * 2 - 1), float((i & 2) * 2 - 1), 0.0, 1.0);
}
)";

const char* const VIEWPORT_FRAGMENT_SHADER = R"(#version 330 core
layout(origin_upper_left) in vec4 gl_FragCoord;
layout(std140) uniform Locals {
  vec4 dest;  // viewport x, y, w, h in surface pixels
  vec4 src;   // first column, 0, visible columns, texture height (texels)
  vec4 tex;   // texture width, height
  vec4 fx;    // scanline strength, game lines in the texture
} u;
uniform sampler2D r_tex;
out vec4 frag;

void main() {
  vec2 p = gl_FragCoord.xy - u.dest.xy;
  if (p.x < 0.0 || p.y < 0.0 || p.x >= u.dest.z || p.y >= u.dest.w) {
    frag = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  vec2 texels_per_px = u.src.zw / u.dest.zw;
  vec2 texel = u.src.xy + p * texels_per_px;
  // Sharp bilinear: nearest inside each texel's integer-scaled core, a blend one output
  // pixel wide at its edges.
  vec2 prescale = max(floor(1.0 / texels_per_px), vec2(1.0));
  vec2 base = floor(texel);
  vec2 d = texel - base - 0.5;
  vec2 region = 0.5 - 0.5 / prescale;
  vec2 f = (d - clamp(d, -region, region)) * prescale + 0.5;
  vec4 c = textureLod(r_tex, (base + f) / u.tex.xy, 0.0);
  if (u.fx.x <= 0.0) {
    frag = c;
    return;
  }
  // The lower part of each game line darkens, fading out where a line covers fewer than
  // about two output pixels.
  float line = texel.y * u.fx.y / u.tex.y;
  float px_per_line = u.dest.w / u.src.w * u.tex.y / u.fx.y;
  float fade = clamp(px_per_line - 1.5, 0.0, 1.0);
  float dark = smoothstep(0.45, 0.85, fract(line)) * u.fx.x * 0.6 * fade;
  frag = vec4(c.rgb * (1.0 - dark), c.a);
}
)";

namespace {

// Appends SDL's last error message to the context text as given, so the context carries its own
// separator. A fixed text is used when SDL reports nothing.
Error sdl_error(std::string_view context) {
  const char* text = SDL_GetError();
  return Error{std::string(context) + (text && *text ? text : "unknown SDL error")};
}

// Every pending error flag is taken, so one frame's fault is not reported again later.
std::optional<std::string> take_gl_errors() {
  // Reads at most 16 flags and formats only the first one; for example, GL_INVALID_OPERATION
  // becomes "OpenGL error 0x0502". Returns nothing when the first read is GL_NO_ERROR.
  std::optional<std::string> first;
  for (int i = 0; i < 16; ++i) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    if (!first) {
      char text[64];
      std::snprintf(text, sizeof text, "OpenGL error 0x%04x", error);
      first = text;
    }
  }
  return first;
}

void label(GLenum kind, GLuint name, const char* text) {
  if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug")) glObjectLabel(kind, name, -1, text);
}

// The GL context and the window it draws into; shared by the surface and its renderers,
// so whichever goes last deletes its objects with the context still there.
struct GlContext {
  // Holds the window alive while the context exists. Members are destroyed after the destructor
  // body, so the context is deleted before this reference is dropped.
  std::shared_ptr<window::Window> window;
  SDL_Window* sdl = nullptr;
  SDL_GLContext context = nullptr;

  ~GlContext() {
    if (context != nullptr) SDL_GL_DeleteContext(context);
  }
  // GL calls act on whichever context is current, so each path that touches this context's objects
  // calls this first.
  void make_current() const { SDL_GL_MakeCurrent(sdl, context); }
};

// Returns a shader name that the caller must delete. On failure it deletes the shader itself and
// returns the info log, cut to 1023 characters.
Result<GLuint, Error> compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char log[1024] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  glDeleteShader(shader);
  return qn_util::err(Error{std::string("viewport shader: ") + log});
}

class GlViewportRenderer final : public window::ViewportRenderer {
 public:
  // Builds the program, uniform buffer, sampler and vertex array in ctx's context. Once r exists,
  // an early return frees whatever was made through r's destructor. The texture is only
  // referenced; its surface deletes it.
  static Result<std::unique_ptr<GlViewportRenderer>, Error> create(std::shared_ptr<GlContext> ctx, GLuint texture) {
    ctx->make_current();
    auto vs = compile(GL_VERTEX_SHADER, VIEWPORT_VERTEX_SHADER);
    if (!vs) return qn_util::err(vs.error());
    auto fs = compile(GL_FRAGMENT_SHADER, VIEWPORT_FRAGMENT_SHADER);
    if (!fs) {
      glDeleteShader(*vs);
      return qn_util::err(fs.error());
    }
    std::unique_ptr<GlViewportRenderer> r(new GlViewportRenderer(std::move(ctx)));
    r->program_ = glCreateProgram();
    glAttachShader(r->program_, *vs);
    glAttachShader(r->program_, *fs);
    glLinkProgram(r->program_);
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint linked = 0;
    glGetProgramiv(r->program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      char log[1024] = {};
      glGetProgramInfoLog(r->program_, sizeof log, nullptr, log);
      return qn_util::err(Error{std::string("viewport pipeline: ") + log});
    }
    label(GL_PROGRAM, r->program_, "qn_viewport_pipeline");
    // Block binding 0 and texture unit 0 must match the glBindBufferBase, glActiveTexture and
    // glBindSampler calls in draw.
    glUniformBlockBinding(r->program_, glGetUniformBlockIndex(r->program_, "Locals"), 0);
    glUseProgram(r->program_);
    glUniform1i(glGetUniformLocation(r->program_, "r_tex"), 0);
    glUseProgram(0);

    glGenBuffers(1, &r->locals_);
    glBindBuffer(GL_UNIFORM_BUFFER, r->locals_);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(gpu_present::Locals), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    label(GL_BUFFER, r->locals_, "qn_viewport_locals");

    glGenSamplers(1, &r->sampler_);
    // Linear filtering lets the shader's computed coordinates blend only at texel edges. Clamping
    // keeps edge texels from mixing with the opposite side.
    glSamplerParameteri(r->sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(r->sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(r->sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(r->sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    label(GL_SAMPLER, r->sampler_, "qn_viewport_sampler");

    // The core profile draws only with a vertex array bound, even one without buffers.
    glGenVertexArrays(1, &r->vao_);
    r->texture_ = texture;
    if (auto error = take_gl_errors()) return qn_util::err(Error{"viewport pipeline: " + *error});
    return r;
  }

  ~GlViewportRenderer() override {
    // The destructor may run while another context is current, so it selects its own first. ctx_
    // keeps that context alive until these deletes finish.
    ctx_->make_current();
    glDeleteVertexArrays(1, &vao_);
    glDeleteSamplers(1, &sampler_);
    glDeleteBuffers(1, &locals_);
    glDeleteProgram(program_);
  }

  void rebind(window::PixelSurface& surface) override;

  // Expects the context to be current already, as present makes it. It resets blend, scissor,
  // depth and cull state and clears to black, so earlier state in the shared context cannot alter
  // this pass.
  void draw(Size surface, const app::Viewport& viewport, Size texture) const {
    const gpu_present::Locals locals = gpu_present::viewport_locals(viewport, texture.w, texture.h, scanlines);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(surface.w), static_cast<GLsizei>(surface.h));
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program_);
    // glBindBufferBase also binds locals_ to the generic uniform target, and glBufferSubData
    // writes through that target.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, locals_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof locals, locals.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glBindSampler(0, sampler_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindSampler(0, 0);
    glUseProgram(0);
  }

 private:
  explicit GlViewportRenderer(std::shared_ptr<GlContext> ctx) : ctx_(std::move(ctx)) {}

  std::shared_ptr<GlContext> ctx_;
  GLuint program_ = 0;
  GLuint locals_ = 0;
  GLuint sampler_ = 0;
  GLuint vao_ = 0;
  GLuint texture_ = 0;
};

class GlPixelSurface final : public window::PixelSurface {
 public:
  // Requires an SdlWindow. Creates the context, refuses versions below 3.3, then allocates a
  // zeroed buffer and a texture of the texture size. surface is only recorded.
  static Result<std::unique_ptr<GlPixelSurface>, Error> create(const std::shared_ptr<window::Window>& window,
                                                              Size texture, Size surface) {
    auto* sdl_window = dynamic_cast<SdlWindow*>(window.get());
    if (sdl_window == nullptr) return qn_util::err(Error{"the window is not an SDL window"});
    auto ctx = std::make_shared<GlContext>();
    ctx->window = window;
    ctx->sdl = sdl_window->sdl();
    // SDL reads these attributes when it creates the context, so they must be set first.
    set_gl_window_attributes();
    ctx->context = SDL_GL_CreateContext(ctx->sdl);
    if (ctx->context == nullptr) return qn_util::err(sdl_error("OpenGL 3.3 core context: "));
    ctx->make_current();
    // epoxy gives the version as major * 10 + minor, for example 32 for 3.2, which the message
    // splits back into "3.2".
    if (epoxy_gl_version() < 33) {
      return qn_util::err(Error{"OpenGL " + std::to_string(epoxy_gl_version() / 10) + "." +
                                std::to_string(epoxy_gl_version() % 10) + " is below the 3.3 this needs"});
    }
    SDL_GL_SetSwapInterval(1);  // vsync where the driver offers it; the pacing does not rely on it
    std::unique_ptr<GlPixelSurface> s(new GlPixelSurface(std::move(ctx)));
    glGenTextures(1, &s->texture_);
    s->surface_ = surface;
    if (auto sized = s->resize_buffer(texture.w, texture.h); !sized) return qn_util::err(sized.error());
    label(GL_TEXTURE, s->texture_, "qn_pixels_texture");  // a texture exists once bound
    if (auto error = take_gl_errors()) return qn_util::err(Error{*error});
    return s;
  }

  ~GlPixelSurface() override {
    // The plain renderer goes first and deletes its objects while the context exists. The texture
    // follows, and the context itself is deleted when the last holder of ctx_ lets go.
    plain_.reset();
    ctx_->make_current();
    glDeleteTextures(1, &texture_);
  }

  Size buffer_size() const override { return buffer_; }
  Size surface_size() const override { return surface_; }
  // The span covers RGBA8 data at 4 bytes per pixel, and its first row shows at the top of the
  // viewport. resize_buffer reassigns the vector, so a span taken before a resize may point at
  // freed storage.
  std::span<uint8_t> frame() override { return pixels_; }

  Result<Status, Error> resize_surface(uint32_t w, uint32_t h) override {
    if (w == 0 || h == 0) return qn_util::err(Error{"surface size must be at least 1x1"});
    surface_ = {w, h};  // the default framebuffer follows the window by itself
    return Status{};
  }

  Result<Status, Error> resize_buffer(uint32_t w, uint32_t h) override {
    if (w == 0 || h == 0) return qn_util::err(Error{"buffer size must be at least 1x1"});
    GLint max_size = 0;
    ctx_->make_current();
    // For example, a 256x224 buffer takes 229,376 bytes and passes when the limit is at least 256.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (w > static_cast<uint32_t>(max_size) || h > static_cast<uint32_t>(max_size)) {
      return qn_util::err(Error{"texture " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the GPU's " +
                                std::to_string(max_size)});
    }
    pixels_.assign(static_cast<size_t>(w) * h * 4, 0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Rows of w * 4 bytes are always a multiple of 4, so this alignment never pads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    buffer_ = {w, h};
    // Only the plain renderer is rebound here. Renderers from create_viewport_renderer keep their
    // texture_ until rebind is called on them.
    if (plain_) plain_->rebind(*this);
    return Status{};
  }

  Result<std::unique_ptr<window::ViewportRenderer>, Error> create_viewport_renderer() override {
    auto r = GlViewportRenderer::create(ctx_, texture_);
    if (!r) return qn_util::err(r.error());
    return std::unique_ptr<window::ViewportRenderer>(std::move(*r));
  }

  Result<Status, Error> render() override {
    if (!plain_) {
      // The plain renderer is built on first use and kept. A failure leaves plain_ empty, so the
      // next call tries again.
      auto r = GlViewportRenderer::create(ctx_, texture_);
      if (!r) return qn_util::err(r.error());
      plain_ = std::move(*r);
    }
    app::Viewport whole;
    whole.src_w = buffer_.w;
    whole.w = surface_.w;
    whole.h = surface_.h;
    overlay::NullOverlay none;
    return present(*plain_, whole, none);
  }

  Result<Status, Error> render_with(window::ViewportRenderer& renderer, const app::Viewport& viewport,
                                    overlay::Overlay& overlay) override {
    auto* gl = dynamic_cast<GlViewportRenderer*>(&renderer);
    if (gl == nullptr) return qn_util::err(Error{"the viewport renderer is not this surface's kind"});
    return present(*gl, viewport, overlay);
  }

  GLuint texture() const { return texture_; }
  SDL_GLContext context() const { return ctx_->context; }

 private:
  explicit GlPixelSurface(std::shared_ptr<GlContext> ctx) : ctx_(std::move(ctx)) {}

  Result<Status, Error> present(const GlViewportRenderer& renderer, const app::Viewport& viewport,
                                overlay::Overlay& overlay) {
    ctx_->make_current();
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(buffer_.w), static_cast<GLsizei>(buffer_.h),
                    GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    renderer.draw(surface_, viewport, buffer_);
    overlay.paint(surface_.w, surface_.h);
    // Errors are taken before the swap. The frame is swapped regardless, and any error is returned
    // afterwards.
    const auto error = take_gl_errors();
    SDL_GL_SwapWindow(ctx_->sdl);
    if (error) return qn_util::err(Error{*error});
    return Status{};
  }

  std::shared_ptr<GlContext> ctx_;
  GLuint texture_ = 0;
  std::vector<uint8_t> pixels_;
  Size buffer_;
  Size surface_;
  std::unique_ptr<GlViewportRenderer> plain_;
};

void GlViewportRenderer::rebind(window::PixelSurface& surface) {
  if (auto* gl = dynamic_cast<GlPixelSurface*>(&surface)) texture_ = gl->texture();
}

// Returns "Cpu" when the renderer string contains a software rasterizer's name, for example
// "llvmpipe", and "Other" otherwise.
std::string device_type(std::string_view renderer) {
  for (std::string_view soft : {"llvmpipe", "softpipe", "SwiftShader", "Software"}) {
    if (renderer.find(soft) != std::string_view::npos) return "Cpu";
  }
  return "Other";
}

std::string gl_string(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? text : "?";
}

}  // namespace

// Must run before the context is created. Requests a 3.3 core, forward-compatible, double-buffered
// context with 8-bit colour and no depth or stencil, which the draw never uses.
void set_gl_window_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

Result<std::unique_ptr<window::PixelSurface>, Error> create_gl_pixels(Size texture, Size surface,
                                                                      const std::shared_ptr<window::Window>& window,
                                                                      std::string_view gpu_backend) {
  // The callback fails with BACKEND_NOT_BUILT when GL is not among the attempt's backends.
  // Otherwise the new surface's context is current, so the strings read right after describe it.
  return gpu_present::create_pixels(
      texture, surface, gpu_backend,
      [&](const gpu_present::BackendAttempt& attempt) -> Result<gpu_present::Started, Error> {
        if ((attempt.backends & gpu_present::GL) == 0) return qn_util::err(Error{std::string(BACKEND_NOT_BUILT)});
        auto s = GlPixelSurface::create(window, texture, surface);
        if (!s) return qn_util::err(s.error());
        const std::string renderer = gl_string(GL_RENDERER);
        gpu_present::AdapterInfo info{renderer, "Gl", gl_string(GL_VENDOR), gl_string(GL_VERSION),
                                      device_type(renderer), 0, 0, "Rgba8Unorm"};
        return gpu_present::Started{std::move(*s), std::move(info)};
      });
}

// Gives null for any surface that is not a GL surface. The GUI code checks this before attaching.
SDL_GLContext gl_context_of(window::PixelSurface& surface) {
  auto* gl = dynamic_cast<GlPixelSurface*>(&surface);
  return gl ? gl->context() : nullptr;
}

}  // namespace qn_native::platform
