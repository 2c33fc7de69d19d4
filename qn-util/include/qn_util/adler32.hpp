#pragma once
#include <cstdint>

#include "qn_util/bytes.hpp"

namespace qn_util {

// Adler-32 (the zlib stream checksum), fed in pieces.
class Adler32 {
 public:
  void update(ByteView data);
  uint32_t finish() const { return (b_ << 16) | a_; }

 private:
  uint32_t a_ = 1;
  uint32_t b_ = 0;
};

uint32_t adler32(ByteView data);

}  // namespace qn_util
