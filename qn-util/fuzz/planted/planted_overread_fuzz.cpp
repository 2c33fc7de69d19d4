// Test-only target: every input reaches the planted over-read, so the fuzz build reports it
// on its first inputs or is broken.
#include <cstddef>
#include <cstdint>

#include "planted_overread.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static volatile uint8_t sink;
  sink = qn_util::planted::read_one_past(qn_util::ByteView(data, size));
  return 0;
}
