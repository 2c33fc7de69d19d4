// The unit's output samples against apu_model.py, a second reading of the same rules written
// cycle by cycle without the unit's shortcuts. Every sample value is compared, so the mixer
// tables, the resampler, the high-pass filter, the rounding and each channel's stepping are
// all pinned, not only frequencies and counts.

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qn_apu/apu.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_apu::apu {
namespace {

bool have_python() { return qn_util_testkit::have_program("python3"); }

struct Scenario {
  const char* name;
  const char* text;  // the model's scenario format
};

// Register writes, PRG image and rate in the model's scenario format, replayed on the unit.
std::vector<std::vector<int16_t>> run_unit(const std::string& text) {
  uint32_t rate = 44100;
  std::vector<uint8_t> prg;
  std::unique_ptr<Apu> apu;
  std::vector<std::vector<int16_t>> frames;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "rate") {
      words >> rate;
    } else if (word == "prg") {
      std::string size;
      words >> size;
      prg.assign(std::stoul(size, nullptr, 16), 0);
    } else if (word == "bytes") {
      std::string at, hex;
      words >> at >> hex;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        prg.at(std::stoul(at, nullptr, 16) + i / 2) = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    } else if (word == "frame") {
      if (!apu) {
        apu = std::make_unique<Apu>(rate);
        if (!prg.empty()) apu->install_dmc_source(std::make_unique<dmc::PrgSource>(prg));
      }
      for (std::string w; words >> w;) {
        const size_t eq = w.find('=');
        apu->write_reg(static_cast<uint16_t>(std::stoul(w.substr(0, eq), nullptr, 16)),
                       static_cast<uint8_t>(std::stoul(w.substr(eq + 1), nullptr, 16)));
      }
      frames.emplace_back();
      apu->audio(frames.back());
    }
  }
  return frames;
}

std::vector<std::vector<int16_t>> run_model(const Scenario& s) {
  const qn_util_testkit::TempDir dir("qn-apu-model");
  const auto path = dir.write(std::string(s.name) + ".txt", s.text);
  const auto run = qn_util_testkit::run_program({"python3", std::string(QN_TEST_SOURCE_DIR) + "/apu_model.py", path.string()});
  std::vector<std::vector<int16_t>> frames;
  if (run.ok()) {
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      frames.emplace_back();
      for (int v; words >> v;) frames.back().push_back(static_cast<int16_t>(v));
    }
  }
  return frames;
}

// 17 bytes of DMC sample at $C000 (offset $4000 of a 32 KiB image) and 65 bytes that run from
// $FFC0 past $FFFF into $8000.
const Scenario SCENARIOS[] = {
    // A constant level through the mixer and the filter, a step up at the very start and a
    // step down at a frame boundary, where one sample averages both levels.
    {"dc", "rate 44100\nframe 4011=7f\nframe\nframe 4011=00\nframe\n"},
    // Two pulses: an envelope that decays, a constant volume, both sweeps (ones' and two's
    // complement negation), lengths that run out.
    {"pulses",
     "rate 48000\n"
     "frame 4015=03 4000=84 4001=8a 4002=80 4003=0a 4004=f8 4005=a9 4006=00 4007=02\n"
     "frame\nframe 4004=3c 4005=00 4006=07 4007=f8\nframe\n"},
    // The triangle steps while its linear counter keeps it silent, so its phase when it
    // becomes audible depends on those steps; then an ultrasonic period. Noise in both modes.
    {"triangle_noise",
     "rate 44100\n"
     "frame 4015=0c 400a=23 400b=09 4008=00 400c=3f 400e=83 400f=08\n"
     "frame 4008=ff 400b=09 400e=04\n"
     "frame 400a=00 400b=00 400c=05 400f=10\n"},
    // DMC: starting at 125 the first 1 bit raises the level to 127 and the next ones hold it;
    // from 2 the zeros reach 0 and stay; a looping sample; a stop; a sample wrapping to $8000.
    {"dmc",
     "rate 44100\n"
     "prg 8000\nbytes 4000 ffff0000ff00ff01fe80c37e55aa0ff0ff\nbytes 7fc0 ff\nbytes 7fff 0f\nbytes 0 f0ff\n"
     "frame 4010=0f 4011=7d 4012=00 4013=01 4015=10\n"
     "frame 4011=02 4015=10\n"
     "frame 4010=4c 4011=3f 4015=10\n"
     "frame 4015=00\n"
     "frame 4010=0e 4011=40 4012=ff 4013=04 4015=10\nframe\n"},
    // Five-step sequencer at a low rate, clocking every unit at the write; then four-step.
    {"sequencer",
     "rate 8000\n"
     "frame 4017=80 4015=0f 4000=44 4002=ff 4003=18 4008=81 400a=40 400b=18 400c=02 400e=02 400f=18\n"
     "frame 4017=00 4004=bf 4006=20 4007=08\n"},
    // Sweep edges: period 7 never sweeps (and stays silent); period 8 does; a target of
    // exactly $7FF is taken and then mutes; a target of $800 is refused, which the period's
    // high bits show once $4002 is written; a sweep divider of 2 that counts down. The
    // triangle's linear counter counting down to silence.
    {"sweep_edges",
     "rate 44100\n"
     "frame 4015=07 4000=bf 4001=81 4002=07 4003=08 4004=bf 4005=81 4006=08 4007=08 4008=06 400a=40 400b=08\n"
     "frame 4001=81 4002=55 4003=0d 4005=85 4006=c2 4007=0f\n"
     "frame 4001=a9 4002=00 4003=0a 4005=00 4006=30\n"
     "frame\nframe\n"},
    // Length halts: pulse 1 and the noise not halted with the neighbouring bit set run out
    // after two half frames; the noise halted two frames later sounds on. A sweep divider of 1.
    // $4017 with only its lowest bit set stays in 4-step mode.
    {"halts",
     "rate 44100\n"
     "frame 4017=01 4015=0f 4000=1f 4002=80 4003=18 4004=bf 4005=99 4006=40 4007=08 400c=1f 400e=04 400f=18\n"
     "frame\nframe 400c=3f 400f=18\nframe\nframe\n"},
    // A rate out of range becomes 44,100; the highest rate.
    {"rates", "rate 7999\nframe 4015=01 4000=bf 4002=10 4003=01\n"},
    {"high_rate", "rate 192000\nframe 4015=01 4000=bf 4002=10 4003=01\nframe 4011=30\n"},
};

// Sixteen frames in which every register is written, in a shuffled order and with arbitrary
// values, so that each bit of each field is seen set and clear while it matters; $4017 and
// two addresses the unit ignores now and then.
std::string random_writes() {
  static const uint16_t REGS[] = {0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008,
                                  0x400A, 0x400B, 0x400C, 0x400E, 0x400F, 0x4010, 0x4011, 0x4012, 0x4013,
                                  0x4015, 0x4017, 0x4009, 0x4018};
  uint32_t x = 0x2545F491;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::ostringstream text;
  text << "rate 44100\nprg 8000\nbytes 4000 5a0ff03cc3a5e1781e96690fd2b44b87\n";
  for (int f = 0; f < 16; ++f) {
    std::vector<uint16_t> order(std::begin(REGS), std::end(REGS));
    for (size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[next() % (i + 1)]);
    text << "frame";
    for (uint16_t reg : order) {
      if (reg >= 0x4017 && next() % 4 != 0) continue;
      char buf[16];
      snprintf(buf, sizeof buf, " %x=%02x", reg, next() & 0xFF);
      text << buf;
    }
    text << "\n";
  }
  return text.str();
}

TEST(ApuModel, EverySampleEqualsTheIndependentModel) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const std::string random = random_writes();
  std::vector<Scenario> scenarios(std::begin(SCENARIOS), std::end(SCENARIOS));
  scenarios.push_back({"random", random.c_str()});
  for (const Scenario& s : scenarios) {
    const auto unit = run_unit(s.text);
    const auto model = run_model(s);
    ASSERT_EQ(model.size(), unit.size()) << s.name << ": the model did not run";
    for (size_t f = 0; f < unit.size(); ++f) {
      ASSERT_EQ(unit[f].size(), model[f].size()) << s.name << " frame " << f;
      size_t differ = 0, first = 0;
      for (size_t i = 0; i < unit[f].size(); ++i)
        if (unit[f][i] != model[f][i] && differ++ == 0) first = i;
      EXPECT_EQ(differ, 0u) << s.name << " frame " << f << ": first at sample " << first << ", unit "
                            << unit[f][first] << " model " << model[f][first];
    }
  }
}

// Worked by hand: level 127 alone gives x = 163.4 / (24329 / 127 + 100) = 0.56042; the filter
// with a = RC / (RC + 1/44,100) = 0.98734 gives y0 = a·x, y1 = a·y0, y2 = a·y1, and the
// samples are those times 32,767 rounded to the nearest: 18,130.8, 17,901.3 and 17,674.6.
TEST(ApuModel, ConstantLevelThroughMixerAndFilter) {
  Apu apu(44100);
  apu.write_reg(0x4011, 0x7F);
  std::vector<int16_t> out;
  apu.audio(out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], 18131);
  EXPECT_EQ(out[1], 17901);
  EXPECT_EQ(out[2], 17675);
}

// The triangle's sequencer runs while its linear counter keeps it silent: period $23 reloads
// every 36 cycles, the first reload on the first cycle, so one frame of 29,780 cycles makes
// 1 + 29,779 / 36 = 828 steps, which is step 28.
TEST(ApuModel, SilentTriangleStillSteps) {
  Apu apu(44100);
  for (auto [a, v] : {std::pair{0x4015, 0x04}, {0x4008, 0x00}, {0x400A, 0x23}, {0x400B, 0x08}})
    apu.write_reg(static_cast<uint16_t>(a), static_cast<uint8_t>(v));
  std::vector<int16_t> out;
  apu.audio(out);
  EXPECT_EQ(apu.triangle().linear, 0);
  EXPECT_EQ(apu.triangle().step, 28);
}

}  // namespace
}  // namespace qn_apu::apu
