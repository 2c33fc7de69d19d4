#pragma once
// The number and switch forms of the command lines (windowed and headless): one reading for
// every option, so "+3" and " 3", or "on" and "1", mean the same everywhere.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qn_native::num {

// The plain unsigned decimal form: an optional "+", then one or more ASCII digits and
// nothing else; the value must fit T. No blanks, no "-", no locale.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal floating-point number after trimming white space: an optional "+" or "-",
// digits with an optional fraction and exponent, or "inf", "infinity" and "nan" in any
// case (callers' range checks turn those away). Hexadecimal forms are refused.
std::optional<float> parse_float(std::string_view text);

// A switch: "1", "on", "true" or "0", "off", "false", exactly.
inline std::optional<bool> parse_on_off(std::string_view text) {
  if (text == "1" || text == "on" || text == "true") return true;
  if (text == "0" || text == "off" || text == "false") return false;
  return std::nullopt;
}

}  // namespace qn_native::num
