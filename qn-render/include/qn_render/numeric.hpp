#pragma once
// Floating-point values turned into integers and texts the one way the renderer allows:
// conversions saturate instead of invoking undefined behaviour on values out of range, and
// numbers in messages read the way their author wrote them.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>

namespace qn_render::numeric {

// The integer nearest below-or-equal in magnitude (truncation), clamped to T's range; NaN is 0.
template <std::integral T, std::floating_point F>
T saturate(F v) {
  if (std::isnan(v)) return 0;
  // Both limits are powers of two (or one less), so the comparisons are exact.
  if (v <= static_cast<F>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<F>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Rounded to the nearest integer, halves away from zero, then saturated.
template <std::integral T, std::floating_point F>
T round_saturate(F v) {
  return saturate<T>(std::round(v));
}

// Shortest decimal that reads back to v, without exponent: "300", "0.5", "-4096.25".
std::string decimal(double v);
// The same with a fractional part always present: "300.0", "0.5".
std::string decimal_with_fraction(double v);

}  // namespace qn_render::numeric
