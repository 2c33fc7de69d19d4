#pragma once
// The delta-modulation channel and the byte sources it reads its samples from.

#include <array>
#include <cstdint>
#include <memory>

#include "qn_util/bytes.hpp"

namespace qn_apu::dmc {

// CPU cycles per output bit, by the rate index of $4010 (NTSC).
inline constexpr std::array<uint16_t, 16> DMC_RATES{428, 380, 340, 320, 286, 254, 226, 214,
                                                    190, 160, 142, 128, 106, 84,  72,  54};

// Supplies the bytes the DMC fetches from CPU address space.
class DmcSource {
 public:
  virtual ~DmcSource() = default;
  virtual uint8_t read_byte(uint16_t address) = 0;
};

// Every byte 0: the source until the application installs the cartridge's.
class SilentSource final : public DmcSource {
 public:
  uint8_t read_byte(uint16_t) override { return 0; }
};

// A fixed view of the PRG image: $C000-$FFFF is its last 16 KiB bank and $8000-$BFFF its
// first. The live mapper banking is deliberately not followed, so audio never depends on
// the CPU's state.
class PrgSource final : public DmcSource {
 public:
  explicit PrgSource(qn_util::ByteView prg) : prg_(prg.begin(), prg.end()) {}
  uint8_t read_byte(uint16_t address) override;

 private:
  qn_util::Bytes prg_;
};

struct Dmc {
  uint8_t buffer = 0;
  bool buffer_full = false;
  uint16_t timer = 0;
  uint16_t sample_address = 0xC000;  // $4012
  uint16_t sample_length = 1;        // $4013
  uint16_t address = 0xC000;
  uint16_t bytes_remaining = 0;
  bool loop = false;
  bool silence = true;
  uint8_t rate_index = 0;
  uint8_t output_level = 0;  // 7 bits
  uint8_t shift = 0;
  uint8_t bits_remaining = 0;
  std::unique_ptr<DmcSource> source = std::make_unique<SilentSource>();

  // Starts the sample over from its first byte.
  void restart() {
    address = sample_address;
    bytes_remaining = sample_length;
  }
  bool playing() const { return bytes_remaining != 0; }
  // Nothing to fetch and nothing to play: the timer can run on without changing the output.
  bool idle() const { return silence && !buffer_full && bytes_remaining == 0; }
  // `cycles` clocks at once; the timer must not run out unless the channel is idle.
  void skip(uint64_t cycles);
  // One CPU cycle; true when the timer ran out, the only time the output can change.
  bool clock() {
    if (timer != 0) {
      --timer;
      return false;
    }
    step();
    return true;
  }

 private:
  // The timer ran out: fetch, then play one bit.
  void step();
};

}  // namespace qn_apu::dmc
