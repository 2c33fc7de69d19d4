#include "qn_apu/dmc.hpp"

#include "timer.hpp"

namespace qn_apu::dmc {

uint8_t PrgSource::read_byte(uint16_t address) {
  // Signed, so that an image shorter than one bank answers 0 instead of wrapping.
  int64_t offset;
  if (address >= 0xC000)
    offset = static_cast<int64_t>(prg_.size()) - 0x4000 + (address - 0xC000);
  else if (address >= 0x8000)
    offset = address - 0x8000;
  else
    return 0;
  if (offset < 0 || offset >= static_cast<int64_t>(prg_.size())) return 0;
  return prg_[static_cast<size_t>(offset)];
}

void Dmc::skip(uint64_t cycles) {
  // An idle output unit only counts its bits down; each new output cycle stays silent.
  const uint64_t bits = advance_timer(timer, DMC_RATES[rate_index], cycles) % 8;
  bits_remaining = static_cast<uint8_t>((bits_remaining + 8 - bits) % 8);
}

void Dmc::step() {
  timer = DMC_RATES[rate_index];

  if (bytes_remaining != 0 && !buffer_full) {
    buffer = source->read_byte(address);
    buffer_full = true;
    address = address == 0xFFFF ? 0x8000 : static_cast<uint16_t>(address + 1);
    if (--bytes_remaining == 0 && loop) restart();
  }

  if (bits_remaining == 0) {
    bits_remaining = 8;
    silence = !buffer_full;
    if (buffer_full) {
      shift = buffer;
      buffer_full = false;
    }
  }
  if (!silence) {
    if (shift & 1) {
      if (output_level <= 125) output_level = static_cast<uint8_t>(output_level + 2);
    } else if (output_level >= 2) {
      output_level = static_cast<uint8_t>(output_level - 2);
    }
    shift >>= 1;
  }
  --bits_remaining;
}

}  // namespace qn_apu::dmc
