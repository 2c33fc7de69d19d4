// Frame pacing arithmetic, the window size rule and the title pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qn_native/window/window_size.hpp"
#include "qn_native/windowed/pacing.hpp"
#include "qn_native/windowed/title.hpp"

namespace {

using namespace qn_native::pacing;

TEST(Pacing, WholeFramesComeOutOfTheAccumulatorAndABacklogIsDropped) {
  double acc = 0.05;
  EXPECT_EQ(take_frames(acc), 3u);
  EXPECT_NEAR(acc, 0.05 - 3 * FRAME_PERIOD, 1e-12);

  acc = 0.1;  // six periods: five run, the rest is dropped
  EXPECT_EQ(take_frames(acc), 5u);
  EXPECT_EQ(acc, 0.0);

  acc = 2.0;  // a two-second stall
  EXPECT_EQ(take_frames(acc), 5u);
  EXPECT_EQ(acc, 0.0);

  acc = 5 * FRAME_PERIOD + 0.001;  // five taken, less than a period left: kept
  EXPECT_EQ(take_frames(acc), 5u);
  EXPECT_NEAR(acc, 0.001, 1e-9);
}

TEST(Pacing, TenSecondsOfMillisecondPassesRunTheConsoleRate) {
  double acc = 0;
  uint64_t frames = 0;
  for (int i = 0; i < 10000; ++i) {
    acc += 0.001;
    frames += take_frames(acc);
  }
  EXPECT_EQ(frames, 600u);  // 10 s × 60.0988 Hz
}

TEST(Pacing, FastForwardFourTimesRunsFourFramesAPass) {
  double acc = 0;
  uint32_t last = 0;
  for (int i = 0; i < 30; ++i) {
    acc += (1.0 / 60) * fast_forward_factor(4);
    last = take_frames(acc);
  }
  EXPECT_GE(last, 3u);
  EXPECT_LE(last, 5u);
  EXPECT_EQ(fast_forward_factor(0), 1u);
  EXPECT_EQ(fast_forward_factor(1), 1u);
}

TEST(Pacing, TheQueueCorrectionAddsOrTakesOneFrameAndRestartsItsTimer) {
  const size_t f = samples_per_frame(44100);
  ASSERT_EQ(f, 735u);
  ASSERT_EQ(kept_queue_samples(44100), 5880u);
  ASSERT_EQ(kept_queue_samples(48000), 6400u);

  struct Case {
    uint32_t steps;
    double timer;
    bool ff;
    size_t depth;
    uint32_t want_steps;
    double want_timer;
  } cases[] = {
      {0, 0.0, false, 735, 1, 1.0},    // first pass: one frame of primed silence, one frame runs
      {1, 0.0, false, 5000, 0, 1.0},   // above six frames with one due: none runs
      {0, 0.0, false, 5000, 0, 0.0},   // none due: nothing changes, the test repeats
      {1, 0.0, false, 3000, 1, 0.0},   // between the bounds
      {0, 0.0, true, 0, 0, 0.0},       // fast-forward: no correction
      {1, 0.5, false, 0, 1, 0.49},     // timer still running
  };
  for (const Case& c : cases) {
    double timer = c.timer;
    EXPECT_EQ(correct_for_queue(c.steps, timer, 0.01, c.ff, c.depth, f), c.want_steps) << c.depth;
    EXPECT_NEAR(timer, c.want_timer, 1e-9) << c.depth;
  }
}

TEST(Pacing, BatteryWriteBackOnlyOnAMultipleAfterTheBatchAndWithoutAFault) {
  EXPECT_FALSE(sram_writeback_due(0, 0));
  EXPECT_TRUE(sram_writeback_due(600, 0));
  EXPECT_FALSE(sram_writeback_due(601, 0));  // 599 plus a batch of two
  EXPECT_FALSE(sram_writeback_due(1200, 1));
}

TEST(WindowSize, TheLargestMultipleThatFitsTheMonitor) {
  using namespace qn_native::window_size;
  const Extent pic{256, 240};
  // room 1264×680: 3× is 720 high, 2× fits.
  EXPECT_EQ(initial_window_size(std::nullopt, pic, Extent{1280, 800}, std::nullopt), (LogicalSize{512, 480}));
  EXPECT_EQ(initial_window_size(std::nullopt, pic, Extent{1920, 1080}, std::nullopt), (LogicalSize{768, 720}));
  // window_scale 8 where only 3× fits.
  EXPECT_EQ(initial_window_size(std::nullopt, pic, Extent{1280, 1024}, 8u), (LogicalSize{768, 720}));
  // A room below 1×: the fractional fit (room 184×80, f = 1/3).
  const LogicalSize small = initial_window_size(std::nullopt, pic, Extent{200, 200}, std::nullopt);
  EXPECT_NEAR(small.width, 256.0 / 3, 1e-9);
  EXPECT_NEAR(small.height, 80.0, 1e-9);
  // A present size wins whatever the monitor.
  EXPECT_EQ(initial_window_size(Extent{2560, 1440}, pic, Extent{1280, 800}, 2u), (LogicalSize{2560, 1440}));
  EXPECT_EQ(clamp_window_scale(0), 1u);
  EXPECT_EQ(clamp_window_scale(9), 8u);
}

TEST(Title, PiecesInTheirOrder) {
  using namespace qn_native::title;
  EXPECT_EQ(title_text(0, false, false, 0, 60.0), "qnrs \u2014 60.0 fps, underruns 0");
  EXPECT_EQ(title_text(7, true, true, 3, 59.94),
            "qnrs \u2014 59.9 fps, underruns 7 [PAUSED \u2014 press P] [FF] [SLOT 3]");
  EXPECT_EQ(title_text(0, false, false, 9, 60.0), "qnrs \u2014 60.0 fps, underruns 0 [SLOT 9]");
  EXPECT_EQ(audio_suffix(true, 48000, 0, 0), " [audio 48000 Hz]");
  EXPECT_EQ(audio_suffix(false, 0, 2, 5), " [audio off] [AUDIO ERR 2] [DROP 5]");
  // Each counter shows from its first unit, and only then.
  EXPECT_EQ(title_text(0, false, false, 1, 60.0), "qnrs \u2014 60.0 fps, underruns 0 [SLOT 1]");
  EXPECT_EQ(title_text(1, false, false, 255, 60.0), "qnrs \u2014 60.0 fps, underruns 1 [SLOT 255]");
  EXPECT_EQ(audio_suffix(true, 44100, 1, 0), " [audio 44100 Hz] [AUDIO ERR 1]");
  EXPECT_EQ(audio_suffix(true, 44100, 0, 1), " [audio 44100 Hz] [DROP 1]");
  EXPECT_EQ(audio_suffix(true, 44100, UINT64_MAX, UINT64_MAX),
            " [audio 44100 Hz] [AUDIO ERR 18446744073709551615] [DROP 18446744073709551615]");

  qn_core::coop::CoopStatus s;
  EXPECT_EQ(coop_suffix(std::nullopt), "");
  EXPECT_EQ(coop_suffix(s), " [coop P2 hidden]");
  s.active = true;
  s.respawn_frames = 90;
  EXPECT_EQ(coop_suffix(s), " [coop P2 down 90]");
  s.respawn_frames = 0;
  s.p2_hp = 40;
  s.hp_max = 95;
  EXPECT_EQ(coop_suffix(s), " [coop P2 hp 40/95]");
}

// Every count the title shows, at zero, at its first unit and at its last: a piece that shows
// from the wrong unit, or a count cut to a narrower type, is seen whichever count it is.
TEST(Title, EveryCountAtZeroItsFirstUnitAndItsLast) {
  using namespace qn_native::title;
  constexpr uint64_t MAX64 = UINT64_MAX;
  const std::string max64 = "18446744073709551615";
  const std::string base = "qnrs \u2014 60.0 fps, underruns ";
  struct Case {
    const char* what;
    std::string got, want;
  };
  const auto coop = [](bool active, uint16_t respawn, uint8_t hp, uint8_t hp_max) {
    qn_core::coop::CoopStatus s;
    s.active = active;
    s.respawn_frames = respawn;
    s.p2_hp = hp;
    s.hp_max = hp_max;
    return coop_suffix(s);
  };
  const Case cases[] = {
      {"underruns 0", title_text(0, false, false, 0, 60.0), base + "0"},
      {"underruns 1", title_text(1, false, false, 0, 60.0), base + "1"},
      {"underruns max", title_text(MAX64, false, false, 0, 60.0), base + max64},
      {"slot 0", title_text(0, false, false, 0, 60.0), base + "0"},
      {"slot 1", title_text(0, false, false, 1, 60.0), base + "0 [SLOT 1]"},
      {"slot 255", title_text(0, false, false, 255, 60.0), base + "0 [SLOT 255]"},
      {"rate 0", audio_suffix(true, 0, 0, 0), " [audio 0 Hz]"},
      {"rate max", audio_suffix(true, UINT32_MAX, 0, 0), " [audio 4294967295 Hz]"},
      {"errors 0", audio_suffix(false, 0, 0, 0), " [audio off]"},
      {"errors 1", audio_suffix(false, 0, 1, 0), " [audio off] [AUDIO ERR 1]"},
      {"errors max", audio_suffix(false, 0, MAX64, 0), " [audio off] [AUDIO ERR " + max64 + "]"},
      {"dropped 0", audio_suffix(false, 0, 0, 0), " [audio off]"},
      {"dropped 1", audio_suffix(false, 0, 0, 1), " [audio off] [DROP 1]"},
      {"dropped max", audio_suffix(false, 0, 0, MAX64), " [audio off] [DROP " + max64 + "]"},
      // The countdown hides the health only while a frame of it is left.
      {"respawn 0", coop(true, 0, 40, 95), " [coop P2 hp 40/95]"},
      {"respawn 1", coop(true, 1, 40, 95), " [coop P2 down 1]"},
      {"respawn max", coop(true, UINT16_MAX, 40, 95), " [coop P2 down 65535]"},
      {"respawn, hidden", coop(false, 1, 40, 95), " [coop P2 hidden]"},
      {"health 0", coop(true, 0, 0, 0), " [coop P2 hp 0/0]"},
      {"health 1", coop(true, 0, 1, 1), " [coop P2 hp 1/1]"},
      {"health max", coop(true, 0, 255, 255), " [coop P2 hp 255/255]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
