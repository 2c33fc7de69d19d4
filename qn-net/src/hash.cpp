/*
 * Hashes byte slices into one 64-bit FNV-1a value, each slice seeded with the previous result.
 */
#include "qn_net/hash.hpp"

#include "qn_util/fnv1a.hpp"

namespace qn_net::hash {

uint64_t hash_state(std::span<const qn_util::ByteView> slices) {
  uint64_t h = qn_util::kFnv1aOffset;
  for (const qn_util::ByteView s : slices) h = qn_util::fnv1a64(s, h);
  return h;
}

}  // namespace qn_net::hash
