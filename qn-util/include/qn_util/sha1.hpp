/*
 * Computes SHA-1 over data fed in pieces: update may take any split, buf_ holding up to one
 * partial 64-byte block between calls, and finish yields the 20-byte digest; sha1 hashes one
 * buffer at once.
 */
#pragma once
#include <array>
#include <cstdint>

#include "qn_util/bytes.hpp"

namespace qn_util {

using Sha1Digest = std::array<uint8_t, 20>;

// SHA-1 (FIPS 180-4), fed in pieces.
class Sha1 {
 public:
  void update(ByteView data);
  Sha1Digest finish();

 private:
  void block(const uint8_t* p);
  std::array<uint32_t, 5> h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::array<uint8_t, 64> buf_{};
  size_t buf_len_ = 0;
  uint64_t total_ = 0;
};

Sha1Digest sha1(ByteView data);

}  // namespace qn_util
