/*
 * Models the MMC1 serial port and its PRG bank arithmetic. Five writes build a value, and bits
 * 13-14 of the fifth write's address pick control, chr0, chr1 or prg.
 */
#include "qn_core/machine/mmc1.hpp"

namespace qn_core::cpu {

void Mmc1::write(uint16_t addr, uint8_t value) {
  // Bit 7 resets the shift and sets PRG mode 3, which map_prg reads as a switchable $8000 with the
  // last bank fixed at $C000.
  if (value & 0x80) {
    shift = 0;
    count = 0;
    control |= 0x0C;
    return;
  }
  shift = static_cast<uint8_t>((shift >> 1) | ((value & 1) << 4));
  if (count < 4) {
    ++count;
    return;
  }
  const uint8_t v = shift & 0x1F;
  switch ((addr >> 13) & 3) {
    case 0: control = v; break;
    case 1: chr0 = v; break;
    case 2: chr1 = v; break;
    default: prg = v; break;
  }
  shift = 0;
  count = 0;
}

size_t Mmc1::map_prg(uint8_t control, uint8_t prg, uint16_t addr, size_t prg_len) {
  constexpr size_t BANK = 16384;
  const size_t banks = prg_len / BANK;
  const size_t o = addr - 0x8000u;
  switch ((control >> 2) & 3) {
    case 0:
    // Modes 0 and 1 map 32 KiB and drop the bank's low bit. With 8 banks, prg 5 puts bank 4 at
    // $8000 and bank 5 at $C000.
    case 1: return (o + ((prg & 0xFEu) % banks) * BANK) % prg_len;
    case 2: return addr < 0xC000 ? o % prg_len : (prg % banks) * BANK + (addr - 0xC000u);
    default: return addr < 0xC000 ? (prg % banks) * BANK + o : (banks - 1) * BANK + (addr - 0xC000u);
  }
}

}  // namespace qn_core::cpu
