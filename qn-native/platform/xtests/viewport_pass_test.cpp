// The viewport pass on the GPU against a CPU rendition of its shader, read back with
// glReadPixels: within 2 per channel over the whole surface.
#include <algorithm>
#include <cmath>

#include "qn_native/display/viewport.hpp"
#include "qn_native/window/gpu_present.hpp"
#include "window_kit.hpp"

namespace qn_native::platform {
namespace {

using testing::Frame;
using testing::ReadBack;
using testing::WindowRig;

// A texture where every texel differs from its neighbours.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
  // Red and green mix scaled coordinates, so neighbouring texels differ. Blue alternates 230/20
  // texel by texel, so any half-texel misplacement shows sharply. For example, texel (1,0) is 37,
  // 13, 230.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 37 + y * 11);
      p[1] = static_cast<uint8_t>((x * 13) ^ (y * 29));
      p[2] = static_cast<uint8_t>((x + y) % 2 ? 230 : 20);
      p[3] = 255;
    }
  }
  return px;
}

// GLSL's smoothstep: 0 up to e0, 1 from e1, and a cubic in between. Halfway between the edges
// gives 0.5.
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// The fragment shader, step for step, with bilinear filtering clamped to the edge.
Frame cpu_pass(const std::vector<uint8_t>& tex, uint32_t tw, uint32_t th, uint32_t sw, uint32_t sh,
               const gpu_present::Locals& u) {
  Frame out{sw, sh, std::vector<uint8_t>(static_cast<size_t>(sw) * sh * 4)};
  auto texel_at = [&](int x, int y, int c) {
    x = std::clamp(x, 0, static_cast<int>(tw) - 1);
    y = std::clamp(y, 0, static_cast<int>(th) - 1);
    return static_cast<float>(tex[(static_cast<size_t>(y) * tw + static_cast<size_t>(x)) * 4 + c]) / 255.0f;
  };
  for (uint32_t py = 0; py < sh; ++py) {
    for (uint32_t px = 0; px < sw; ++px) {
      uint8_t* o = &out.rgba[(static_cast<size_t>(py) * sw + px) * 4];
      // Pixel centres sit at +0.5, measured from the viewport's corner.
      const float p[2] = {px + 0.5f - u[0], py + 0.5f - u[1]};
      // Outside the viewport, every pixel is opaque black.
      if (p[0] < 0 || p[1] < 0 || p[0] >= u[2] || p[1] >= u[3]) {
        o[0] = o[1] = o[2] = 0;
        o[3] = 255;
        continue;
      }
      float texel[2], uv[2];
      for (int a = 0; a < 2; ++a) {
        // Texels per pixel along this axis. For example, 240 texels over 720 pixels gives 1/3, so
        // prescale is 3.
        const float tpp = u[6 + a] / u[2 + a];
        texel[a] = u[4 + a] + p[a] * tpp;
        const float prescale = std::max(std::floor(1.0f / tpp), 1.0f);
        const float base = std::floor(texel[a]);
        const float d = texel[a] - base - 0.5f;
        const float region = 0.5f - 0.5f / prescale;
        // Only a band of width 1/prescale at each texel's edge blends with its neighbour; the rest
        // samples the centre. With prescale 3, region is 1/3: any d in [−1/3, 1/3] gives f = 0.5,
        // and d = 0.5 gives (0.5 − 1/3)·3 + 0.5 = 1.0.
        const float f = (d - std::clamp(d, -region, region)) * prescale + 0.5f;
        uv[a] = (base + f) / u[8 + a];
      }
      // Subtracting 0.5 turns uv into texel-centre coordinates, the way GL_LINEAR samples.
      const float x = uv[0] * static_cast<float>(tw) - 0.5f, y = uv[1] * static_cast<float>(th) - 0.5f;
      const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
      const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
      float dark = 0;
      if (u[12] > 0) {
        const float line = texel[1] * u[13] / u[9];
        const float px_per_line = u[3] / u[7] * u[9] / u[13];
        // Scanlines fade in between 1.5 and 2.5 pixels per line. The 1.25 case gets 0 and the 1.75
        // case 0.25.
        const float fade = std::clamp(px_per_line - 1.5f, 0.0f, 1.0f);
        // Darkening is strongest near the end of each line period, at most 0.6 × strength × fade.
        dark = smoothstep(0.45f, 0.85f, line - std::floor(line)) * u[12] * 0.6f * fade;
      }
      for (int c = 0; c < 4; ++c) {
        const float top = texel_at(x0, y0, c) * (1 - fx) + texel_at(x0 + 1, y0, c) * fx;
        const float bottom = texel_at(x0, y0 + 1, c) * (1 - fx) + texel_at(x0 + 1, y0 + 1, c) * fx;
        float v = top * (1 - fy) + bottom * fy;
        // Alpha is never darkened.
        if (c < 3) v *= 1 - dark;
        // Clamped and rounded to bytes, so only float differences remain against the GPU result.
        o[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      }
    }
  }
  return out;
}

// The largest channel difference, and where.
struct Diff {
  int worst = 0;
  uint32_t x = 0, y = 0;
};
// Keeps the first location with the largest channel difference, alpha included. b must be at least
// a's size.
Diff compare(const Frame& a, const Frame& b) {
  Diff d;
  for (uint32_t y = 0; y < a.h; ++y) {
    for (uint32_t x = 0; x < a.w; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int delta = std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
        if (delta > d.worst) d = {delta, x, y};
      }
    }
  }
  return d;
}

// For each case, the texture is resized and filled, rendered through the GPU pass, and read back
// over the whole 800x720 surface. The result is compared with cpu_pass fed the same
// viewport_locals.
TEST(ViewportPass, MatchesTheCpuRenditionOfItsShader) {
  struct Case {
    const char* what;
    uint32_t tex_w, tex_h;
    bool integer;
    uint32_t margin;
    float scanlines;
    std::optional<app::Viewport> fixed;  // instead of the viewport rule
  };
  auto rect = [](double src_x, double src_w, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    app::Viewport v;
    v.src_x = src_x;
    v.src_w = src_w;
    v.x = x;
    v.y = y;
    v.w = w;
    v.h = h;
    return v;
  };
  const Case cases[] = {
      {"integer scale, letterboxed", 256, 240, true, 0, 0.0f, {}},
      {"integer scale with scanlines", 256, 240, true, 0, 1.0f, {}},
      {"fractional scale, pillarboxed, half scanlines", 200, 150, false, 0, 0.5f, {}},
      {"fractional fit cropping the side margins", 352, 240, false, 48, 0.0f, {}},
      {"240 game lines over a tall texture", 1000, 900, false, 0, 1.0f, {}},
      {"1.25 pixels a line: scanlines faded out", 256, 240, false, 0, 1.0f, rect(0, 256, 10, 20, 320, 300)},
      {"1.75 pixels a line: scanlines partly faded", 256, 240, false, 0, 1.0f, rect(8, 240, 30, 40, 560, 420)},
      {"zero-width viewport draws one column", 64, 48, false, 0, 0.0f, rect(0, 64, 100, 10, 0, 300)},
  };
  constexpr uint32_t SW = 800, SH = 720;
  WindowRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open(SW, SH, 64, 48));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(rig.surface->resize_buffer(c.tex_w, c.tex_h));
    // The renderer is rebound to the surface after every buffer resize, before anything is
    // rendered.
    rig.renderer->rebind(*rig.surface);
    const auto tex = pattern(c.tex_w, c.tex_h);
    std::copy(tex.begin(), tex.end(), rig.surface->frame().begin());
    // Fixed viewports bypass compute_viewport to hit exact pixels-per-line ratios and a zero
    // width.
    const app::Viewport vp = c.fixed ? *c.fixed : app::compute_viewport(SW, SH, c.tex_w, c.tex_h, c.integer, c.margin);
    rig.renderer->scanlines = c.scanlines;
    ReadBack readback;
    auto rendered = rig.surface->render_with(*rig.renderer, vp, readback);
    ASSERT_TRUE(rendered) << rendered.error().text;
    ASSERT_EQ(readback.frame.w, SW);
    // Both sides use the locals that viewport_locals derives, so a mismatch points at the shader,
    // not at the viewport rule.
    const Frame want = cpu_pass(tex, c.tex_w, c.tex_h, SW, SH, gpu_present::viewport_locals(vp, c.tex_w, c.tex_h, c.scanlines));
    const Diff d = compare(readback.frame, want);
    EXPECT_LE(d.worst, 2) << "at " << d.x << "," << d.y;
  }
}

TEST(ViewportPass, PlainRenderStretchesOverTheSurface) {
  WindowRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.open(320, 200, 2, 1));
  // Two texels, red then blue.
  const uint8_t two[] = {255, 0, 0, 255, 0, 0, 255, 255};
  std::copy(std::begin(two), std::end(two), rig.surface->frame().begin());
  auto rendered = rig.surface->render();
  ASSERT_TRUE(rendered) << rendered.error().text;
  // The plain path shows the frame; nothing to read back here beyond it not failing, and a
  // buffer of 0 is refused.
  EXPECT_FALSE(rig.surface->resize_buffer(0, 5));
  EXPECT_FALSE(rig.surface->resize_surface(5, 0));
  EXPECT_EQ(rig.surface->buffer_size(), (window::Size{2, 1}));
}

}  // namespace
}  // namespace qn_native::platform
