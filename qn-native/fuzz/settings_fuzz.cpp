// Arbitrary bytes as a settings file: the reader never crashes, and whatever it accepts is
// a whole record that writes and reads back unchanged (nothing half-read escapes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qn_native/settings/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qn_native::config::NativeConfig;
  const auto config = NativeConfig::from_json({data, size});
  if (!config) return 0;
  const auto text = config->to_json();
  if (!text) return 0;  // a text field that is not UTF-8 cannot be written: refused, not lost
  const auto again = NativeConfig::from_json(qn_util::as_bytes(*text));
  if (!again || !(*again == *config)) std::abort();
  return 0;
}
