// Arbitrary bytes as the GPU crash-guard file: parsing never crashes, and what it keeps
// writes out as a file that reads back as the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qn_native/window/gpu_guard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qn_native::gpu_guard::GuardState;
  const GuardState state = GuardState::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& label : state.crashed) {
    if (label.empty()) std::abort();
  }
  if (state.attempting && state.attempting->empty()) std::abort();
  if (!(GuardState::parse(state.render()) == state)) std::abort();
  return 0;
}
