/*
 * Formats integers and byte strings as hexadecimal and reads single hex digits: the integer forms
 * pad to a minimum digit count but widen rather than truncate, and bytes give two lowercase digits
 * each.
 */
#include "qn_util/bytes.hpp"

namespace qn_util {
namespace {

std::string hex_digits(uint64_t value, int digits, const char* alphabet) {
  std::string s;
  int n = digits;
  // Never truncate; 16 digits hold every value (and a shift by 64 would be undefined).
  for (uint64_t v = digits >= 16 ? 0 : value >> (4 * digits); v != 0 && n < 16; v >>= 4) ++n;
  s.resize(static_cast<size_t>(n));
  for (int i = n - 1; i >= 0; --i, value >>= 4) s[static_cast<size_t>(i)] = alphabet[value & 0xF];
  return s;
}

}  // namespace

std::string hex_upper(uint64_t value, int digits) { return hex_digits(value, digits, "0123456789ABCDEF"); }
std::string hex_lower(uint64_t value, int digits) { return hex_digits(value, digits, "0123456789abcdef"); }

std::string hex_lower(ByteView bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 0xF]);
  }
  return s;
}

std::optional<uint8_t> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace qn_util
