#pragma once
// The netplay state hash: FNV-1a 64 over byte slices in order, as if they were one run.

#include <cstdint>
#include <initializer_list>
#include <span>

#include "qn_util/bytes.hpp"

namespace qn_net::hash {

uint64_t hash_state(std::span<const qn_util::ByteView> slices);
inline uint64_t hash_state(std::initializer_list<qn_util::ByteView> slices) {
  return hash_state(std::span<const qn_util::ByteView>(slices.begin(), slices.size()));
}

}  // namespace qn_net::hash
