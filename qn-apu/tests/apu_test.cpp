#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "qn_apu/apu.hpp"

namespace qn_apu::apu {
namespace {

struct Write {
  uint16_t address;
  uint8_t value;
};

void write_all(Apu& apu, std::initializer_list<Write> writes) {
  for (const Write& w : writes) apu.write_reg(w.address, w.value);
}

std::vector<int16_t> run_frames(Apu& apu, int frames) {
  std::vector<int16_t> out;
  for (int i = 0; i < frames; ++i) apu.audio(out);
  return out;
}

bool sounds(const std::vector<int16_t>& samples) {
  return std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
}

// Frequency from rising zero crossings, with a dead band so that a flat stretch decaying
// through the high-pass filter is not taken for a crossing.
double zero_crossing_hz(const std::vector<int16_t>& samples, uint32_t rate) {
  constexpr int BAND = 200;
  bool low = false;
  std::vector<size_t> rising;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] < -BAND) low = true;
    if (low && samples[i] > BAND) {
      low = false;
      rising.push_back(i);
    }
  }
  if (rising.size() < 3) return 0;
  return static_cast<double>(rising.size() - 1) * rate / static_cast<double>(rising.back() - rising.front());
}

TEST(Apu, SampleRateOutsideTheRangeBecomes44100) {
  const std::pair<uint32_t, uint32_t> cases[] = {{7999, 44100}, {8000, 8000},       {48000, 48000},
                                                 {44100, 44100}, {192000, 192000}, {192001, 44100},
                                                 {0, 44100}};
  for (auto [asked, used] : cases) EXPECT_EQ(Apu(asked).sample_rate(), used) << asked;
}

TEST(Apu, FramesAlternateCycleCountsAndSampleCounts) {
  struct Case {
    uint32_t rate;
    std::vector<size_t> first;
  };
  const Case cases[] = {{44100, {733, 734, 734}}, {48000, {798, 799, 799}}};
  for (const Case& c : cases) {
    Apu apu(c.rate);
    std::vector<int16_t> out;
    std::vector<size_t> per_frame;
    for (int f = 0; f < 120; ++f) {
      const size_t before = out.size();
      apu.audio(out);
      per_frame.push_back(out.size() - before);
      if (f == 0) {
        EXPECT_EQ(apu.cycles(), 29780u);
      }
      if (f == 1) {
        EXPECT_EQ(apu.cycles(), 59561u);
      }
    }
    EXPECT_EQ(std::vector<size_t>(per_frame.begin(), per_frame.begin() + 3), c.first) << c.rate;
    const auto [lo, hi] = std::minmax_element(per_frame.begin(), per_frame.end());
    EXPECT_EQ(*lo, c.first[0]);
    EXPECT_EQ(*hi, c.first[0] + 1);
    EXPECT_EQ(apu.cycles(), 60u * 59561u);
    const auto exact = static_cast<uint64_t>(static_cast<unsigned __int128>(c.rate) * apu.cycles() / CPU_HZ);
    EXPECT_EQ(out.size(), exact);
    EXPECT_EQ(apu.samples_emitted(), exact);
    EXPECT_EQ(apu.frames(), 120u);
  }
}

TEST(Apu, PulseAndTriangleFrequenciesByZeroCrossings) {
  struct Case {
    const char* what;
    uint32_t rate;
    uint16_t period;
    bool triangle;
  };
  const Case cases[] = {
      {"pulse 440", 44100, 253, false}, {"pulse 1381", 48000, 80, false}, {"pulse 109", 44100, 1023, false},
      {"triangle 554", 48000, 100, true}, {"triangle 109", 44100, 511, true},
  };
  for (const Case& c : cases) {
    Apu apu(c.rate);
    const auto lo = static_cast<uint8_t>(c.period & 0xFF);
    const auto hi = static_cast<uint8_t>(0x08 | (c.period >> 8));  // length 254
    if (c.triangle)
      write_all(apu, {{0x4015, 0x04}, {0x4008, 0xFF}, {0x400A, lo}, {0x400B, hi}});
    else
      write_all(apu, {{0x4015, 0x02}, {0x4004, 0xBF}, {0x4006, lo}, {0x4007, hi}});
    run_frames(apu, 10);  // let the high-pass filter settle
    const double hz = zero_crossing_hz(run_frames(apu, 60), c.rate);
    const double want = CPU_HZ / ((c.triangle ? 32.0 : 16.0) * (c.period + 1));
    EXPECT_NEAR(hz, want, want * 0.001) << c.what;
  }
}

TEST(Apu, PulseMuting) {
  struct Case {
    uint16_t period;
    uint8_t sweep;  // $4005
    bool sounds;
  };
  const Case cases[] = {
      {7, 0x00, false},     {8, 0x00, true},
      {0x600, 0x00, true},  // shift 0 never mutes, however high the period
      {0x600, 0x01, false}, // target $900 passes $7FF, even with the sweep disabled
      {0x500, 0x02, true},  // target $640
      {0x7FF, 0x08 | 0x07, true},  // negated targets stay in range
  };
  for (const Case& c : cases) {
    Apu apu(44100);
    write_all(apu, {{0x4015, 0x02},
                    {0x4004, 0xBF},
                    {0x4005, c.sweep},
                    {0x4006, static_cast<uint8_t>(c.period & 0xFF)},
                    {0x4007, static_cast<uint8_t>(0x08 | (c.period >> 8))}});
    EXPECT_EQ(sounds(run_frames(apu, 1)), c.sounds) << c.period << " " << int(c.sweep);
  }
}

TEST(Apu, LengthLoadsOnlyWhileEnabled) {
  Apu apu(44100);
  write_all(apu, {{0x4000, 0xBF}, {0x4002, 0x00}, {0x4003, 0x09}});
  EXPECT_EQ(apu.pulse1().length, 0);
  apu.write_reg(0x4015, 0x01);
  EXPECT_FALSE(sounds(run_frames(apu, 1)));

  // Every length index loads the published NTSC value.
  constexpr uint8_t PUBLISHED[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                     12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
  apu.write_reg(0x4015, 0x0F);
  for (uint8_t i = 0; i < 32; ++i) {
    const auto v = static_cast<uint8_t>(i << 3);
    write_all(apu, {{0x4003, v}, {0x4007, v}, {0x400B, v}, {0x400F, v}});
    EXPECT_EQ(apu.pulse1().length, PUBLISHED[i]);
    EXPECT_EQ(apu.pulse2().length, PUBLISHED[i]);
    EXPECT_EQ(apu.triangle().length, PUBLISHED[i]);
    EXPECT_EQ(apu.noise().length, PUBLISHED[i]);
  }
  // Disabling clears a loaded length.
  apu.write_reg(0x4015, 0x0A);
  EXPECT_EQ(apu.pulse1().length, 0);
  EXPECT_EQ(apu.pulse2().length, 30);
  EXPECT_EQ(apu.triangle().length, 0);
  EXPECT_EQ(apu.noise().length, 30);
}

// Every value of a $4015 write, on every channel, with the DMC in each of its states: bits
// 0-3 enable the four channels and a cleared bit empties that channel's length counter (a set
// one keeps it); bit 4 starts the DMC over exactly when no bytes remain, so it never rewinds
// one that is still fetching, and it does start one whose last byte was fetched a cycle ago,
// though that byte still sounds and the channel is not yet idle; a cleared bit 4 leaves no
// bytes to fetch; bits 5-7 do nothing. The rest of the DMC (its buffer, level and place in
// the sample) is not the write's business.
TEST(Apu, EveryRuleOfAStatusWrite) {
  constexpr uint8_t LOADED = 254;  // length index 1
  enum class Dmc { Idle, Fetching, LastFetched };
  struct State {
    Dmc dmc;
    const char* name;
  };
  const State states[] = {{Dmc::Idle, "DMC idle"},
                          {Dmc::Fetching, "DMC three bytes into its sample"},
                          {Dmc::LastFetched, "DMC one cycle after its last fetch"}};
  for (const State& state : states) {
    for (int v = 0; v < 256; ++v) {
      const auto value = static_cast<uint8_t>(v);
      SCOPED_TRACE(::testing::Message() << "$4015 = " << v << ", " << state.name);
      Apu apu(44100);
      write_all(apu, {{0x4015, 0x0F}, {0x4003, 0x08}, {0x4007, 0x08}, {0x400B, 0x08}, {0x400F, 0x08}});
      write_all(apu, {{0x4010, 0x0F}, {0x4011, 0x20}, {0x4012, 0x01}, {0x4013, 0x02}});  // 33 bytes at $C040
      const dmc::Dmc& d = apu.dmc();
      if (state.dmc != Dmc::Idle) {
        apu.write_reg(0x4015, 0x1F);
        if (state.dmc == Dmc::Fetching) {
          for (int i = 0; i < 3 * 8 * 55; ++i) apu.clock_cpu_cycle();
        } else {
          while (d.bytes_remaining != 0) apu.clock_cpu_cycle();
          apu.clock_cpu_cycle();
          ASSERT_TRUE(d.buffer_full) << "the last byte waits in the buffer";
          ASSERT_FALSE(d.idle());
        }
        apu.write_reg(0x4012, 0x40);  // where a restart would go now: $D000
        apu.write_reg(0x4013, 0x10);  // 257 bytes
      }
      ASSERT_EQ(apu.pulse1().length, LOADED);
      const uint16_t address = d.address, remaining = d.bytes_remaining;
      const uint8_t level = d.output_level, buffer = d.buffer, shift = d.shift, bits = d.bits_remaining;
      const bool full = d.buffer_full, silence = d.silence;
      ASSERT_EQ(remaining != 0, state.dmc == Dmc::Fetching);

      apu.write_reg(0x4015, value);

      const bool on[4] = {(v & 1) != 0, (v & 2) != 0, (v & 4) != 0, (v & 8) != 0};
      EXPECT_EQ(apu.pulse1().enabled, on[0]);
      EXPECT_EQ(apu.pulse2().enabled, on[1]);
      EXPECT_EQ(apu.triangle().enabled, on[2]);
      EXPECT_EQ(apu.noise().enabled, on[3]);
      EXPECT_EQ(apu.pulse1().length, on[0] ? LOADED : 0);
      EXPECT_EQ(apu.pulse2().length, on[1] ? LOADED : 0);
      EXPECT_EQ(apu.triangle().length, on[2] ? LOADED : 0);
      EXPECT_EQ(apu.noise().length, on[3] ? LOADED : 0);

      const bool start = (v & 0x10) != 0;
      if (!start) {
        EXPECT_EQ(d.bytes_remaining, 0);
        EXPECT_EQ(d.address, address);
      } else if (remaining != 0) {
        EXPECT_EQ(d.bytes_remaining, remaining) << "a sample still fetching was started over";
        EXPECT_EQ(d.address, address) << "a sample still fetching was started over";
      } else {
        EXPECT_EQ(d.bytes_remaining, d.sample_length) << "a sample with no bytes left was not started";
        EXPECT_EQ(d.address, d.sample_address) << "a sample with no bytes left was not started";
      }
      EXPECT_EQ(d.output_level, level);
      EXPECT_EQ(d.buffer, buffer);
      EXPECT_EQ(d.buffer_full, full);
      EXPECT_EQ(d.shift, shift);
      EXPECT_EQ(d.bits_remaining, bits);
      EXPECT_EQ(d.silence, silence);
      EXPECT_EQ(d.sample_address, state.dmc == Dmc::Idle ? 0xC040 : 0xD000);
      EXPECT_EQ(d.sample_length, state.dmc == Dmc::Idle ? 33 : 257);
    }
  }
}

// $4017 with bit 7 clocks the quarter- and half-frame units at once; bit 6 plays no part.
TEST(Apu, FiveStepWriteClocksAllUnitsAtOnce) {
  for (uint8_t value : {0x00, 0x40, 0x80, 0xC0}) {
    Apu apu(44100);
    write_all(apu, {{0x4015, 0x0F},
                    {0x4000, 0x00}, {0x4001, 0x89}, {0x4002, 0x00}, {0x4003, 0x09},  // negate, shift 1
                    {0x4004, 0x00}, {0x4005, 0x81}, {0x4006, 0x00}, {0x4007, 0x09},  // shift 1
                    {0x4008, 0x05}, {0x400B, 0x08},
                    {0x400C, 0x00}, {0x400F, 0x08}});
    apu.write_reg(0x4017, value);
    const bool clocked = (value & 0x80) != 0;
    SCOPED_TRACE(int(value));
    EXPECT_EQ(apu.sequencer().five_step, clocked);
    EXPECT_EQ(apu.pulse1().envelope.start, !clocked);
    EXPECT_EQ(apu.pulse1().envelope.decay, clocked ? 15 : 0);
    EXPECT_EQ(apu.noise().envelope.decay, clocked ? 15 : 0);
    EXPECT_EQ(apu.pulse1().length, clocked ? 253 : 254);
    EXPECT_EQ(apu.triangle().length, clocked ? 253 : 254);
    EXPECT_EQ(apu.noise().length, clocked ? 253 : 254);
    EXPECT_EQ(apu.triangle().linear, clocked ? 5 : 0);
    EXPECT_EQ(apu.triangle().linear_reload, !clocked);  // control clear: the reload is used up
    // Sweeps: pulse 1 negates in ones' complement, pulse 2 adds.
    EXPECT_EQ(apu.pulse1().period, clocked ? 0x7F : 0x100);
    EXPECT_EQ(apu.pulse2().period, clocked ? 0x180 : 0x100);
    EXPECT_EQ(apu.pulse2().sweep_reload, !clocked);
  }
}

TEST(Apu, SequencerStepTimes) {
  struct Case {
    uint8_t mode;
    std::vector<uint64_t> quarters;
    std::vector<uint64_t> halves;
  };
  const Case cases[] = {
      {0x00,
       {7457, 14913, 22371, 29829, 29829 + 7457, 29829 + 14913, 29829 + 22371, 59658},
       {14913, 29829, 29829 + 14913, 59658}},
      {0x80,
       {7457, 14913, 22371, 29829, 37281, 37281 + 7457, 37281 + 14913, 37281 + 22371, 37281 + 29829, 74562},
       {14913, 37281, 37281 + 14913, 74562}},
  };
  for (const Case& c : cases) {
    Apu apu(44100);
    apu.write_reg(0x4017, c.mode);
    // Loaded after the mode write, which itself clocks in 5-step mode.
    // Quarters show as steps of the looping noise envelope (period 0), halves as steps of
    // pulse 1's length counter.
    write_all(apu, {{0x4015, 0x09}, {0x4000, 0x00}, {0x4003, 0x08}, {0x400C, 0x20}, {0x400F, 0x00}});
    std::vector<uint64_t> quarters, halves;
    const uint64_t start = apu.cycles();
    uint8_t decay = apu.noise().envelope.decay;
    uint8_t length = apu.pulse1().length;
    while (apu.cycles() - start < c.quarters.back()) {
      apu.clock_cpu_cycle();
      if (apu.noise().envelope.decay != decay) quarters.push_back(apu.cycles() - start);
      if (apu.pulse1().length != length) halves.push_back(apu.cycles() - start);
      decay = apu.noise().envelope.decay;
      length = apu.pulse1().length;
    }
    EXPECT_EQ(quarters, c.quarters) << int(c.mode);
    EXPECT_EQ(halves, c.halves) << int(c.mode);
  }
}

TEST(Apu, EnvelopeDecaysAndLoops) {
  for (bool loop : {false, true}) {
    Apu apu(44100);
    write_all(apu, {{0x4015, 0x01}, {0x4000, static_cast<uint8_t>(loop ? 0x20 : 0x00)}, {0x4003, 0x08}});
    std::vector<int> decays;
    for (int i = 0; i < 18; ++i) {
      apu.write_reg(0x4017, 0x80);  // one quarter frame each
      decays.push_back(apu.pulse1().envelope.decay);
    }
    std::vector<int> want;
    for (int d = 15; d >= 0; --d) want.push_back(d);
    want.push_back(loop ? 15 : 0);
    want.push_back(loop ? 14 : 0);
    EXPECT_EQ(decays, want) << loop;
  }
}

TEST(Apu, NoiseSequenceLengths) {
  struct Case {
    uint8_t mode;
    uint32_t period;
  };
  for (const Case c : {Case{0x00, 32767}, Case{0x80, 93}}) {
    Apu apu(44100);
    apu.write_reg(0x400E, c.mode);
    ASSERT_EQ(apu.noise().shift, 1);
    uint32_t shifts = 0;
    uint16_t prev = 1;
    do {
      apu.clock_cpu_cycle();
      if (apu.noise().shift != prev) ++shifts;
      prev = apu.noise().shift;
    } while (prev != 1 && shifts <= 40000);
    EXPECT_EQ(shifts, c.period) << int(c.mode);
  }
}

TEST(Apu, NoisePeriodsAreTheNtscTable) {
  constexpr uint16_t PUBLISHED[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
  for (uint8_t index = 0; index < 16; ++index) {
    Apu apu(44100);
    apu.write_reg(0x400E, index);
    // The timer counts through zero, so a shift comes one cycle after the period runs out.
    std::vector<uint64_t> shifts;
    uint16_t prev = apu.noise().shift;
    while (shifts.size() < 3) {
      apu.clock_cpu_cycle();
      if (apu.noise().shift != prev) shifts.push_back(apu.cycles());
      prev = apu.noise().shift;
    }
    EXPECT_EQ(shifts[2] - shifts[1], PUBLISHED[index] + 1u) << int(index);
  }
}

// `audio` jumps over cycles in which nothing but the timers move; it must land exactly where
// clocking every cycle one by one does, with all channels busy and registers changing.
TEST(Apu, FrameEqualsCycleByCycle) {
  class Ramp final : public dmc::DmcSource {
   public:
    uint8_t read_byte(uint16_t address) override { return static_cast<uint8_t>(address * 0x35 ^ (address >> 5)); }
  };
  Apu fast(48000);
  Apu slow(48000);
  fast.install_dmc_source(std::make_unique<Ramp>());
  slow.install_dmc_source(std::make_unique<Ramp>());
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  std::vector<int16_t> a, b;
  for (int frame = 0; frame < 48; ++frame) {
    // Untouched at first: every timer at period 0, every channel silent.
    if (frame < 2) {
      fast.audio(a);
      for (uint64_t i = fast.cycles() - slow.cycles(); i != 0; --i) slow.clock_cpu_cycle();
      slow.take_samples(b);
      ASSERT_EQ(a, b) << "frame " << frame;
      continue;
    }
    const uint16_t registers[] = {0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008,
                                  0x400A, 0x400B, 0x400C, 0x400E, 0x400F, 0x4010, 0x4011, 0x4012, 0x4013};
    for (uint16_t r : registers) {
      if (frame % 4 != 0 && (next() & 3) != 0) continue;  // some registers change each frame
      const uint8_t v = next();
      fast.write_reg(r, v);
      slow.write_reg(r, v);
    }
    // Now and then some or all channels are switched off and run on silently.
    const uint8_t enables = frame % 8 == 7 ? next() : frame % 12 == 11 ? 0x00 : 0x1F;
    const uint8_t sequencer = frame % 10 == 5 ? 0x80 : frame % 10 == 0 ? 0x00 : 0x40;
    for (Apu* apu : {&fast, &slow}) {
      apu->write_reg(0x4015, enables);
      if (sequencer != 0x40) apu->write_reg(0x4017, sequencer);
    }
    fast.audio(a);
    const uint64_t cycles = fast.cycles() - slow.cycles();
    for (uint64_t i = 0; i < cycles; ++i) slow.clock_cpu_cycle();
    slow.take_samples(b);
    ASSERT_EQ(a, b) << "frame " << frame;
    ASSERT_EQ(fast.noise().shift, slow.noise().shift);
    ASSERT_EQ(fast.dmc().address, slow.dmc().address);
    ASSERT_EQ(fast.pulse1().duty_step, slow.pulse1().duty_step);
    ASSERT_EQ(fast.triangle().step, slow.triangle().step);
  }
  EXPECT_TRUE(sounds(a));
}

TEST(Apu, OtherAddressesAreIgnored) {
  Apu plain(44100);
  Apu poked(44100);
  for (Apu* apu : {&plain, &poked})
    write_all(*apu, {{0x4015, 0x0F}, {0x4000, 0x9F}, {0x4002, 0x80}, {0x4003, 0x08}, {0x4008, 0xFF},
                     {0x400A, 0x40}, {0x400B, 0x08}, {0x400C, 0x1F}, {0x400E, 0x03}, {0x400F, 0x08}});
  for (uint16_t address : {0x3FFF, 0x4009, 0x400D, 0x4014, 0x4016, 0x4018, 0x4020, 0xC015})
    poked.write_reg(address, 0xFF);
  const auto a = run_frames(plain, 3);
  EXPECT_TRUE(sounds(a));
  EXPECT_EQ(a, run_frames(poked, 3));
}

}  // namespace
}  // namespace qn_apu::apu
