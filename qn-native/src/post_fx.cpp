#include "qn_native/post_fx.hpp"

#include <algorithm>
#include <array>

namespace qn_native::display_enh {
namespace {

// The horizontal pass over one row, RGBA in and RGB out: a running sum of the window per
// channel (edge pixels repeat), averaged with a 16-bit reciprocal so the cost does not depend
// on r. Only near the row's ends does a window index need clamping.
void blur_row(const uint8_t* in, uint16_t* out, size_t width, uint32_t r, uint32_t factor) {
  const int64_t ri = r;
  const int64_t w = static_cast<int64_t>(width);
  const auto at = [&](int64_t x) { return in + static_cast<size_t>(std::clamp<int64_t>(x, 0, w - 1)) * 4; };
  uint32_t s0 = 0, s1 = 0, s2 = 0;
  for (int64_t x = -ri; x <= ri; ++x) {
    const uint8_t* p = at(x);
    s0 += p[0];
    s1 += p[1];
    s2 += p[2];
  }
  const auto step = [&](int64_t x, const uint8_t* enter, const uint8_t* leave) {
    uint16_t* o = out + x * 3;
    o[0] = static_cast<uint16_t>((factor * s0 + 32768) >> 16);
    o[1] = static_cast<uint16_t>((factor * s1 + 32768) >> 16);
    o[2] = static_cast<uint16_t>((factor * s2 + 32768) >> 16);
    s0 += enter[0] - leave[0];
    s1 += enter[1] - leave[1];
    s2 += enter[2] - leave[2];
  };
  // [lo, hi): both ends of the next window lie inside the row.
  const int64_t lo = std::min(ri, w);
  const int64_t hi = std::max(lo, w - ri - 1);
  int64_t x = 0;
  for (; x < lo; ++x) step(x, at(x + ri + 1), at(x - ri));
  for (; x < hi; ++x) step(x, in + (x + ri + 1) * 4, in + (x - ri) * 4);
  for (; x < w; ++x) step(x, at(x + ri + 1), at(x - ri));
}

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

constexpr size_t BLOCK = 256;

struct ColourPass {
  float t, o, g, h;

  // BLOCK pixels: RGBA bytes in place, the blurred RGB values beside them (or none).
  void run(uint8_t* px, const uint16_t* blurred) const {
    alignas(32) float c[3][BLOCK];
    alignas(32) float luma[BLOCK];
    for (size_t k = 0; k < 3; ++k) {
      for (size_t i = 0; i < BLOCK; ++i) c[k][i] = px[i * 4 + k];
    }
    if (blurred) {
      for (size_t k = 0; k < 3; ++k) {
        for (size_t i = 0; i < BLOCK; ++i) {
          const float b = blurred[i * 3 + k];
          const float cv = c[k][i];
          const float over = b - 128.0f;
          c[k][i] = cv + t * (b - cv) + o * (over > 0.0f ? over : 0.0f);
        }
      }
    }
    for (size_t i = 0; i < BLOCK; ++i) luma[i] = 0.299f * c[0][i] + 0.587f * c[1][i] + 0.114f * c[2][i];
    for (size_t k = 0; k < 3; ++k) {
      for (size_t i = 0; i < BLOCK; ++i) {
        float v = g + luma[i] + h * (c[k][i] - luma[i]);
        // Clamped to 0..255 (a NaN, which cannot come from clamped options, gives 0), then
        // truncated.
        v = v > 0.0f ? v : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        px[i * 4 + k] = static_cast<uint8_t>(static_cast<int32_t>(v));
      }
    }
  }
};

}  // namespace

bool PostFx::changes_picture(const qn_core::enh::display::DisplayEnh& enh) {
  return enh.effects_enabled && (enh.brightness != 0 || enh.saturation != 0 || enh.bloom > 0 || enh.blur > 0);
}

void PostFx::apply(std::span<uint8_t> rgba, uint32_t width, uint32_t height,
                   const qn_core::enh::display::DisplayEnh& enh) {
  const size_t pixels = size_t{width} * height;
  if (!changes_picture(enh) || width == 0 || height == 0 || rgba.size() / 4 < pixels) return;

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
      blur_row(rgba.data() + y * width * 4, h_pass.data() + y * width * 3, width, r, factor);
    }
    blur_columns(h_pass.data(), v_pass.data(), width, height, r, factor, column_sums);
  }

  // The colour pass, a block of pixels at a time: de-interleaved into float lanes so each
  // step is one plain loop the compiler runs on vectors. The formulas and their order are the
  // per-pixel ones, so the result is the same bit for bit.
  const ColourPass pass{t, o, g, h};
  uint8_t* p = rgba.data();
  const uint16_t* bl = blurred ? v_pass.data() : nullptr;
  size_t i = 0;
  for (; i + BLOCK <= pixels; i += BLOCK) pass.run(p + i * 4, bl ? bl + i * 3 : nullptr);
  if (i < pixels) {
    // The tail through a whole block of scratch, so the loops keep their fixed length.
    const size_t n = pixels - i;
    std::array<uint8_t, BLOCK * 4> tail{};
    std::array<uint16_t, BLOCK * 3> tail_blur{};
    std::copy_n(p + i * 4, n * 4, tail.data());
    if (bl) std::copy_n(bl + i * 3, n * 3, tail_blur.data());
    pass.run(tail.data(), bl ? tail_blur.data() : nullptr);
    std::copy_n(tail.data(), n * 4, p + i * 4);
  }
}

}  // namespace qn_native::display_enh
