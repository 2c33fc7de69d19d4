#include "qn_native/display/post_fx.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace qn_native::display_enh {
namespace {

using qn_core::enh::display::DisplayEnh;

// The effects written out the plain way: an O(r) box blur per pixel and the colour formulas
// one pixel at a time.
std::vector<uint8_t> reference(std::vector<uint8_t> p, uint32_t w, uint32_t h, const DisplayEnh& e) {
  const float t = std::clamp(e.blur, 0.0f, 1.0f);
  const float o = std::clamp(e.bloom, 0.0f, 1.0f) * 1.5f;
  const float g = std::clamp(e.brightness, -1.0f, 1.0f) * 255.0f;
  const float s = std::clamp(e.saturation, -1.0f, 1.0f) + 1.0f;
  const bool blurred = std::max(e.blur, e.bloom) > 0;
  const int r = std::max(1, static_cast<int>(h / 240));
  const uint32_t f = (65536 + r) / (2 * r + 1);
  const int wi = static_cast<int>(w), hi = static_cast<int>(h);
  std::vector<uint32_t> hp(size_t{w} * h * 3), vp(hp.size());
  if (blurred) {
    for (int y = 0; y < hi; ++y)
      for (int x = 0; x < wi; ++x)
        for (int c = 0; c < 3; ++c) {
          uint32_t sum = 0;
          for (int k = -r; k <= r; ++k) sum += p[(size_t(y) * w + std::clamp(x + k, 0, wi - 1)) * 4 + c];
          hp[(size_t(y) * w + x) * 3 + c] = (f * sum + 32768) >> 16;
        }
    for (int y = 0; y < hi; ++y)
      for (int x = 0; x < wi; ++x)
        for (int c = 0; c < 3; ++c) {
          uint32_t sum = 0;
          for (int k = -r; k <= r; ++k) sum += hp[(size_t(std::clamp(y + k, 0, hi - 1)) * w + x) * 3 + c];
          vp[(size_t(y) * w + x) * 3 + c] = (f * sum + 32768) >> 16;
        }
  }
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    float c[3];
    for (int k = 0; k < 3; ++k) {
      const float cv = p[i * 4 + k];
      const float bv = static_cast<float>(vp[i * 3 + k]);
      c[k] = blurred ? cv + t * (bv - cv) + o * std::max(bv - 128.0f, 0.0f) : cv;
    }
    const float l = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    for (int k = 0; k < 3; ++k) {
      const float v = g + l + s * (c[k] - l);
      p[i * 4 + k] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return p;
}

DisplayEnh effects(float brightness, float saturation, float bloom, float blur) {
  DisplayEnh e;
  e.effects_enabled = true;
  e.brightness = brightness;
  e.saturation = saturation;
  e.bloom = bloom;
  e.blur = blur;
  return e;
}

std::vector<uint8_t> random_picture(std::mt19937& rng, uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t{w} * h * 4);
  for (auto& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

TEST(PostFx, EqualsThePlainFormulasOnRandomPictures) {
  std::mt19937 rng(7116);
  std::uniform_real_distribution<float> signed_unit(-1, 1), unit(0, 1);
  struct Size {
    uint32_t w, h;
  };
  // Heights that give radii 1, 2, 4 and 8, and 128, past which sums need more than 16 bits;
  // widths narrower than the window, and odd ones that leave a vector loop's tail.
  const Size sizes[] = {{37, 23}, {100, 240}, {61, 480}, {23, 960}, {2, 1}, {3, 1920}, {19, 1930}, {1, 30720}};
  for (const bool baseline : {false, true}) {
    PostFx fx;
    fx.baseline_vectors = baseline;
    for (const Size sz : sizes) {
      for (int n = 0; n < 4; ++n) {
        const DisplayEnh e =
            effects(signed_unit(rng), signed_unit(rng), n % 2 ? unit(rng) : 0, n >= 2 ? unit(rng) : 0);
        const auto pic = random_picture(rng, sz.w, sz.h);
        const auto want = reference(pic, sz.w, sz.h, e);
        auto got = pic;
        fx.apply(got, sz.w, sz.h, e);
        ASSERT_EQ(got, want) << sz.w << "x" << sz.h << " case " << n << (baseline ? " baseline" : "");
        // Into another buffer, as the display runs it: the same picture, the source untouched.
        std::vector<uint8_t> out(pic.size(), 1);
        const auto source = pic;
        fx.apply(source, out, sz.w, sz.h, e);
        ASSERT_EQ(out, want) << sz.w << "x" << sz.h << " case " << n;
      }
    }
  }
}

TEST(PostFx, EdgeCases) {
  PostFx fx;
  std::mt19937 rng(3);
  const auto pic = random_picture(rng, 16, 8);

  // Switched off, or nothing to do, or a short buffer: untouched.
  DisplayEnh off = effects(1, -1, 1, 1);
  off.effects_enabled = false;
  for (const DisplayEnh& e : {off, effects(0, 0, 0, 0)}) {
    auto p = pic;
    fx.apply(p, 16, 8, e);
    EXPECT_EQ(p, pic);
  }
  std::vector<uint8_t> copied(pic.size());
  fx.apply(pic, copied, 16, 8, off);
  EXPECT_EQ(copied, pic);
  auto short_buffer = pic;
  fx.apply(std::span(short_buffer).first(pic.size() - 1), 16, 8, effects(1, 0, 0, 0));
  EXPECT_EQ(short_buffer, pic);

  // Brightness 1: white; alpha kept.
  auto white = pic;
  fx.apply(white, 16, 8, effects(1, 0, 0, 0));
  for (size_t i = 0; i < white.size(); ++i) ASSERT_EQ(white[i], i % 4 == 3 ? pic[i] : 255) << i;

  // Saturation -1: every channel is the luma.
  auto grey = pic;
  fx.apply(grey, 16, 8, effects(0, -1, 0, 0));
  for (size_t i = 0; i < grey.size(); i += 4) {
    const float l = 0.299f * pic[i] + 0.587f * pic[i + 1] + 0.114f * pic[i + 2];
    const auto want = static_cast<uint8_t>(l);
    ASSERT_EQ(grey[i], want);
    ASSERT_EQ(grey[i + 1], want);
    ASSERT_EQ(grey[i + 2], want);
  }

  // Bloom on a flat picture (its blur is itself): 228 gains 150 and clips, 128 and below gain nothing.
  std::vector<uint8_t> flat(8 * 4 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 228;
    flat[i + 1] = 128;
    flat[i + 2] = 60;
    flat[i + 3] = 255;
  }
  auto bloomed = flat;
  fx.apply(bloomed, 8, 4, effects(0, 0, 1, 0));
  for (size_t i = 0; i < bloomed.size(); i += 4) {
    ASSERT_EQ(bloomed[i], 255);
    ASSERT_EQ(bloomed[i + 1], 128);
    ASSERT_EQ(bloomed[i + 2], 60);
  }
  // Bloom 0.3 on a 180 pixel: 180 + 0.45 x 52 = 203.4.
  std::vector<uint8_t> mid{180, 180, 180, 255};
  fx.apply(mid, 1, 1, effects(0, 0, 0.3f, 0));
  EXPECT_EQ(mid[0], 203);

  // A 1x1 picture at full blur is its own average.
  std::vector<uint8_t> one{17, 99, 201, 77};
  fx.apply(one, 1, 1, effects(0, 0, 0, 1));
  EXPECT_EQ(one, (std::vector<uint8_t>{17, 99, 201, 77}));
}

}  // namespace
}  // namespace qn_native::display_enh
