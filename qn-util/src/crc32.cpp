/*
 * Computes the reflected CRC-32 (polynomial 0xEDB88320) over data fed in pieces: update carries
 * the register in reg_ between calls, and crc32 runs one buffer through a fresh Crc32.
 * Compile-time tables let update take eight bytes per step.
 */
#include "qn_util/crc32.hpp"

#include <array>

namespace qn_util {
namespace {

// Eight tables let the loop consume eight bytes per step ("slicing by eight");
// table 0 alone is the classic byte-at-a-time table.
constexpr std::array<std::array<uint32_t, 256>, 8> make_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr auto kTables = make_tables();

}  // namespace

void Crc32::update(ByteView data) {
  uint32_t c = reg_;
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n >= 8) {
    const uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  reg_ = c;
}

uint32_t crc32(ByteView data) {
  Crc32 c;
  c.update(data);
  return c.finish();
}

}  // namespace qn_util
