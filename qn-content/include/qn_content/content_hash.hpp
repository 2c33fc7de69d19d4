#pragma once
// The 64-bit identity of the built-in content: FNV-1a steps over every area and the town
// scripts, from a start value of our own so that it can never be taken for a plain FNV-1a
// hash of the same bytes. Netplay peers compare it through the enhancement identity.

#include <cstdint>

#include "qn_util/bytes.hpp"

namespace qn_content {

inline constexpr uint64_t CONTENT_HASH_START = 0x716E2D636F6E7431ull;  // "qn-cont1"

// One FNV-1a 64 step per byte, continuing from `state`.
constexpr uint64_t hash_bytes(qn_util::ByteView bytes, uint64_t state) {
  for (uint8_t b : bytes) {
    state ^= b;
    state *= 0x100000001B3ull;
  }
  return state;
}

struct TableSet;

// The hash of the built-in tables; it does not depend on the switches.
uint64_t content_hash();
// The hash of another table set (with the built-in town scripts), for tools and tests.
uint64_t content_hash(const TableSet& tables);

}  // namespace qn_content
