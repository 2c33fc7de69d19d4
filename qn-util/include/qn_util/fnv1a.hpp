#pragma once
#include <cstdint>

#include "qn_util/bytes.hpp"

namespace qn_util {

inline constexpr uint64_t kFnv1aOffset = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnv1aPrime = 0x100000001b3ull;

// FNV-1a 64; pass the previous result as `state` to continue a hash over several pieces.
constexpr uint64_t fnv1a64(ByteView data, uint64_t state = kFnv1aOffset) {
  for (uint8_t b : data) {
    state ^= b;
    state *= kFnv1aPrime;
  }
  return state;
}

}  // namespace qn_util
