#include "qn_render/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace qn_render::camera {
namespace {

TEST(Camera, FollowsOutsideTheDeadZones) {
  Camera c;
  c.follow(std::array<float, 2>{100, 100}, 1);  // the first target is taken as it is
  EXPECT_TRUE(c.has_position);
  EXPECT_EQ(c.x, 100.0f);
  c.follow(std::array<float, 2>{110, 100}, 1);
  EXPECT_EQ(c.x, 100.0f);
  c.follow(std::array<float, 2>{120, 100}, 1);
  EXPECT_FLOAT_EQ(c.x, 101.44f);
  c.follow(std::array<float, 2>{101.44f, 130}, 1);
  EXPECT_FLOAT_EQ(c.y, 101.08f);
  c.follow(std::nullopt, 1);
  EXPECT_FLOAT_EQ(c.y, 101.08f);
  c.follow(std::array<float, 2>{std::nanf(""), 101.08f}, 1);
  EXPECT_FLOAT_EQ(c.x, 101.44f);
}

TEST(Camera, ZoomEases) {
  Camera c;
  c.follow(std::nullopt, 0.5f);
  EXPECT_EQ(c.zoom, 1.0f);
  c.follow(std::nullopt, 2);
  EXPECT_FLOAT_EQ(c.zoom, 1.15f);
  c.follow(std::nullopt, 2);
  EXPECT_FLOAT_EQ(c.zoom, 1.2775f);
  c.zoom = 1.995f;
  c.follow(std::nullopt, 2);
  EXPECT_EQ(c.zoom, 2.0f);
  c.follow(std::nullopt, std::nanf(""));
  EXPECT_TRUE(std::isnan(c.zoom));
  c.snap({5, 6}, 9);
  EXPECT_EQ(c.zoom, 4.0f);
}

// A 256 x 240 frame at scale 1 whose pixel (x, y) is (x, y, 7).
std::vector<uint8_t> grid(uint32_t w = 256) {
  std::vector<uint8_t> f(size_t{w} * 240 * 4);
  for (uint32_t y = 0; y < 240; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f[(size_t{y} * w + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = 9;
    }
  return f;
}

TEST(Camera, ViewRectangle) {
  const auto f = grid();
  const SourceFrame src{f, 256, 240, 1};
  ViewRect r = view_rect(src, 512, 480, View{10, 120, 2, 0});
  EXPECT_EQ(r.width, 128.0f);
  EXPECT_EQ(r.height, 120.0f);
  EXPECT_EQ(r.left, 0.0f);
  r = view_rect(src, 512, 480, View{250, 120, 2, 0});
  EXPECT_EQ(r.left, 128.0f);
  r = view_rect(src, 512, 480, View{128, 0, 2, 16});
  EXPECT_EQ(r.top, 16.0f);  // never above the status bar
  r = view_rect(src, 1280, 480, View{128, 120, 1, 0});
  EXPECT_EQ(r.left, -192.0f);  // wider than the frame: centred
}

TEST(Camera, ResampleKeepsTheStatusBarAndCentres) {
  const auto f = grid();
  const SourceFrame src{f, 256, 240, 1};
  std::vector<uint8_t> out(512 * 480 * 4, 1);
  resample(src, OutputFrame{out, 512, 480}, View{128, 200, 2, 16}, {});
  auto px = [&](uint32_t x, uint32_t y) { return &out[(size_t{y} * 512 + x) * 4]; };
  EXPECT_EQ(px(0, 0)[1], 0);
  EXPECT_EQ(px(0, 31)[1], 15);   // the top 32 rows: source rows 0..15 unzoomed
  EXPECT_EQ(px(300, 31)[0], 150);
  EXPECT_GE(px(0, 32)[1], 16);  // the zoomed view starts no higher than row 16
  EXPECT_EQ(px(5, 40)[3], 255);

  std::vector<uint8_t> wide(1280 * 480 * 4, 1);
  resample(src, OutputFrame{wide, 1280, 480}, View{128, 120, 1, 0}, {});
  auto wpx = [&](uint32_t x, uint32_t y) { return &wide[(size_t{y} * 1280 + x) * 4]; };
  EXPECT_EQ(wpx(0, 100)[0], 0);
  EXPECT_EQ(wpx(0, 100)[2], 0);  // black band
  EXPECT_EQ(wpx(383, 100)[2], 0);
  EXPECT_EQ(wpx(384, 100)[0], 0);
  EXPECT_EQ(wpx(384, 100)[2], 7);  // the frame starts here
  EXPECT_EQ(wpx(1279, 100)[2], 0);

  // A NaN zoom shows black rather than converting a NaN.
  resample(src, OutputFrame{out, 512, 480}, View{128, 120, std::nanf(""), 0}, {});
  EXPECT_EQ(px(100, 100)[2], 0);
}

TEST(Camera, HudCellsRepaintTheirMaskedPixelsUnzoomed) {
  const auto f = grid();
  const SourceFrame src{f, 256, 240, 1};
  HudCell cell;
  cell.x = 200;
  cell.y = 40;
  cell.mask[3] = 0x81;  // leftmost and rightmost pixels of row 3
  std::vector<uint8_t> out(512 * 480 * 4, 1);
  const HudCell cells[] = {cell};
  resample(src, OutputFrame{out, 512, 480}, View{0, 200, 2, 0}, cells);
  auto px = [&](uint32_t x, uint32_t y) { return &out[(size_t{y} * 512 + x) * 4]; };
  // Unzoomed place: output (2x, 2y). Row 43 is output rows 86 and 87.
  EXPECT_EQ(px(400, 86)[0], 200);
  EXPECT_EQ(px(401, 87)[1], 43);
  EXPECT_EQ(px(414, 86)[0], 207);
  // Unmarked pixels of the cell show the zoomed view (left 0, top 120 at zoom 2: 4 px per pixel).
  EXPECT_EQ(px(402, 86)[0], 100);
  EXPECT_EQ(px(400, 84)[0], 100);
}

// Every output pixel sampled on its own, from the mapping written out: the view's rows and
// columns below the status band, the unzoomed band above it, black outside the frame.
std::vector<uint8_t> sampled_per_pixel(const SourceFrame& src, uint32_t w, uint32_t h, const View& view) {
  const float S = src.scale < 2 ? 1.0f : static_cast<float>(src.scale);
  const float u = static_cast<float>(h) / 240.0f;
  const float m = u * std::clamp(view.zoom, 1.0f, 4.0f);
  const float c0 = (static_cast<float>(src.width) / S - static_cast<float>(w) / u) / 2;
  const ViewRect rect = view_rect(src, w, h, view);
  const float band_rows = std::round(u * static_cast<float>(view.status_rows));
  const uint32_t band = band_rows > 0 ? static_cast<uint32_t>(std::min(band_rows, static_cast<float>(h))) : 0;
  const auto index = [](float v, uint32_t limit) -> int64_t {
    const float f = std::floor(v);
    return std::isfinite(f) && f >= 0 && f < static_cast<float>(limit) ? static_cast<int64_t>(f) : -1;
  };
  const float e = 0.000000001f;
  std::vector<uint8_t> out(size_t{w} * h * 4);
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t k = 0; k < w; ++k) {
      const float jf = static_cast<float>(j), kf = static_cast<float>(k);
      const bool in_band = j < band;
      const int64_t row = in_band ? index(S * jf / u + e, src.height)
                                  : index(rect.top * S + S * (jf - static_cast<float>(band)) / m + e, src.height);
      const int64_t col = in_band ? index(c0 * S + S * kf / u + e, src.width)
                                  : index(rect.left * S + S * kf / m + e, src.width);
      uint8_t* p = &out[(size_t{j} * w + k) * 4];
      p[3] = 255;
      if (row >= 0 && col >= 0) std::copy_n(&src.rgba[(static_cast<size_t>(row) * src.width + col) * 4], 3, p);
    }
  return out;
}

TEST(Camera, ResampleEqualsPerPixelSampling) {
  std::mt19937 rng(7118);
  std::vector<uint8_t> frame(size_t{352 * 4} * (240 * 4) * 4);
  for (auto& b : frame) b = static_cast<uint8_t>(rng());
  struct Case {
    uint32_t width, scale, w, h;
    View view;
  };
  const Case cases[] = {
      {352, 4, 1280, 720, {200, 140, 2, 16}},   // scale 4, zoom 2, a status band
      {352, 4, 1000, 601, {30, 20, 1.37f, 32}},  // fractional zoom and output, at the top left
      {256, 1, 900, 480, {128, 120, 1, 0}},      // wider than the frame: black bands
      {256, 1, 512, 480, {128, 120, std::nanf(""), 8}},
  };
  Resampler r;  // one for all, as the display keeps it while sizes change
  for (const Case& c : cases) {
    const SourceFrame src{std::span(frame).first(size_t{c.width} * c.scale * 240 * c.scale * 4), c.width * c.scale,
                          240 * c.scale, c.scale};
    std::vector<uint8_t> out(size_t{c.w} * c.h * 4, 1);
    r.resample(src, OutputFrame{out, c.w, c.h}, c.view, {});
    const auto want = sampled_per_pixel(src, c.w, c.h, c.view);
    const auto diff = std::mismatch(out.begin(), out.end(), want.begin()).first - out.begin();
    ASSERT_EQ(diff, out.end() - out.begin())
        << c.w << "x" << c.h << ": pixel " << diff / 4 % c.w << ", " << diff / 4 / c.w;
  }
}

}  // namespace
}  // namespace qn_render::camera
