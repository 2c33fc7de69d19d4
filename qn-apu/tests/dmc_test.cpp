#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "qn_apu/apu.hpp"

namespace qn_apu::dmc {
namespace {

using apu::Apu;

// A sample laid out in CPU address space, with a log of every fetch.
class RecordingSource final : public DmcSource {
 public:
  RecordingSource(std::map<uint16_t, uint8_t> bytes, std::vector<uint16_t>* reads)
      : bytes_(std::move(bytes)), reads_(reads) {}
  uint8_t read_byte(uint16_t address) override {
    reads_->push_back(address);
    auto it = bytes_.find(address);
    return it == bytes_.end() ? 0 : it->second;
  }

 private:
  std::map<uint16_t, uint8_t> bytes_;
  std::vector<uint16_t>* reads_;
};

TEST(PrgSource, MapsFirstAndLastBanks) {
  qn_util::Bytes prg(3 * 0x4000);
  for (size_t i = 0; i < prg.size(); ++i) prg[i] = static_cast<uint8_t>((i >> 14) * 0x40 + (i & 0x3F));
  prg[0] = 0x5A;  // the very first byte, which an off-by-one at either end would lose
  PrgSource three_banks(prg);
  PrgSource half_bank(qn_util::ByteView(prg).first(0x2000));
  struct Case {
    PrgSource* source;
    uint16_t address;
    uint8_t want;
  };
  const Case cases[] = {
      {&three_banks, 0x8000, 0x5A},  // first bank
      {&three_banks, 0xBFFF, 0x3F},
      {&three_banks, 0xC000, 0x80},  // last bank, not the middle one
      {&three_banks, 0xFFC1, 0x81},
      {&three_banks, 0x7FFF, 0x00},  // below the cartridge
      {&three_banks, 0x0000, 0x00},
      {&half_bank, 0x8001, 0x01},
      {&half_bank, 0xA000, 0x00},  // past the data
      {&half_bank, 0xC000, 0x00},  // the bank would start before the data
      {&half_bank, 0xE002, 0x02},
  };
  for (const Case& c : cases) EXPECT_EQ(c.source->read_byte(c.address), c.want) << std::hex << c.address;
  EXPECT_EQ(SilentSource().read_byte(0xC000), 0);
}

// Output level after each bit of `bytes`, LSB first, from `level`: +2 for a 1 up to 127,
// -2 for a 0 down to 0.
std::vector<uint8_t> delta_levels(const std::vector<uint8_t>& bytes, uint8_t level) {
  std::vector<uint8_t> levels;
  for (uint8_t b : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      if ((b >> bit) & 1) {
        if (level <= 125) level += 2;
      } else if (level >= 2) {
        level -= 2;
      }
      levels.push_back(level);
    }
  }
  return levels;
}

TEST(Dmc, PlaysACraftedSampleOnceThenHoldsItsLevel) {
  // 65 bytes from $FFC0: the fetch address wraps from $FFFF to $8000 for the last one.
  std::map<uint16_t, uint8_t> bytes;
  std::vector<uint8_t> sample;
  for (int i = 0; i < 65; ++i) {
    const uint16_t address = i < 64 ? static_cast<uint16_t>(0xFFC0 + i) : 0x8000;
    const uint8_t b = i < 8 ? 0xFF : static_cast<uint8_t>(i * 37 ^ 0x5A);  // climbs to the top first
    bytes[address] = b;
    sample.push_back(b);
  }
  std::vector<uint16_t> reads;
  Apu apu(44100);
  apu.install_dmc_source(std::make_unique<RecordingSource>(bytes, &reads));
  apu.write_reg(0x4010, 0x0F);  // fastest rate, 54: a bit every 55 cycles
  apu.write_reg(0x4011, 0x40);
  apu.write_reg(0x4012, 0xFF);  // $FFC0
  apu.write_reg(0x4013, 0x04);  // 65 bytes
  EXPECT_FALSE(apu.dmc_playing());
  apu.write_reg(0x4015, 0x10);
  EXPECT_TRUE(apu.dmc_playing());

  const std::vector<uint8_t> want = delta_levels(sample, 0x40);
  std::vector<uint8_t> got;
  for (size_t bit = 0; bit < want.size(); ++bit) {
    apu.clock_cpu_cycle();
    got.push_back(apu.dmc().output_level);
    for (int i = 0; i < 54; ++i) apu.clock_cpu_cycle();
  }
  EXPECT_EQ(got, want);
  ASSERT_EQ(reads.size(), 65u);
  EXPECT_EQ(reads.front(), 0xFFC0);
  EXPECT_EQ(reads[63], 0xFFFF);
  EXPECT_EQ(reads[64], 0x8000);
  EXPECT_FALSE(apu.dmc_playing());

  // Without loop the level stays where the sample left it.
  std::vector<int16_t> out;
  apu.audio(out);
  EXPECT_EQ(apu.dmc().output_level, want.back());
  EXPECT_EQ(reads.size(), 65u);

  // A new start plays the sample again from its first byte.
  apu.write_reg(0x4015, 0x10);
  apu.audio(out);
  ASSERT_EQ(reads.size(), 130u);
  EXPECT_EQ(reads[65], 0xFFC0);
  EXPECT_EQ(apu.dmc().output_level, want.back());  // the same bytes lead to the same end
}

TEST(Dmc, LoopsUntilStopped) {
  std::vector<uint16_t> reads;
  Apu apu(44100);
  apu.install_dmc_source(std::make_unique<RecordingSource>(std::map<uint16_t, uint8_t>{{0xC040, 0x0F}}, &reads));
  apu.write_reg(0x4010, 0x4F);  // loop
  apu.write_reg(0x4012, 0x01);  // $C040
  apu.write_reg(0x4013, 0x00);  // one byte
  apu.write_reg(0x4015, 0x10);
  std::vector<int16_t> out;
  apu.audio(out);
  EXPECT_TRUE(apu.dmc_playing());
  EXPECT_GT(reads.size(), 60u);  // one byte per 8 × 55 cycles
  for (uint16_t a : reads) ASSERT_EQ(a, 0xC040);

  // While playing, a start request does not rewind; a cleared bit 4 stops the fetches.
  apu.write_reg(0x4015, 0x10);
  EXPECT_TRUE(apu.dmc_playing());
  apu.write_reg(0x4015, 0x00);
  EXPECT_FALSE(apu.dmc_playing());
  const size_t fetched = reads.size();
  apu.audio(out);
  EXPECT_EQ(reads.size(), fetched);
}

// The sample's last byte still to fetch, each answer told from the channel's rules alone: a
// start request ($4015 bit 4) begins the sample again only when no bytes remain, so with one
// left it changes nothing and that byte comes from where the sample got to; a stop leaves it
// unfetched; with loop on when it is fetched, the fetch after it is the sample's first byte;
// once it is fetched, a start request begins the sample again.
TEST(Dmc, TheLastByteToFetch) {
  constexpr uint16_t FIRST = 0xC040, LAST = 0xC050;  // $4012 = 1, $4013 = 1: 17 bytes
  struct Case {
    const char* what;
    uint8_t flags;         // $4010: loop and the fastest rate
    size_t fetched;        // bytes fetched before the writes
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::vector<uint16_t> want;  // the fetches after the writes, the first three at most
  };
  const Case cases[] = {
      {"a start request", 0x0F, 16, {{0x4015, 0x10}}, {LAST}},
      {"a start request while looping", 0x4F, 16, {{0x4015, 0x10}}, {LAST, FIRST, FIRST + 1}},
      {"a stop", 0x0F, 16, {{0x4015, 0x00}}, {}},
      {"a stop while looping", 0x4F, 16, {{0x4015, 0x00}}, {}},
      {"loop switched on", 0x0F, 16, {{0x4010, 0x4F}}, {LAST, FIRST, FIRST + 1}},
      {"loop switched off", 0x4F, 16, {{0x4010, 0x0F}}, {LAST}},
      {"looping, nothing written", 0x4F, 16, {}, {LAST, FIRST, FIRST + 1}},
      {"none left: a start request", 0x0F, 17, {{0x4015, 0x10}}, {FIRST, FIRST + 1, FIRST + 2}},
      {"none left: nothing written", 0x0F, 17, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> reads;
    Apu apu(44100);
    apu.install_dmc_source(std::make_unique<RecordingSource>(std::map<uint16_t, uint8_t>{}, &reads));
    apu.write_reg(0x4010, c.flags);
    apu.write_reg(0x4012, 0x01);
    apu.write_reg(0x4013, 0x01);
    apu.write_reg(0x4015, 0x10);
    while (reads.size() < c.fetched) apu.clock_cpu_cycle();
    ASSERT_EQ(reads.back(), FIRST + c.fetched - 1);
    for (const auto& [address, value] : c.writes) apu.write_reg(address, value);
    // Then a frame as the shell runs it, through the stretches it jumps while the channel idles.
    std::vector<int16_t> out;
    apu.audio(out);
    const size_t after = std::min(reads.size(), c.fetched + 3);
    EXPECT_EQ(std::vector<uint16_t>(reads.begin() + static_cast<ptrdiff_t>(c.fetched), reads.begin() + static_cast<ptrdiff_t>(after)),
              c.want);
  }
}

TEST(Dmc, RatesAreTheNtscTable) {
  constexpr uint16_t PUBLISHED[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
  for (uint8_t index = 0; index < 16; ++index) {
    std::vector<uint16_t> reads;
    Apu apu(44100);
    apu.install_dmc_source(std::make_unique<RecordingSource>(std::map<uint16_t, uint8_t>{{0xC000, 0xFF}}, &reads));
    apu.write_reg(0x4010, static_cast<uint8_t>(0x40 | index));
    apu.write_reg(0x4015, 0x10);
    // The level climbs by one step per bit; time the third and fourth steps. The timer
    // counts through zero, so a bit takes one cycle more than the rate.
    std::vector<uint64_t> rises;
    uint8_t level = 0;
    while (rises.size() < 4) {
      apu.clock_cpu_cycle();
      if (apu.dmc().output_level != level) rises.push_back(apu.cycles());
      level = apu.dmc().output_level;
    }
    EXPECT_EQ(rises[3] - rises[2], PUBLISHED[index] + 1u) << int(index);
  }
}

// While the channel is idle the audio pass jumps over whole stretches at once; the output
// unit's bit count must land where single clocks would have left it, or a sample started
// afterwards begins its first byte at the wrong time.
TEST(Dmc, IdleSkipCountsBitsLikeSingleClocks) {
  struct Case {
    uint8_t rate_index;
    uint16_t timer;
    uint8_t bits_remaining;
    uint64_t cycles;
  };
  const Case cases[] = {
      {0, 0, 0, 1},        {0, 5, 3, 5},       {0, 5, 3, 6},          {15, 54, 1, 55 * 9 + 3},
      {0, 428, 7, 29780},  {8, 12, 0, 29781},  {15, 0, 4, 55 * 8},    {3, 100, 2, 321 * 17 + 100},
  };
  for (const Case& c : cases) {
    Dmc skipped;
    Dmc clocked;
    for (Dmc* d : {&skipped, &clocked}) {
      d->rate_index = c.rate_index;
      d->timer = c.timer;
      d->bits_remaining = c.bits_remaining;
    }
    ASSERT_TRUE(skipped.idle());
    skipped.skip(c.cycles);
    for (uint64_t i = 0; i < c.cycles; ++i) clocked.clock();
    EXPECT_EQ(skipped.timer, clocked.timer) << c.cycles;
    EXPECT_EQ(skipped.bits_remaining, clocked.bits_remaining) << c.cycles;
    EXPECT_TRUE(clocked.idle());
  }
}

}  // namespace
}  // namespace qn_apu::dmc
