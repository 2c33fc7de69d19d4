#include "qn_render/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace qn_render::camera
