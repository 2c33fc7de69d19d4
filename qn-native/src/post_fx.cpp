#include "qn_native/post_fx.hpp"

#include <algorithm>

#include "qn_render/numeric.hpp"

namespace qn_native::display_enh {
namespace {

using qn_render::numeric::saturate;


// The vertical pass, one row at a time over whole rows: each column's running sum moves down
// together, which the compiler turns into vector arithmetic.
void blur_columns(const uint16_t* src, uint16_t* dst, size_t width, size_t height, uint32_t r, uint32_t factor,
                  std::vector<uint32_t>& sums) {
  const size_t row = width * 3;
  sums.assign(row, 0);
  const int64_t ri = r;
  const int64_t last = static_cast<int64_t>(height) - 1;
  auto line = [&](int64_t y) { return src + static_cast<size_t>(std::clamp<int64_t>(y, 0, last)) * row; };
  for (int64_t y = -ri; y <= ri; ++y) {
    const uint16_t* s = line(y);
    for (size_t i = 0; i < row; ++i) sums[i] += s[i];
  }
  for (size_t y = 0; y < height; ++y) {
    uint16_t* d = dst + y * row;
    for (size_t i = 0; i < row; ++i) d[i] = static_cast<uint16_t>((factor * sums[i] + 32768) >> 16);
    const uint16_t* enter = line(static_cast<int64_t>(y) + ri + 1);
    const uint16_t* leave = line(static_cast<int64_t>(y) - ri);
    for (size_t i = 0; i < row; ++i) sums[i] += enter[i] - leave[i];
  }
}

}  // namespace

void PostFx::apply(std::span<uint8_t> rgba, uint32_t width, uint32_t height,
                   const qn_core::enh::display::DisplayEnh& enh) {
  const size_t pixels = size_t{width} * height;
  if (!enh.effects_enabled || width == 0 || height == 0 || rgba.size() / 4 < pixels) return;
  if (!(enh.brightness != 0 || enh.saturation != 0 || enh.bloom > 0 || enh.blur > 0)) return;

  const float t = std::clamp(enh.blur, 0.0f, 1.0f);
  const float o = std::clamp(enh.bloom, 0.0f, 1.0f) * 1.5f;
  const float g = std::clamp(enh.brightness, -1.0f, 1.0f) * 255.0f;
  const float h = std::clamp(enh.saturation, -1.0f, 1.0f) + 1.0f;

  const bool blurred = std::max(enh.blur, enh.bloom) > 0;
  if (blurred) {
    // One output pixel per console pixel.
    const uint32_t r = std::max(1u, height / 240);
    const uint32_t factor = (65536 + r) / (2 * r + 1);
    h_pass.resize(pixels * 3);
    v_pass.resize(pixels * 3);
    // Horizontal, RGBA in and RGB out: each row and channel keeps a running sum of the window
    // (edge pixels repeat), averaged with a 16-bit reciprocal so the cost does not depend on r.
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* in = rgba.data() + y * width * 4;
      uint16_t* out = h_pass.data() + y * width * 3;
      for (size_t c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        const int64_t ri = r, last = static_cast<int64_t>(width) - 1;
        auto at = [&](int64_t x) { return uint32_t{in[static_cast<size_t>(std::clamp<int64_t>(x, 0, last)) * 4 + c]}; };
        for (int64_t x = -ri; x <= ri; ++x) sum += at(x);
        for (size_t x = 0; x < width; ++x) {
          out[x * 3 + c] = static_cast<uint16_t>((factor * sum + 32768) >> 16);
          const int64_t xi = static_cast<int64_t>(x);
          sum += at(xi + ri + 1);
          sum -= at(xi - ri);
        }
      }
    }
    blur_columns(h_pass.data(), v_pass.data(), width, height, r, factor, column_sums);
  }

  // The colour pass: per pixel, the same formulas in the same order, several pixels at a time.
  uint8_t* p = rgba.data();
  const uint16_t* b = blurred ? v_pass.data() : nullptr;
  for (size_t i = 0; i < pixels; ++i) {
    float c[3];
    for (size_t k = 0; k < 3; ++k) {
      const float cv = p[i * 4 + k];
      if (b) {
        const float bv = b[i * 3 + k];
        c[k] = cv + t * (bv - cv) + o * std::max(bv - 128.0f, 0.0f);
      } else {
        c[k] = cv;
      }
    }
    const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    for (size_t k = 0; k < 3; ++k) {
      const float out = std::clamp(g + luma + h * (c[k] - luma), 0.0f, 255.0f);
      p[i * 4 + k] = saturate<uint8_t>(out);
    }
  }
}

}  // namespace qn_native::display_enh
