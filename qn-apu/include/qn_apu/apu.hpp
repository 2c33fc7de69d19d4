#pragma once
// The console's audio unit, run beside the game rather than inside it. The game only logs
// its register writes during a frame; afterwards they are all applied, then the frame's
// CPU cycles are clocked through the channels, the frame sequencer and the mixer, and
// resampled to the output rate. Register changes therefore act at frame granularity.
//
// Where this unit differs from the console it does so on purpose: $4003/$4007 leave the timer alone, the pulses are clocked on even
// cycle counts since creation, the triangle steps even while its counters are zero, a
// sweep shift of 0 never mutes, and no interrupt or cycle stealing reaches the CPU.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qn_apu/dmc.hpp"

namespace qn_apu::apu {

inline constexpr uint32_t CPU_HZ = 1789773;
inline constexpr uint32_t DEFAULT_SAMPLE_RATE = 44100;
inline constexpr uint32_t MIN_SAMPLE_RATE = 8000;
inline constexpr uint32_t MAX_SAMPLE_RATE = 192000;
// Two video frames last 29,780 + 29,781 CPU cycles.
inline constexpr uint64_t CYCLES_PER_TWO_FRAMES = 59561;

// NTSC tables.
inline constexpr std::array<uint8_t, 32> LENGTH_TABLE{10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                                      12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
inline constexpr std::array<std::array<uint8_t, 8>, 4> DUTY_TABLE{{{0, 1, 0, 0, 0, 0, 0, 0},
                                                                   {0, 1, 1, 0, 0, 0, 0, 0},
                                                                   {0, 1, 1, 1, 1, 0, 0, 0},
                                                                   {1, 0, 0, 1, 1, 1, 1, 1}}};
inline constexpr std::array<uint8_t, 32> TRIANGLE_SEQUENCE{15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,
                                                           4,  3,  2,  1,  0,  0,  1,  2,  3,  4,  5,
                                                           6,  7,  8,  9,  10, 11, 12, 13, 14, 15};
inline constexpr std::array<uint16_t, 16> NOISE_PERIODS{4,   8,   16,  32,  64,  96,   128,  160,
                                                        202, 254, 380, 508, 762, 1016, 2034, 4068};
// Frame-sequencer steps, in CPU cycles since its last reset; the fifth only in 5-step mode.
inline constexpr std::array<uint32_t, 5> SEQUENCER_STEPS{7457, 14913, 22371, 29829, 37281};

struct Envelope {
  bool start = false;
  uint8_t divider = 0;
  uint8_t decay = 0;  // 0-15

  // Quarter frame.
  void clock(uint8_t period, bool loop);
};

struct Pulse {
  uint8_t duty = 0;
  uint8_t duty_step = 0;  // 0-7
  uint16_t period = 0;    // 11 bits
  uint16_t timer = 0;
  uint8_t length = 0;
  bool halt = false;  // also the envelope's loop flag
  bool constant_volume = false;
  uint8_t volume = 0;  // constant volume, or the envelope's period
  Envelope envelope;
  bool sweep_enable = false;
  uint8_t sweep_period = 0;
  uint8_t sweep_divider = 0;
  bool sweep_negate = false;
  uint8_t sweep_shift = 0;
  bool sweep_reload = false;
  bool enabled = false;
  // Pulse 1 negates in ones' complement, pulse 2 in two's complement.
  uint8_t negate_adjust = 0;

  // May lie outside 0..$7FF; such a target mutes the channel.
  int sweep_target() const;
  bool sweep_mutes() const;
  uint8_t output() const;
  // Whether a step of the duty sequence can change the output.
  bool audible() const;
  // True when the duty step moved.
  bool clock_timer();
  // `ticks` timer clocks at once.
  void skip(uint64_t ticks);
  void clock_half_frame();
};

struct Triangle {
  uint16_t period = 0;
  uint16_t timer = 0;
  uint8_t step = 0;  // 0-31
  uint8_t length = 0;
  bool control = false;  // length halt and linear-counter control
  uint8_t linear_reload_value = 0;
  uint8_t linear = 0;
  bool linear_reload = false;
  bool enabled = false;

  uint8_t output() const;
  bool audible() const { return length != 0 && linear != 0; }
  // True when the sequence step moved.
  bool clock_timer();
  void skip(uint64_t ticks);
  void clock_quarter_frame();
  void clock_half_frame();
};

struct Noise {
  uint16_t timer = 0;
  uint8_t period_index = 0;
  bool mode = false;
  uint16_t shift = 1;  // 15 bits
  uint8_t length = 0;
  bool halt = false;
  bool constant_volume = false;
  uint8_t volume = 0;
  Envelope envelope;
  bool enabled = false;

  uint8_t output() const;
  bool audible() const { return length != 0 && (constant_volume ? volume : envelope.decay) != 0; }
  // True when the shift register moved.
  bool clock_timer();
  void skip(uint64_t ticks);
  void clock_half_frame();
  void shift_once();
};

struct FrameSequencer {
  bool five_step = false;
  uint32_t counter = 0;  // cycles since the last reset
  uint8_t step = 0;
};

// Read whenever a channel steps, so defined where the mixer can inline them.
inline int Pulse::sweep_target() const {
  const int change = period >> sweep_shift;
  return sweep_negate ? period - change - negate_adjust : period + change;
}

inline bool Pulse::sweep_mutes() const {
  if (sweep_shift == 0) return false;
  const int target = sweep_target();
  return target < 0 || target > 0x7FF;
}

inline bool Pulse::audible() const {
  return length != 0 && period >= 8 && (constant_volume ? volume : envelope.decay) != 0 && !sweep_mutes();
}

inline uint8_t Pulse::output() const {
  if (length == 0 || period < 8 || sweep_mutes() || DUTY_TABLE[duty][duty_step] == 0) return 0;
  return constant_volume ? volume : envelope.decay;
}

inline uint8_t Triangle::output() const { return length != 0 && linear != 0 ? TRIANGLE_SEQUENCE[step] : 0; }

inline uint8_t Noise::output() const {
  if (length == 0 || (shift & 1) != 0) return 0;
  return constant_volume ? volume : envelope.decay;
}

class Apu {
 public:
  // Rates from 8,000 to 192,000 Hz are used as given; any other becomes 44,100.
  explicit Apu(uint32_t sample_rate);

  void install_dmc_source(std::unique_ptr<dmc::DmcSource> source);
  // $4000-$4013, $4015 and $4017; other addresses are ignored.
  void write_reg(uint16_t address, uint8_t value);
  // Runs one video frame of CPU cycles and appends its samples to `out`.
  void audio(std::vector<int16_t>& out);
  // One CPU cycle, one unit at a time; `audio` reaches the same state faster.
  void clock_cpu_cycle();
  // Moves the samples made since the last hand-over to the end of `out`.
  void take_samples(std::vector<int16_t>& out);

  uint32_t sample_rate() const { return rate_; }
  // True while the DMC still has sample bytes to fetch.
  bool dmc_playing() const { return dmc_.playing(); }
  uint64_t cycles() const { return cycles_; }
  uint64_t samples_emitted() const { return samples_emitted_; }
  uint64_t frames() const { return frames_; }

  const Pulse& pulse1() const { return pulse_[0]; }
  const Pulse& pulse2() const { return pulse_[1]; }
  const Triangle& triangle() const { return triangle_; }
  const Noise& noise() const { return noise_; }
  const dmc::Dmc& dmc() const { return dmc_; }
  const FrameSequencer& sequencer() const { return sequencer_; }

 private:
  void clock_quarter_frame();
  void clock_half_frame();
  bool clock_sequencer();
  float mix() const;
  void step_units();
  void accumulate(double& sum, uint32_t& summed, uint32_t& phase);
  uint64_t quiet_cycles(uint32_t phase) const;
  void skip_quiet(uint64_t count);
  void run_cycles(uint64_t count);
  void emit_sample(double sum, uint32_t count);

  std::array<Pulse, 2> pulse_;
  Triangle triangle_;
  Noise noise_;
  dmc::Dmc dmc_;
  FrameSequencer sequencer_;

  std::array<float, 31> pulse_table_{};
  std::array<float, 203> tnd_table_{};
  // The mixer output only changes when a channel steps, a sequencer unit fires or a
  // register is written, so it is recomputed then rather than on every cycle.
  float mixed_ = 0;

  uint32_t rate_;
  float hp_coeff_;
  float prev_in_ = 0;
  float prev_out_ = 0;
  double accumulator_ = 0;
  uint32_t accumulated_ = 0;
  // rate × cycles mod CPU_HZ: a sample is due each time it wraps, so the count emitted is
  // floor(rate × cycles / CPU_HZ) without forming that product, which would outgrow 64 bits.
  uint32_t phase_ = 0;
  uint64_t cycles_ = 0;
  uint64_t samples_emitted_ = 0;
  uint64_t frames_ = 0;
  std::vector<int16_t> pending_;
};

}  // namespace qn_apu::apu
