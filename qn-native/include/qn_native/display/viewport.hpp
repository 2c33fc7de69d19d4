#pragma once
// Fitting the presented picture into a window or output surface of any size: the rectangle
// it is drawn into, and the CPU copy that draws it (the headless runner's; the window draws
// the same rectangle on the GPU).

#include <cstdint>
#include <span>
#include <vector>

namespace qn_native::app {

// The whole texture height is always shown; only columns are ever cropped.
struct Viewport {
  double src_x = 0;  // first visible texture column (texels), 0 unless cropped
  double src_w = 0;  // visible texture columns (texels)
  double scale = 1;  // surface pixels per texel
  uint32_t x = 0;    // drawn rectangle on the surface
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;

  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// `integer` picks whole multiples (when the texture fits at least once) instead of filling
// the height. `margin` is how many texels of each side margin Fit may crop away to fill the
// height; callers pass one tile column (8 x the effective scale) in widescreen, else 0.
// Any size 0 gives the empty rectangle.
Viewport compute_viewport(uint32_t surface_w, uint32_t surface_h, uint32_t tex_w, uint32_t tex_h, bool integer,
                          uint32_t margin);

// The `margin` of compute_viewport for a picture with `wide_tiles` margin tiles per side at
// `effective_scale` pixels per console pixel: one tile column of texels, or 0 without margins.
// (The effects and the camera crop by whole margins in console pixels instead; see
// Display's own margin.)
constexpr uint32_t viewport_crop_texels(uint8_t wide_tiles, uint32_t effective_scale) {
  return wide_tiles != 0 ? 8 * effective_scale : 0;
}

// surface_w x surface_h opaque pixels: black, with the texture drawn into the viewport by
// nearest sampling at pixel centres. A source shorter than tex_w x tex_h pixels draws nothing.
std::vector<uint8_t> blit_viewport(std::span<const uint8_t> rgba, uint32_t tex_w, uint32_t tex_h, uint32_t surface_w,
                                   uint32_t surface_h, const Viewport& viewport);

}  // namespace qn_native::app
