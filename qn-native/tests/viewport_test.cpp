/*
 * Checks compute_viewport, viewport_crop_texels and blit_viewport. The viewport is pinned by
 * hand-worked cases and by invariants over seeded random sizes. The blit is compared pixel by
 * pixel with a direct nearest-neighbour loop over the same viewport. Each blit test takes its
 * Viewport from compute_viewport, so those tests rely on the rectangle it returns.
 */
#include "qn_native/display/viewport.hpp"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace qn_native::app {
namespace {

// Each case pins all seven result fields. Worked example for the first case: 640/256 = 2.5 and
// 480/240 = 2, so the scale is 2 and the picture is 512x480. That leaves x = (640 - 512) / 2 = 64.
TEST(Viewport, FixedCases) {
  struct Case {
    const char* what;
    uint32_t sw, sh, tw, th;
    bool integer;
    uint32_t margin;
    Viewport want;
  };
  // Integer floor: the scales are 1000/256 ≈ 3.9 and 1000/240 ≈ 4.2, so the floor is 3, giving
  // 768x720 at (116, 140). A zero dimension on either side gives scale 1 and an empty rectangle.
  const Case cases[] = {
      {"fit, 4:3 window", 640, 480, 256, 240, false, 0, {0, 256, 2.0, 64, 0, 512, 480}},
      {"integer, 4:3 window", 640, 480, 256, 240, true, 0, {0, 256, 2.0, 64, 0, 512, 480}},
      // Six margin tiles at scale 1: filling the height needs 1584 pixels, which fit.
      {"fit, 6 tiles into 1080p", 1920, 1080, 352, 240, false, 8, {0, 352, 4.5, 168, 0, 1584, 1080}},
      // 20 texels too wide at fill_h 2: 10 per side, within the 16-texel margin allowance of 8 x 2.
      {"fit, cropped in the margin", 684, 480, 352, 240, false, 8, {5, 342, 2.0, 0, 0, 684, 480}},
      // Same surface with no croppable margin: scaled to the width and letterboxed.
      {"fit, letterboxed", 684, 480, 352, 240, false, 0, {0, 352, 684.0 / 352, 0, 7, 684, 466}},
      {"integer, smaller than the texture", 128, 120, 256, 240, true, 0, {0, 256, 0.5, 0, 0, 128, 120}},
      {"integer, floor", 1000, 1000, 256, 240, true, 0, {0, 256, 3.0, 116, 140, 768, 720}},
      {"zero surface width", 0, 480, 256, 240, false, 8, {0, 256, 1.0, 0, 0, 0, 0}},
      {"zero texture height", 640, 480, 256, 0, true, 0, {0, 256, 1.0, 0, 0, 0, 0}},
  };
  // Doubles are compared with EXPECT_DOUBLE_EQ because a fit scale such as 684/352 is not a whole
  // number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Viewport v = compute_viewport(c.sw, c.sh, c.tw, c.th, c.integer, c.margin);
    EXPECT_DOUBLE_EQ(v.src_x, c.want.src_x);
    EXPECT_DOUBLE_EQ(v.src_w, c.want.src_w);
    EXPECT_DOUBLE_EQ(v.scale, c.want.scale);
    EXPECT_EQ(v.x, c.want.x);
    EXPECT_EQ(v.y, c.want.y);
    EXPECT_EQ(v.w, c.want.w);
    EXPECT_EQ(v.h, c.want.h);
  }
}

TEST(Viewport, CropsOneTileColumnOfTexelsInWidescreen) {
  // These cases give 8 texels per scale step when there are margin tiles, and 0 without them. At
  // scale 4 and 11 tiles, that is 8 x 4 = 32.
  EXPECT_EQ(viewport_crop_texels(0, 4), 0u);
  EXPECT_EQ(viewport_crop_texels(11, 1), 8u);
  EXPECT_EQ(viewport_crop_texels(11, 4), 32u);
}

TEST(Viewport, RandomSizesStayInsideCentredAndCropOnlyTheMargin) {
  // A fixed seed makes every run check the same 20,000 sizes, so a failure can be repeated.
  std::mt19937 rng(34);
  std::uniform_int_distribution<uint32_t> surface(1, 4000), tex(1, 3000), tiles(0, 20), scale(1, 8);
  for (int n = 0; n < 20000; ++n) {
    const uint32_t sw = surface(rng), sh = surface(rng);
    const uint32_t s = scale(rng), t = tiles(rng);
    // Mostly real presenter sizes, some arbitrary ones.
    const bool real = n % 4 != 0;
    // A real presenter texture is 256 wide plus 16 texels per tile count, times the scale. For
    // example, t = 6 and s = 2 give (256 + 96) x 2 = 704 by 480.
    const uint32_t tw = real ? (256 + 16 * t) * s : tex(rng);
    const uint32_t th = real ? 240 * s : tex(rng);
    const uint32_t margin = viewport_crop_texels(static_cast<uint8_t>(t), s);
    const bool integer = n % 2 == 0;
    const Viewport v = compute_viewport(sw, sh, tw, th, integer, margin);
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " tex " << tw << "x" << th << " margin " << margin
                                    << (integer ? " integer" : " fit"));
    // The rectangle is never empty, even when the surface is 1 pixel and the texture is 3000.
    ASSERT_GE(v.w, 1u);
    ASSERT_GE(v.h, 1u);
    ASSERT_LE(v.x + v.w, sw);
    ASSERT_LE(v.y + v.h, sh);
    // The centring uses integer division, so an odd leftover puts the extra pixel on the right or
    // bottom.
    ASSERT_EQ(v.x, (sw - v.w) / 2);
    ASSERT_EQ(v.y, (sh - v.h) / 2);
    ASSERT_GT(v.scale, 0.0);
    ASSERT_GE(v.src_x, 0.0);
    // Cropping takes equal amounts from both sides, so the sampled span plus both crops is exactly
    // the texture width.
    ASSERT_DOUBLE_EQ(v.src_x * 2 + v.src_w, tw);
    // Only whole tile columns of the margin go: never more than the margin per side.
    ASSERT_LE(v.src_x, margin + 1e-6);
    // Integer mode never crops. Its scale is whole whenever it is at least 1; a shrink below 1,
    // such as 0.5, may be fractional.
    if (integer) {
      ASSERT_EQ(v.src_x, 0.0);
      if (v.scale >= 1.0) {
        ASSERT_EQ(v.scale, std::floor(v.scale));
      }
    }
  }
}

// Pixel (x, y) of a w-wide picture as four distinct-ish bytes.
std::vector<uint8_t> numbered(uint32_t w, uint32_t h) {
  // Byte 2 folds the high bits of x and y together, so pixels 256 apart in x, or 16 apart in y,
  // still differ somewhere.
  std::vector<uint8_t> p(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t{y} * w + x) * 4];
      q[0] = static_cast<uint8_t>(x);
      q[1] = static_cast<uint8_t>(y);
      q[2] = static_cast<uint8_t>(x >> 8 | y >> 4);
      q[3] = 255;
    }
  }
  return p;
}

bool all_black(const std::vector<uint8_t>& out, uint32_t w, uint32_t h) {
  // A wrong-sized output counts as not black, so an empty result fails these checks.
  if (out.size() != size_t{w} * h * 4) return false;
  // Black here means opaque: each pixel must be 0, 0, 0, 255.
  for (size_t i = 0; i < out.size(); i += 4) {
    if (out[i] != 0 || out[i + 1] != 0 || out[i + 2] != 0 || out[i + 3] != 255) return false;
  }
  return true;
}

TEST(Viewport, BlitIsBlackWithoutAPictureToDraw) {
  const auto src = numbered(256, 240);
  const Viewport v = compute_viewport(640, 480, 256, 240, false, 0);
  // In order, the cases are: a viewport computed for a zero-height texture, a zero source width,
  // and a source one pixel shorter than 256x240 needs.
  EXPECT_TRUE(all_black(blit_viewport(src, 256, 240, 640, 480, compute_viewport(640, 480, 256, 0, false, 0)), 640, 480));
  EXPECT_TRUE(all_black(blit_viewport(src, 0, 240, 640, 480, v), 640, 480));
  EXPECT_TRUE(all_black(blit_viewport({src.data(), src.size() - 4}, 256, 240, 640, 480, v), 640, 480));
  // A zero-width surface yields no bytes at all, not a black picture.
  EXPECT_TRUE(blit_viewport(src, 256, 240, 0, 480, v).empty());
  // A rectangle that starts past the surface draws nothing.
  Viewport off = v;
  // With x equal to the surface width, x + w overruns, and nothing is drawn.
  off.x = 640;
  EXPECT_TRUE(all_black(blit_viewport(src, 256, 240, 640, 480, off), 640, 480));
}

TEST(Viewport, BlitSamplesPixelCentresLikeADirectLoop) {
  struct Case {
    uint32_t tw, th, sw, sh, margin;
    bool integer;
  };
  // The 37x11 into 301x97 case gives a scale with no simple fraction, so rounding of sample
  // positions shows.
  const Case cases[] = {{352, 240, 684, 480, 8, false},  // cropped
                        {256, 240, 640, 480, 0, false},
                        {352, 240, 1000, 700, 0, false},  // fractional, letterboxed
                        {256, 240, 100, 90, 0, true},     // shrunk
                        {37, 11, 301, 97, 0, false}};
  for (const Case& c : cases) {
    const auto src = numbered(c.tw, c.th);
    const Viewport v = compute_viewport(c.sw, c.sh, c.tw, c.th, c.integer, c.margin);
    const auto out = blit_viewport(src, c.tw, c.th, c.sw, c.sh, v);
    ASSERT_EQ(out.size(), size_t{c.sw} * c.sh * 4);
    // The expected image starts as opaque black, the same background the blit leaves outside the
    // rectangle.
    std::vector<uint8_t> want(out.size(), 0);
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    for (uint32_t i = 0; i < v.h; ++i) {
      for (uint32_t j = 0; j < v.w; ++j) {
        // Each output pixel samples at its centre. Rows map the whole texture height over v.h;
        // columns map src_x .. src_x + src_w over v.w. At scale 2, column 0 samples 0.25, so it
        // takes texel 0.
        const double fy = static_cast<double>(c.th) / v.h * (i + 0.5);
        const double fx = v.src_x + v.src_w / v.w * (j + 0.5);
        // The clamp keeps a centre that rounds up to the far edge on the last texel.
        const uint32_t sy = std::min(static_cast<uint32_t>(fy), c.th - 1);
        const uint32_t sx = std::min(static_cast<uint32_t>(fx), c.tw - 1);
        for (int k = 0; k < 4; ++k) {
          want[((size_t{v.y} + i) * c.sw + v.x + j) * 4 + k] = src[(size_t{sy} * c.tw + sx) * 4 + k];
        }
      }
    }
    EXPECT_EQ(out, want) << c.tw << "x" << c.th << " into " << c.sw << "x" << c.sh;
  }
}

}  // namespace
}  // namespace qn_native::app
