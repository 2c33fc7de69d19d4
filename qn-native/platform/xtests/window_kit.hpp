#pragma once
// A real window under the test's X server, its GL presenter and viewport pass, and an
// overlay that reads the finished frame back just before it is shown.

#include <epoxy/gl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/options/overlay.hpp"
#include "qn_native_platform/sdl_window.hpp"

namespace qn_native::platform::testing {

// Top row first, RGBA.
struct Frame {
  uint32_t w = 0;
  uint32_t h = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Paints `draw` (if any) over the viewport pass, then reads the framebuffer.
struct ReadBack final : overlay::Overlay {
  Frame frame;
  std::function<void(uint32_t, uint32_t)> draw;

  void attach(window::Window&, window::PixelSurface&) override {}
  void detach() override {}
  bool is_open() const override { return true; }
  void set_open(bool) override {}
  overlay::EventOutcome on_window_event(window::Window&, const window::WindowEvent&) override {
    return overlay::EventOutcome::NotConsumed;
  }
  bool run(window::Window&, overlay::OverlayOptions&, std::string_view) override { return false; }
  void paint(uint32_t w, uint32_t h) override {
    if (draw) draw(w, h);
    frame.w = w;
    frame.h = h;
    std::vector<uint8_t> up(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, up.data());
    frame.rgba.resize(up.size());
    for (uint32_t y = 0; y < h; ++y) {  // GL's rows run bottom up
      std::copy_n(&up[static_cast<size_t>(h - 1 - y) * w * 4], w * 4, &frame.rgba[static_cast<size_t>(y) * w * 4]);
    }
  }
};

struct WindowRig {
  std::unique_ptr<SdlEventLoop> loop;
  std::shared_ptr<window::Window> window;
  std::unique_ptr<window::PixelSurface> surface;
  std::unique_ptr<window::ViewportRenderer> renderer;

  // Fails the test (rather than skipping) without a window: this runs under Xvfb.
  void open(uint32_t w, uint32_t h, uint32_t tex_w, uint32_t tex_h) {
    auto created = SdlEventLoop::create();
    ASSERT_TRUE(created) << created.error().text;
    loop = std::move(*created);
    auto win = loop->active().create_window({{static_cast<double>(w), static_cast<double>(h)}, "qnrs test", false});
    ASSERT_TRUE(win) << win.error().text;
    window = *win;
    ASSERT_EQ(window->inner_size(), (window::Size{w, h}));
    auto s = loop->active().create_pixels({tex_w, tex_h}, {w, h}, window, "gl");
    ASSERT_TRUE(s) << s.error().text;
    surface = std::move(*s);
    auto r = surface->create_viewport_renderer();
    ASSERT_TRUE(r) << r.error().text;
    renderer = std::move(*r);
  }
  ~WindowRig() {
    renderer.reset();
    surface.reset();
    window.reset();
  }
};

}  // namespace qn_native::platform::testing
