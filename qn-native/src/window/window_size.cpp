/*
 * Chooses the window's first logical size from a fixed present size, the picture size, the monitor
 * and a requested scale.
 */
#include "qn_native/window/window_size.hpp"

#include <algorithm>

namespace qn_native::window_size {

LogicalSize initial_window_size(std::optional<Extent> present_size, Extent picture, std::optional<Extent> monitor,
                                std::optional<uint32_t> window_scale) {
  // A fixed present size is used as is, with no monitor check.
  if (present_size) return {double(present_size->width), double(present_size->height)};
  const uint64_t w = std::max<uint32_t>(picture.width, 1), h = std::max<uint32_t>(picture.height, 1);
  if (!monitor) {
    // With no monitor known, the scale is 3, or the requested scale with 0 raised to 1. For
    // example, 256x240 at 3 gives 768x720.
    const uint64_t k = window_scale ? std::max<uint32_t>(*window_scale, 1) : 3;
    return {double(k * w), double(k * h)};
  }
  const uint64_t room_w = monitor->width > MONITOR_MARGIN_W ? monitor->width - MONITOR_MARGIN_W : 1;
  const uint64_t room_h = monitor->height > MONITOR_MARGIN_H ? monitor->height - MONITOR_MARGIN_H : 1;
  const auto fits = [&](uint64_t k) { return k * w <= room_w && k * h <= room_h; };
  uint64_t k = 1;
  if (window_scale) {
    // Tries the requested scale downward, stopping at 2. With room 1000x800 and a 256x240 picture,
    // 5 and 4 fail and 3 fits.
    for (uint64_t n = *window_scale; n >= 2; --n) {
      if (fits(n)) {
        k = n;
        break;
      }
    }
  } else {
    k = fits(3) ? 3 : fits(2) ? 2 : 1;
  }
  // Here k is 1 and still too big, so both sides shrink by the smaller room ratio, keeping the
  // aspect.
  if (!fits(k)) {
    const double f = std::min(double(room_w) / double(w), double(room_h) / double(h));
    return {std::max(f * double(w), 1.0), f * double(h)};
  }
  return {double(k * w), double(k * h)};
}

uint32_t clamp_window_scale(uint32_t scale) { return std::clamp<uint32_t>(scale, 1, 8); }

}  // namespace qn_native::window_size
