#pragma once
// The size a new window asks for, in logical units: a whole multiple of the one-times game
// picture that fits the primary monitor with room for the desktop's bars, or the largest
// fraction that fits when not even one times does.

#include <cstdint>
#include <optional>

namespace qn_native::window_size {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct Extent {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

// What the monitor keeps for itself: the room is its size minus these.
inline constexpr uint32_t MONITOR_MARGIN_W = 16;
inline constexpr uint32_t MONITOR_MARGIN_H = 120;

// `picture` is the one-times picture (margins included); `monitor` the primary monitor's
// logical size, none when the system names none (then nothing bounds the window);
// `window_scale` the wanted multiple. A present size is taken as it is.
LogicalSize initial_window_size(std::optional<Extent> present_size, Extent picture, std::optional<Extent> monitor,
                                std::optional<uint32_t> window_scale);

// The settings' window_scale: 0 reads as 1, values above 8 as 8.
uint32_t clamp_window_scale(uint32_t scale);

}  // namespace qn_native::window_size
