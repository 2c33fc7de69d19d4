// Any text given as a flag string gives an option record or a flag error, never a crash,
// and every record it gives writes back to a string that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qn_rando/flags.hpp"

namespace {

void check(std::string_view text) {
  const auto parsed = qn_rando::flags::Flags::from_flag_string(text);
  if (!parsed) {
    if (parsed.error().message().empty()) std::abort();
    return;
  }
  const std::string again = parsed->to_flag_string();
  const auto reparsed = qn_rando::flags::Flags::from_flag_string(again);
  if (!reparsed || !(*reparsed == *parsed) || reparsed->to_flag_string() != again) std::abort();
  (void)parsed->describe_changes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  check(raw);
  // The same bytes as a well-formed string, so that random input also reaches the section
  // framing and the field readers rather than stopping at the first character.
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text = "1";
  for (uint8_t b : raw) text += kAlphabet[b & 63u];
  check(text);
  return 0;
}
