#pragma once
#include <cstdint>

#include "qn_util/bytes.hpp"

namespace qn_util {

// CRC-32 (IEEE 802.3, reflected polynomial $EDB88320, register starts at all ones,
// final complement), fed in pieces.
class Crc32 {
 public:
  void update(ByteView data);
  uint32_t finish() const { return ~reg_; }

 private:
  uint32_t reg_ = 0xFFFFFFFFu;
};

uint32_t crc32(ByteView data);

}  // namespace qn_util
