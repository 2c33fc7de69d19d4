#pragma once
// The cartridge's MMC1 mapper: a five-write serial port into four 5-bit registers that select
// PRG banks, CHR banks and mirroring.

#include <cstddef>
#include <cstdint>

namespace qn_core::cpu {

struct Mmc1 {
  uint8_t shift = 0;
  uint8_t count = 0;       // writes received since the last reset, 0-4
  uint8_t control = 0x0C;  // bits 0-1 mirroring, 2-3 PRG mode, 4 CHR mode
  uint8_t chr0 = 0;
  uint8_t chr1 = 0;
  uint8_t prg = 0;

  // One CPU write to $8000-$FFFF.
  void write(uint16_t addr, uint8_t value);
  // Offset into a PRG image of `prg_len` bytes (at least 16 KiB) of a CPU address $8000-$FFFF.
  static size_t map_prg(uint8_t control, uint8_t prg, uint16_t addr, size_t prg_len);

  friend bool operator==(const Mmc1&, const Mmc1&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("shift", r.shift...);
    v.value("count", r.count...);
    v.value("control", r.control...);
    v.value("chr0", r.chr0...);
    v.value("chr1", r.chr1...);
    v.value("prg", r.prg...);
  }
};

}  // namespace qn_core::cpu
