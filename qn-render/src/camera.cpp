/*
 * Maps a console-sized source frame onto an output frame through a zoomable, following camera,
 * with an unzoomed status band across the top. Camera moves its position and zoom toward a target
 * on each follow call. view_rect turns a View into the visible rectangle in logical units, where
 * 240 logical rows fill the output height. Resampler fills the output by nearest-neighbour lookup
 * through per-column index tables that it keeps between calls. It then redraws HUD cells from the
 * source at band scale over whatever the zoomed view drew, each cell through an 8-by-16 bit mask.
 */
#include "qn_render/camera.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "qn_render/numeric.hpp"
#include "qn_util/result.hpp"

namespace qn_render::camera {

namespace {

constexpr float EPSILON = 0.000000001f;

// std::clamp keeps a NaN, which the view then turns into black rather than a conversion.
float clamp_zoom(float z) { return std::clamp(z, 1.0f, 4.0f); }

// A scale below 2 counts as 1. S is the number of source pixels per logical pixel, so a 512-wide
// frame of scale 2 is 256 logical pixels wide.
float source_scale(const SourceFrame& s) { return s.scale < 2 ? 1.0f : static_cast<float>(s.scale); }

// A mapped coordinate as an index below limit, or -1 when it lies outside (or is not a number).
int64_t index_of(float v, uint32_t limit) {
  const float f = std::floor(v);
  // A floor that is outside 0..limit-1, infinite or NaN gives -1, and the callers draw that as
  // black.
  if (!std::isfinite(f) || f < 0 || f >= static_cast<float>(limit)) return -1;
  return numeric::saturate<int64_t>(f);
}

float round_half_away(float v) { return std::round(v); }

void ease_axis(float& position, float target, float dead_zone) {
  const float d = target - position;
  const float beyond = std::fabs(d) - dead_zone;
  // Only the distance beyond the dead zone is closed, 18% of it per call: position 0, target 20
  // and dead zone 12 give d 20 and beyond 8, so the new position is 1.44.
  if (beyond > 0) position += (d < 0 ? -1.0f : 1.0f) * beyond * 0.18f;
}

}  // namespace

void Camera::snap(std::array<float, 2> position, float z) {
  // Marks the position as set, so the next follow eases from here instead of jumping to its
  // target.
  has_position = true;
  x = position[0];
  y = position[1];
  zoom = clamp_zoom(z);
}

void Camera::follow(std::optional<std::array<float, 2>> target, float target_zoom) {
  const float tz = clamp_zoom(target_zoom);
  // Zoom values written in this file stay within 1..4, so a zoom below 1 did not come from them
  // and jumps straight to the target. Otherwise 15% of the gap is closed per call (1 toward 2
  // gives 1.15), and the last 0.01 snaps into place.
  if (zoom < 1) {
    zoom = tz;
  } else {
    zoom += (tz - zoom) * 0.15f;
    if (std::fabs(zoom - tz) < 0.01f) zoom = tz;
  }
  if (!target) return;
  // The first target sets the position outright. Later targets ease it, with a wider dead zone
  // vertically (24) than horizontally (12).
  if (!has_position) {
    has_position = true;
    x = (*target)[0];
    y = (*target)[1];
    return;
  }
  ease_axis(x, (*target)[0], 12.0f);
  ease_axis(y, (*target)[1], 24.0f);
}

ViewRect view_rect(const SourceFrame& source, uint32_t w, uint32_t h, const View& view) {
  const float S = source_scale(source);
  // u is output pixels per logical row, so h 720 gives u 3. m is the same measure at the view's
  // zoom.
  const float u = static_cast<float>(h) / 240.0f;
  const float zoom = clamp_zoom(view.zoom);
  const float m = u * zoom;
  const float src = static_cast<float>(source.width) / S;
  const float b = static_cast<float>(view.status_rows);
  ViewRect r;
  r.width = static_cast<float>(w) / m;
  // A view wider than the source gets a negative left that centres the source, and the columns
  // outside it come out black. Otherwise the view centres on centre_x, clamped to stay within the
  // source.
  if (r.width >= src)
    r.left = (src - r.width) / 2;
  else
    r.left = std::clamp(view.centre_x - r.width / 2, 0.0f, src - r.width);
  // The status band takes b logical rows drawn at scale u, not zoomed. The view gets the remaining
  // h - u*b output rows, and its top never goes above b.
  r.height = (static_cast<float>(h) - u * b) / m;
  if (r.height >= 240 - b)
    r.top = (240 - b - r.height) / 2 + b;
  else
    r.top = std::clamp(view.centre_y - r.height / 2, b, 240 - r.height);
  const float steps = u * zoom / S;
  // When each source pixel spans a whole number of output pixels, left and top are rounded onto
  // the source pixel grid so every source pixel gets the same width. For example, u 3, zoom 2 and
  // S 2 give steps 3, and left 10.3 becomes round(20.6)/2 = 10.5.
  if (std::fabs(steps - std::round(steps)) < EPSILON) {
    r.left = round_half_away(r.left * S) / S;
    r.top = round_half_away(r.top * S) / S;
  }
  return r;
}

void Resampler::resample(const SourceFrame& source, const OutputFrame& output, const View& view,
                         std::span<const HudCell> cells) {
  const uint32_t w = output.width, h = output.height;
  // Both buffers must hold at least width*height RGBA bytes; a smaller one ends the program
  // through fatal.
  if (output.rgba.size() < size_t{w} * h * 4 || source.rgba.size() < size_t{source.width} * source.height * 4)
    qn_util::fatal("camera::resample: a frame smaller than its size");
  const float S = source_scale(source);
  const float u = static_cast<float>(h) / 240.0f;
  const float m = u * clamp_zoom(view.zoom);
  const float src = static_cast<float>(source.width) / S;
  const ViewRect rect = view_rect(source, w, h, view);
  // c0 is the logical x of output column 0 in the band, which is drawn at scale u and centred. For
  // example, src 256, w 1280 and u 3 give c0 = (256 - 426.7)/2 ≈ -85.3, so the band has black
  // sides.
  const float c0 = (src - static_cast<float>(w) / u) / 2;
  const float band_rows = std::round(u * static_cast<float>(view.status_rows));
  // The band's height in output rows, clamped to h. Zero, negative or NaN status rows give no
  // band.
  const uint32_t band = band_rows > 0 ? static_cast<uint32_t>(std::min(band_rows, static_cast<float>(h))) : 0;

  // Both tables hold one source column per output column, or -1 for black, built once per call and
  // shared by every row. band_columns_ works at scale u starting from c0; view_columns_ works at
  // scale m starting from the view's left edge.
  band_columns_.resize(w);
  view_columns_.resize(w);
  for (uint32_t k = 0; k < w; ++k) {
    const float kf = static_cast<float>(k);
    band_columns_[k] = index_of(c0 * S + S * kf / u + EPSILON, source.width);
    view_columns_[k] = index_of(rect.left * S + S * kf / m + EPSILON, source.width);
  }

  // Whole pixels as 32-bit words, alpha forced opaque.
  constexpr uint32_t OPAQUE = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
  // OPAQUE sets the alpha byte, the fourth in memory, within a native word; an opaque black pixel
  // is that word alone.
  constexpr uint32_t BLACK = OPAQUE;
  const size_t row_bytes = size_t{w} * 4;
  // A zoomed view repeats each source row over several output rows: those are copies of the
  // row above.
  int64_t previous_row = -1;
  bool previous_in_band = false;
  for (uint32_t j = 0; j < h; ++j) {
    const bool in_band = j < band;
    const float jf = static_cast<float>(j);
    // Band rows map at scale u from row 0. View rows start below the band and map at scale m from
    // the view's top.
    const int64_t row = in_band ? index_of(S * jf / u + EPSILON, source.height)
                                : index_of(rect.top * S + S * (jf - static_cast<float>(band)) / m + EPSILON, source.height);
    uint8_t* dst = &output.rgba[size_t{j} * row_bytes];
    // A row can be copied from the one above only when it maps to the same source row through the
    // same column table. Rows outside the source are black under either table.
    if (j > 0 && row == previous_row && (in_band == previous_in_band || row < 0)) {
      std::memcpy(dst, dst - row_bytes, row_bytes);
      continue;
    }
    previous_row = row;
    previous_in_band = in_band;
    if (row < 0) {
      for (uint32_t k = 0; k < w; ++k) std::memcpy(dst + 4 * k, &BLACK, 4);
      continue;
    }
    const uint8_t* src_row = &source.rgba[static_cast<size_t>(row) * source.width * 4];
    const int64_t* cols = (in_band ? band_columns_ : view_columns_).data();
    for (uint32_t k = 0; k < w; ++k) {
      const int64_t c = cols[k];
      uint32_t pixel = BLACK;
      if (c >= 0) {
        std::memcpy(&pixel, src_row + c * 4, 4);
        pixel |= OPAQUE;
      }
      std::memcpy(dst + 4 * k, &pixel, 4);
    }
  }

  for (const HudCell& cell : cells) {
    const float x = static_cast<float>(cell.x), y = static_cast<float>(cell.y);
    // Each HUD cell covers 8 by 16 logical pixels at cell.x, cell.y in band coordinates. j0..j1
    // and k0..k1 are the output rows and columns that can touch it, clipped to the frame.
    const int64_t j0 = std::max<int64_t>(numeric::saturate<int64_t>(std::floor(u * y)), 0);
    const int64_t j1 = std::min<int64_t>(numeric::saturate<int64_t>(std::ceil(u * (y + 16))), h);
    const int64_t k0 = std::max<int64_t>(numeric::saturate<int64_t>(std::floor(u * (x - c0))), 0);
    const int64_t k1 = std::min<int64_t>(numeric::saturate<int64_t>(std::ceil(u * (x + 8 - c0))), w);
    for (int64_t j = j0; j < j1; ++j) {
      const float jf = static_cast<float>(j);
      // cell_row is the row of the cell's mask for this output row, 0 at the cell's top; rows
      // outside 0..15 are skipped.
      const int64_t cell_row = numeric::saturate<int64_t>(std::floor(jf / u + EPSILON)) - cell.y;
      if (cell_row < 0 || cell_row > 15) continue;
      const int64_t row = index_of(S * jf / u + EPSILON, source.height);
      if (row < 0) continue;
      for (int64_t k = k0; k < k1; ++k) {
        const int64_t c = band_columns_[static_cast<size_t>(k)];
        if (c < 0) continue;
        const int64_t cell_col = numeric::saturate<int64_t>(std::floor(static_cast<float>(c) / S)) - cell.x;
        if (cell_col < 0 || cell_col > 7) continue;
        // Mask bits run from the left, so bit 0x80 is the cell's column 0. A set bit copies the
        // source pixel's colour at band scale, with alpha 255, over the view.
        if (!(cell.mask[static_cast<size_t>(cell_row)] & (0x80 >> cell_col))) continue;
        uint8_t* dst = &output.rgba[(static_cast<size_t>(j) * w + static_cast<size_t>(k)) * 4];
        std::memcpy(dst, &source.rgba[(static_cast<size_t>(row) * source.width + static_cast<size_t>(c)) * 4], 3);
        dst[3] = 255;
      }
    }
  }
}

// A fresh Resampler is made on each call, so its column tables are allocated every time rather
// than reused.
void resample(const SourceFrame& source, const OutputFrame& output, const View& view, std::span<const HudCell> cells) {
  Resampler r;
  r.resample(source, output, view, cells);
}

}  // namespace qn_render::camera
