#pragma once
// The reader of IPS patches (the player-sprite patch): "PATCH", records, "EOF". Reading
// only; the cosmetic step applies the records in file order.

#include <cstdint>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::ips {

struct Record {
  qn_util::Bytes data;  // run-length records expanded
  uint32_t offset = 0;  // 24-bit target offset
  friend bool operator==(const Record&, const Record&) = default;
};

// Run-length records turn 8 bytes of patch into up to 65,535; a patch whose records expand
// past this many bytes in all is refused rather than allocated.
inline constexpr size_t MAX_EXPANDED_BYTES = size_t{64} << 20;

// The records in file order, or the first failure; nothing partial.
RandoResult<std::vector<Record>> parse(qn_util::ByteView patch);

}  // namespace qn_rando::ips
