#include "qn_render/numeric.hpp"

#include <charconv>

namespace qn_render::numeric {

std::string decimal(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : v < 0 ? "-inf" : "inf";
  // Fixed notation of the shortest round-trip digits: at most 309 integer digits plus sign,
  // and at most 1074 fraction digits for the smallest subnormal.
  char buf[1100];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string decimal_with_fraction(double v) {
  std::string s = decimal(v);
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace qn_render::numeric
