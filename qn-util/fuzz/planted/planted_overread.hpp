#pragma once
// Test-only: a deliberate fault that the fuzz build must find. Never linked into the program.

#include <cstdint>

#include "qn_util/bytes.hpp"

namespace qn_util::planted {

// Copies the input to the heap and reads the byte just past the copy.
uint8_t read_one_past(ByteView input);

}  // namespace qn_util::planted
