#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "qn_apu/audio.hpp"

namespace qn_apu::audio {
namespace {

std::vector<int16_t> ramp(int from, size_t count) {
  std::vector<int16_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<int16_t>(from + static_cast<int>(i));
  return v;
}

TEST(PcmFifo, UnderrunRepeatsLastSample) {
  PcmFifo fifo;
  std::vector<int16_t> out;
  fifo.consume(2, out);  // nothing pushed yet: the level at creation is 0
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0}));

  out.clear();
  fifo.push_frame(std::vector<int16_t>{-7, 300});
  fifo.consume(5, out);
  EXPECT_EQ(out, (std::vector<int16_t>{-7, 300, 300, 300, 300}));
  EXPECT_EQ(fifo.underruns(), 5u);
  EXPECT_EQ(fifo.pushed(), 2u);
  EXPECT_EQ(fifo.consumed(), 7u);
  EXPECT_EQ(fifo.last(), 300);
  EXPECT_TRUE(fifo.empty());

  // An empty frame changes nothing.
  fifo.push_frame({});
  EXPECT_EQ(fifo.last(), 300);
  EXPECT_EQ(fifo.pushed(), 2u);
}

TEST(PcmFifo, KeepsOrderWhileWrappingAndGrowing) {
  PcmFifo fifo;
  std::vector<int16_t> out;
  int next_in = 0;
  auto push = [&](size_t n) {
    fifo.push_frame(ramp(next_in, n));
    next_in += static_cast<int>(n);
  };
  push(3000);
  fifo.consume(2500, out);
  push(3000);  // wraps round the end of the ring
  push(5000);  // grows while wrapped
  fifo.consume(100, out);
  push(20000);
  fifo.consume(fifo.size(), out);
  ASSERT_EQ(out.size(), static_cast<size_t>(next_in));
  EXPECT_EQ(out, ramp(0, out.size()));
  EXPECT_EQ(fifo.underruns(), 0u);
  EXPECT_EQ(fifo.last(), out.back());
}

TEST(PcmFifo, ClearKeepsLastAndCounters) {
  PcmFifo fifo;
  fifo.push_frame(std::vector<int16_t>{1, 2, 3});
  std::vector<int16_t> out;
  fifo.consume(1, out);
  fifo.clear();
  EXPECT_TRUE(fifo.empty());
  EXPECT_EQ(fifo.last(), 1);  // the one last handed out, so the output holds its level
  EXPECT_EQ(fifo.pushed(), 3u);
  EXPECT_EQ(fifo.consumed(), 1u);
  out.clear();
  fifo.consume(2, out);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 1}));
  EXPECT_EQ(fifo.underruns(), 2u);

  // Cleared before anything of a frame was handed out, the queue holds that frame's newest
  // sample; trimming nothing leaves it so.
  fifo.push_frame(std::vector<int16_t>{4, 5});
  EXPECT_EQ(fifo.last(), 5);
  EXPECT_EQ(fifo.trim_oldest(2), 0u);
  EXPECT_EQ(fifo.last(), 5);
  fifo.clear();
  out.clear();
  fifo.consume(1, out);
  EXPECT_EQ(out, (std::vector<int16_t>{5}));
}

TEST(PcmFifo, TrimKeepsTheNewestFrames) {
  constexpr size_t FRAME = 735;
  PcmFifo fifo;
  for (int f = 0; f < 10; ++f) fifo.push_frame(ramp(f * 1000, FRAME));

  EXPECT_EQ(fifo.trim_oldest(8 * FRAME), 2 * FRAME);
  EXPECT_EQ(fifo.size(), 8 * FRAME);
  EXPECT_EQ(fifo.last(), 1000 + static_cast<int>(FRAME) - 1);  // follows the dropped samples
  EXPECT_EQ(fifo.consumed(), 2 * FRAME);
  EXPECT_EQ(fifo.underruns(), 0u);
  EXPECT_EQ(fifo.trim_oldest(8 * FRAME), 0u);

  std::vector<int16_t> out;
  fifo.consume(1, out);
  EXPECT_EQ(out[0], 2000);
}

// The shell shares the queue between the game thread and the audio callback behind one
// mutex; every sample handed out is either the next pushed one or a counted repeat.
TEST(PcmFifo, SharedBetweenThreadsLosesNothing) {
  constexpr int FRAMES = 40;
  constexpr size_t FRAME = 735;
  PcmFifo fifo;
  std::mutex lock;
  std::vector<int16_t> got;

  std::thread producer([&] {
    for (int f = 0; f < FRAMES; ++f) {
      const auto frame = ramp(1 + f * static_cast<int>(FRAME), FRAME);
      std::lock_guard<std::mutex> g(lock);
      fifo.push_frame(frame);
    }
  });
  std::thread consumer([&] {
    for (int i = 0; i < 400; ++i) {
      std::lock_guard<std::mutex> g(lock);
      fifo.consume(64, got);
    }
  });
  producer.join();
  consumer.join();
  fifo.consume(fifo.size(), got);

  EXPECT_EQ(fifo.pushed(), FRAMES * FRAME);
  EXPECT_EQ(fifo.consumed(), got.size());
  int16_t expected = 1;
  int16_t previous = 0;
  uint64_t repeats = 0;
  for (int16_t s : got) {
    if (s == expected) {
      ++expected;
    } else {
      ASSERT_EQ(s, previous);
      ++repeats;
    }
    previous = s;
  }
  EXPECT_EQ(expected, static_cast<int16_t>(FRAMES * FRAME + 1));
  EXPECT_EQ(repeats, fifo.underruns());
}

}  // namespace
}  // namespace qn_apu::audio
