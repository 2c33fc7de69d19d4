#pragma once
// The zoomed view: a small state that eases its zoom and follows a point with a dead zone, and
// the sampling that cuts the visible rectangle out of a composed frame, keeps the status bar at
// the top unzoomed and repaints marked HUD cells at their unzoomed places.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qn_render::camera {

struct Camera {
  bool has_position = false;
  float x = 0;
  float y = 0;
  float zoom = 0;  // below 1: not set yet

  void snap(std::array<float, 2> position, float zoom);
  void follow(std::optional<std::array<float, 2>> target, float target_zoom);
};

// An 8 x 16 console-pixel cell of the status display, repainted unzoomed where its mask is set.
struct HudCell {
  std::array<uint8_t, 16> mask{};  // one byte per row, bit 7 the leftmost column
  int32_t x = 0;
  int32_t y = 0;
};

struct SourceFrame {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;   // pixels
  uint32_t height = 0;
  uint32_t scale = 1;   // pixels per console pixel; below 2 counts as 1
};

struct OutputFrame {
  std::span<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct View {
  float centre_x = 0;
  float centre_y = 0;
  float zoom = 1;
  uint32_t status_rows = 0;
};

struct ViewRect {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

ViewRect view_rect(const SourceFrame& source, uint32_t w, uint32_t h, const View& view);

// Keeps the two column maps between calls, so an unchanged output size allocates nothing.
class Resampler {
 public:
  void resample(const SourceFrame& source, const OutputFrame& output, const View& view, std::span<const HudCell> cells);

 private:
  std::vector<int64_t> band_columns_;
  std::vector<int64_t> view_columns_;
};

// One-off form of Resampler::resample.
void resample(const SourceFrame& source, const OutputFrame& output, const View& view, std::span<const HudCell> cells);

}  // namespace qn_render::camera
