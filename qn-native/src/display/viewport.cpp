#include "qn_native/display/viewport.hpp"

#include <algorithm>
#include <cmath>

#include "qn_render/numeric.hpp"

namespace qn_native::app {
namespace {

using qn_render::numeric::round_saturate;
using qn_render::numeric::saturate;

// A side of the drawn rectangle: rounded half away from zero, never 0, never past the surface.
uint32_t side(double length, uint32_t limit) {
  return std::min(std::max(round_saturate<uint32_t>(length), uint32_t{1}), limit);
}

}  // namespace

Viewport compute_viewport(uint32_t surface_w, uint32_t surface_h, uint32_t tex_w, uint32_t tex_h, bool integer,
                          uint32_t margin) {
  Viewport v;
  v.src_w = tex_w;
  if (surface_w == 0 || surface_h == 0 || tex_w == 0 || tex_h == 0) return v;

  const double fill_h = static_cast<double>(surface_h) / tex_h;
  double s = std::min(static_cast<double>(surface_w) / tex_w, fill_h);
  bool cropped = false;
  if (integer) {
    // Below one the texture does not fit even once; it shrinks rather than vanishing.
    if (s >= 1.0) s = std::floor(s);
  } else {
    // Filling the height may cost each side at most its croppable margin.
    const double overflow = fill_h * tex_w - surface_w;
    if (overflow > 0.5 && overflow / 2 <= fill_h * margin + 1e-6) {
      cropped = true;
      v.scale = fill_h;
      v.h = side(fill_h * tex_h, surface_h);
      v.w = surface_w;
      v.src_w = surface_w / fill_h;
      v.src_x = (tex_w - v.src_w) / 2;
    }
  }
  if (!cropped) {
    v.scale = s;
    v.h = side(s * tex_h, surface_h);
    v.w = side(s * tex_w, surface_w);
  }
  // Centred; an odd pixel goes to the right and bottom.
  v.x = (surface_w - v.w) / 2;
  v.y = (surface_h - v.h) / 2;
  return v;
}

std::vector<uint8_t> blit_viewport(std::span<const uint8_t> rgba, uint32_t tex_w, uint32_t tex_h, uint32_t surface_w,
                                   uint32_t surface_h, const Viewport& v) {
  std::vector<uint8_t> out(static_cast<size_t>(surface_w) * surface_h * 4, 0);
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  if (tex_w == 0 || tex_h == 0 || rgba.size() / 4 / tex_w < tex_h || v.w == 0 || v.h == 0 || v.y >= surface_h ||
      v.x >= surface_w) {
    return out;
  }
  const uint32_t rows = std::min(surface_h - v.y, v.h);
  const uint32_t cols = std::min(surface_w - v.x, v.w);

  // Every row samples the same columns.
  std::vector<uint32_t> src_col(cols);
  const double col_step = v.src_w / v.w;
  for (uint32_t j = 0; j < cols; ++j) {
    src_col[j] = std::min(saturate<uint32_t>(v.src_x + col_step * (j + 0.5)), tex_w - 1);
  }
  const double row_step = static_cast<double>(tex_h) / v.h;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t sy = std::min(saturate<uint32_t>(row_step * (i + 0.5)), tex_h - 1);
    const uint8_t* src = rgba.data() + static_cast<size_t>(sy) * tex_w * 4;
    uint8_t* dst = out.data() + ((static_cast<size_t>(v.y) + i) * surface_w + v.x) * 4;
    for (uint32_t j = 0; j < cols; ++j) std::copy_n(src + static_cast<size_t>(src_col[j]) * 4, 4, dst + size_t{j} * 4);
  }
  return out;
}

}  // namespace qn_native::app
