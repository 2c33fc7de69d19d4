/*
 * Tests the native audio path from the game's sample queue to the output device, checking each
 * stage in isolation and then joined. SharedAudio is one queue held by copies on both sides:
 * push_frame, trim_oldest and prime_silence run on the game side, and consume runs on the callback
 * side. Resampler steps a fractional position by the game rate over the device rate and
 * interpolates between two held samples. AudioCallback pulls what the resampler needs from the
 * queue and writes each sample in the device's format into every channel. open_output_stream picks
 * a stream configuration through fake host, device and stream types, and drain_audio_frame replays
 * a frame's register log into the session APU.
 */
#include "qn_native/audio/audio.hpp"

#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "qn_native/session/emu.hpp"

namespace qn_native::audio {
namespace {

using qn_util::Error;
using qn_util::Result;
using qn_util::Status;

// Returns n consecutive values starting at start, so with the default start ramp(6000) holds 1
// through 6000.
std::vector<int16_t> ramp(size_t n, int16_t start = 1) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(start + static_cast<int16_t>(i));
  return v;
}

// --- queue ---

// The game's rate is 48,000 only when asked for exactly, and the queue and the audio unit
// both take it from the one rule.
TEST(GameRate, Is48000OnlyWhenAskedExactlyForQueueAndAudioUnitAlike) {
  // The list covers zero, rates on either side of 48,000 by one, and a higher standard rate; each
  // of them except 48,000 itself must map to 44,100.
  for (uint32_t asked : {0u, 22050u, 32000u, 44100u, 47999u, 48000u, 48001u, 96000u}) {
    const uint32_t want = asked == 48000 ? 48000 : 44100;
    EXPECT_EQ(game_rate(asked), want) << asked;
    EXPECT_EQ(SharedAudio(asked).rate(), want) << asked;
    EXPECT_EQ(app::new_emu_with(asked, {}).apu.sample_rate(), want) << asked;
  }
}

TEST(SharedAudio, EmptyQueueRepeatsTheLastSampleAndPausedGivesUncountedSilence) {
  SharedAudio q(44100);
  // Copies share one underlying queue, so frames pushed through q can be consumed through
  // callback_side and the counters read back through q.
  SharedAudio callback_side = q;  // a clone shares the queue
  q.push_frame(std::vector<int16_t>{5, 6, 7});
  std::vector<int16_t> out;
  // Three samples are queued and five are asked for, so the last sample 7 is repeated twice, and
  // each repeat counts as one underrun.
  callback_side.consume(5, out);
  EXPECT_EQ(out, (std::vector<int16_t>{5, 6, 7, 7, 7}));
  EXPECT_EQ(q.underruns(), 2u);

  q.push_frame(std::vector<int16_t>{9});
  // paused() hands back a writable flag; while it is set, consume returns zeros without touching
  // the queue or the underrun count.
  q.paused() = true;
  out.clear();
  callback_side.consume(3, out);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(q.underruns(), 2u);
  EXPECT_EQ(q.depth(), 1u);  // untouched while paused
}

TEST(SharedAudio, TrimDropsTheOldestBeyondKeepAndCountsThem) {
  SharedAudio q(44100);
  q.push_frame(ramp(6000));
  // Keeping 5880 of 6000 samples drops the 120 oldest, which are the values 1 through 120.
  EXPECT_EQ(q.trim_oldest(5880), 120u);
  EXPECT_EQ(q.dropped().load(), 120u);
  EXPECT_EQ(q.depth(), 5880u);
  std::vector<int16_t> out;
  q.consume(1, out);
  EXPECT_EQ(out[0], 121);  // the oldest kept sample
  // After one sample is consumed the depth is 5879, so a keep equal to the depth or above it drops
  // nothing and the dropped count stays at 120.
  EXPECT_EQ(q.trim_oldest(5879), 0u);
  EXPECT_EQ(q.trim_oldest(9000), 0u);
  EXPECT_EQ(q.dropped().load(), 120u);
}

TEST(SharedAudio, PrimeSilencePushesOneFrameOnlyIntoAnEmptyQueue) {
  SharedAudio q44(44100);
  // One frame of silence is the rate over 60: 44100 ÷ 60 = 735 and 48000 ÷ 60 = 800.
  EXPECT_EQ(q44.prime_silence(), 735u);
  EXPECT_EQ(q44.depth(), 735u);
  SharedAudio q48(48000);
  EXPECT_EQ(q48.prime_silence(), 800u);
  SharedAudio one(44100);
  one.push_frame(std::vector<int16_t>{3});
  EXPECT_EQ(one.prime_silence(), 0u);
  EXPECT_EQ(one.depth(), 1u);
  one.clear();
  EXPECT_EQ(one.depth(), 0u);
}

TEST(SharedAudio, AFailureInsideALockedOperationLeavesTheQueueUnusable) {
  SharedAudio q(44100);
  q.push_frame(ramp(10));
  std::vector<int16_t> out;
  // More than any list can hold: the queue's consume throws while holding the lock.
  const size_t too_many = out.max_size() + 1;
  // The request can't be allocated, so consume fails partway through with the lock held; the queue
  // then marks itself unusable and adds the whole request to lost.
  q.consume(too_many, out);
  EXPECT_TRUE(q.unusable());
  EXPECT_TRUE(out.empty());
  const uint64_t lost = q.lost().load();
  EXPECT_EQ(lost, too_many);

  // Once the queue is unusable, pushes are ignored, consume gives zeros and adds each one to lost,
  // and trim and prime do nothing.
  q.push_frame(ramp(5));
  EXPECT_EQ(q.depth(), 0u);
  out.clear();
  q.consume(4, out);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 0, 0}));
  EXPECT_EQ(q.lost().load(), lost + 4);
  EXPECT_EQ(q.trim_oldest(0), 0u);
  EXPECT_EQ(q.prime_silence(), 0u);
  EXPECT_EQ(q.underruns(), lost + 4);  // the dead queue's own count reads 0
}

TEST(SharedAudio, UnderrunsSaturate) {
  SharedAudio q(44100);
  std::vector<int16_t> out;
  q.consume(3, out);
  // Underruns are the queue's own count plus lost; three underruns here plus max − 1 would pass
  // the 64-bit limit, so the sum is clamped to the maximum.
  q.lost() = std::numeric_limits<uint64_t>::max() - 1;
  EXPECT_EQ(q.underruns(), std::numeric_limits<uint64_t>::max());
}

// --- resampler ---

TEST(Resampler, FreshUpsamplerAsksForWhatItPassesAndStartsFromZero) {
  // Upsampling from 44,100 to 48,000: each output adds 44,100 to frac, and every 48,000 reached
  // moves one input into the held pair.
  Resampler r(44100, 48000);
  EXPECT_EQ(r.input_needed(480), 441u);  // (0 + 44100 × 480) ÷ 48000
  std::vector<int16_t> out;
  const std::vector<int16_t> in{4800, -4800, 4800, -4800};
  r.process(in, 5, out);
  // frac 0, 44100, 40200 (next = 4800), 36300 (4800 → −4800), 32400 (−4800 → 4800)
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 4020, -2460, 1680}));
  // The fifth output moves the position from 32400 to 76500, which is past one input, so 28500 is
  // what remains for the next call.
  EXPECT_EQ(r.frac, 28500u);
}

TEST(Resampler, EqualRatesDelayByTwoSamples) {
  Resampler r(48000, 48000);
  EXPECT_EQ(r.input_needed(6), 6u);
  std::vector<int16_t> out;
  r.process(std::vector<int16_t>{10, 20, 30, 40, 50, 60}, 6, out);
  // The two held samples start at zero and come out first, so output lags input by two; the 50 and
  // 60 left behind appear at the start of the next call.
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 10, 20, 30, 40}));
  out.clear();
  r.process(std::vector<int16_t>{70, 80}, 2, out);
  EXPECT_EQ(out, (std::vector<int16_t>{50, 60}));
}

TEST(Resampler, InputRunningOutHoldsTheLastSample) {
  Resampler r(48000, 48000);
  std::vector<int16_t> out;
  // With one input for four outputs, the input runs out after the 7 moves in, and that last sample
  // is held for the rest.
  r.process(std::vector<int16_t>{7}, 4, out);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 7, 7}));
}

// A device slower than the game: each output passes over one or more inputs, and the
// position's remainder carries into the next.
TEST(Resampler, DownsamplingPassesSeveralInputsPerOutput) {
  // device is the output rate, out the expected samples from the eight inputs, and frac the
  // position left after four outputs.
  struct Case {
    uint32_t device;
    std::vector<int16_t> out;
    uint64_t frac;
  };
  const Case cases[] = {
      {22050, {0, 100, 300, 500}, 0},      // exactly two inputs per output
      {32000, {0, 37, 175, 313}, 16400},  // 44100/32000: one or two, the remainder kept
  };
  for (const Case& c : cases) {
    Resampler r(44100, c.device);
    // input_needed is (frac + 44100 × n) ÷ device rounded down: 4 × 44100 ÷ 22050 = 8, and 176400
    // ÷ 32000 = 5.51, so 5.
    EXPECT_EQ(r.input_needed(4), c.device == 22050 ? 8u : 5u) << c.device;
    std::vector<int16_t> out;
    r.process(std::vector<int16_t>{100, 200, 300, 400, 500, 600, 700, 800}, 4, out);
    // At 32,000 Hz the second output sits 12100/32000 of the way from 0 to 100, which is 37.8, and
    // the fraction is dropped to give 37. The fourth output moves two inputs and lands at 300 +
    // 100 × 4300/32000.
    EXPECT_EQ(out, c.out) << c.device;
    EXPECT_EQ(r.frac, c.frac) << c.device;
  }
}

TEST(Resampler, SquareWaveKeepsItsZeroCrossingsThroughBufferedResampling) {
  // 441 Hz at 44,100 Hz: 50 samples high, 50 low, 882 sign changes a second, whatever rate
  // the device runs at; one second of output takes exactly one second of input.
  for (uint32_t device : {22050u, 32000u, 48000u}) {
    Resampler r(44100, device);
    std::vector<int16_t> in, out;
    size_t pos = 0;
    // Output is produced in blocks of at most 1024 frames, and each block asks input_needed with
    // the carried frac, so the blocks together must take exactly 44,100 inputs.
    for (size_t done = 0; done < device; done += 1024) {
      const size_t frames = std::min<size_t>(1024, device - done);
      in.clear();
      for (size_t i = r.input_needed(frames); i > 0; --i, ++pos) in.push_back((pos / 50) % 2 == 0 ? 8000 : -8000);
      r.process(in, frames, out);
    }
    ASSERT_EQ(out.size(), device);
    EXPECT_EQ(pos, 44100u) << device;
    int crossings = 0;
    int sign = 0;
    for (int16_t s : out) {
      const int now = s > 0 ? 1 : s < 0 ? -1 : 0;
      // Zero samples neither count as a crossing nor reset the last sign, so the resampler's
      // leading zeros don't add an edge.
      if (now != 0 && sign != 0 && now != sign) ++crossings;
      if (now != 0) sign = now;
    }
    EXPECT_NEAR(crossings, 881, 1) << device;  // the first edge is from the resampler's zero start
  }
}

// --- callback ---

template <class T>
std::vector<T> as(const std::vector<std::byte>& bytes) {
  // Reads the bytes as an array of T by copying them; any trailing bytes too few for a whole T are
  // ignored.
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

TEST(AudioCallback, ConvertsEachFormatIntoEveryChannelAndFillsSilenceWhereNoSampleIs) {
  const std::vector<int16_t> table{-32768, -16384, -1, 0, 1, 16384, 32767};
  for (SampleFormat f : {SampleFormat::F32, SampleFormat::I16, SampleFormat::U16}) {
    SCOPED_TRACE(std::string(format_name(f)));
    SharedAudio q(44100);
    q.push_frame(table);
    AudioCallback cb(q, StreamConfig{44100, 3, f});
    // 9 frames of 3 channels and 2 stray samples with no frame of their own.
    std::vector<std::byte> buffer((9 * 3 + 2) * format_bytes(f), std::byte{0x55});
    cb.fill(buffer);
    // The equal-rate resampler starts with two zeros, then the table.
    std::vector<int16_t> expected{0, 0};
    expected.insert(expected.end(), table.begin(), table.end());
    // Sample i belongs to frame i ÷ 3, and all three channels of a frame must hold the same value.
    // Samples 27 and 28 fall past the ninth frame and must be silence.
    for (size_t i = 0; i < 29; ++i) {
      const size_t frame = i / 3;
      const bool have = frame < 9;
      const int16_t s = have ? expected[frame] : 0;
      switch (f) {
        case SampleFormat::F32: {
          // Float samples are the 16-bit value over 32768, so −32768 maps to −1.0 and 16384 to
          // 0.5.
          const float want = have ? static_cast<float>(s) / 32768.0f : 0.0f;
          EXPECT_EQ(as<float>(buffer)[i], want) << i;
          break;
        }
        case SampleFormat::I16: EXPECT_EQ(as<int16_t>(buffer)[i], s) << i; break;
        // Unsigned samples are offset by 32768, so silence in the stray samples is 32768 rather
        // than 0.
        default: EXPECT_EQ(as<uint16_t>(buffer)[i], have ? static_cast<uint16_t>(s + 32768) : 32768) << i;
      }
    }
  }
}

TEST(AudioCallback, HandValuesOfTheFloatAndUnsignedForms) {
  SharedAudio q(48000);
  q.push_frame(std::vector<int16_t>{-32768, 16384, 32767});
  AudioCallback f32(q, StreamConfig{48000, 1, SampleFormat::F32});
  std::vector<std::byte> buffer(5 * 4);
  f32.fill(buffer);
  // Two leading zeros come from the resampler's delay, and 32767 maps just short of 1.0.
  EXPECT_EQ(as<float>(buffer), (std::vector<float>{0.0f, 0.0f, -1.0f, 0.5f, 32767.0f / 32768.0f}));

  SharedAudio q2(48000);
  q2.push_frame(std::vector<int16_t>{-32768, -1, 32767});
  AudioCallback u16(q2, StreamConfig{48000, 1, SampleFormat::U16});
  std::vector<std::byte> b16(5 * 2);
  u16.fill(b16);
  // The offset maps −32768 to 0, −1 to 32767 and 32767 to 65535, and the resampler's leading zeros
  // become 32768.
  EXPECT_EQ(as<uint16_t>(b16), (std::vector<uint16_t>{32768, 32768, 0, 32767, 65535}));
}

TEST(AudioCallback, TakesExactlyWhatTheResamplerPasses) {
  SharedAudio q(44100);
  q.push_frame(ramp(2000));
  AudioCallback cb(q, StreamConfig{48000, 2, SampleFormat::I16}, 480);
  // 480 frames of two 16-bit channels; at 44,100 into 48,000 that needs input_needed(480) = 441
  // samples from the queue.
  std::vector<std::byte> buffer(480 * 2 * 2);
  cb.fill(buffer);
  EXPECT_EQ(q.depth(), 2000u - 441u);
  EXPECT_EQ(q.underruns(), 0u);
}

// --- stream choice ---

struct FakeStream final : OutputStream {
  // Records the rate it was built at and counts calls to play and pause; play fails with
  // play_error when one is set.
  uint32_t rate_ = 0;
  std::optional<std::string> play_error;
  int plays = 0, pauses = 0;
  // Hold what open_output_stream passed to build, so tests can reach the callback's resampler and
  // the error sink afterwards.
  std::unique_ptr<AudioCallback> callback;
  std::shared_ptr<StreamErrors> errors;
  Result<Status, Error> play() override {
    ++plays;
    if (play_error) return qn_util::err(Error{*play_error});
    return Status{};
  }
  Result<Status, Error> pause() override {
    ++pauses;
    return Status{};
  }
  uint32_t rate() const override { return rate_; }
};

struct FakeSetup {
  // By default the device is named, has a 48000 Hz, two-channel F32 default, and lists no
  // supported ranges.
  std::optional<std::string> name = "Speakers";
  Result<StreamConfig, Error> config = StreamConfig{48000, 2, SampleFormat::F32};
  Result<std::vector<ConfigRange>, Error> ranges = std::vector<ConfigRange>{};
  // Rates that build refuses, each mapped to the error text it returns.
  std::map<uint32_t, std::string> refused_rates;
  std::optional<std::string> play_error;
};

// What the device was asked, kept by the host: opening drops the device.
struct FakeCalls {
  // range_calls counts each call to supported_ranges, and built lists every configuration passed
  // to build, refused ones included.
  int range_calls = 0;
  std::vector<StreamConfig> built;
};

struct FakeDevice final : AudioDevice {
  FakeSetup setup;
  FakeCalls& calls;
  FakeDevice(FakeSetup s, FakeCalls& c) : setup(std::move(s)), calls(c) {}
  Result<std::string, Error> name() override {
    if (setup.name) return *setup.name;
    return qn_util::err(Error{"no name"});
  }
  Result<StreamConfig, Error> default_config() override { return setup.config; }
  Result<std::vector<ConfigRange>, Error> supported_ranges() override {
    ++calls.range_calls;
    return setup.ranges;
  }
  Result<std::unique_ptr<OutputStream>, Error> build(const StreamConfig& c, std::unique_ptr<AudioCallback> cb,
                                                     std::shared_ptr<StreamErrors> errors) override {
    // The configuration is recorded before the refusal check, so a failed attempt still shows in
    // calls.built.
    calls.built.push_back(c);
    if (auto it = setup.refused_rates.find(c.rate); it != setup.refused_rates.end())
      return qn_util::err(Error{it->second});
    auto s = std::make_unique<FakeStream>();
    s->rate_ = c.rate;
    s->play_error = setup.play_error;
    s->callback = std::move(cb);
    s->errors = std::move(errors);
    return std::unique_ptr<OutputStream>(std::move(s));
  }
};

struct FakeHost final : AudioHost {
  std::optional<FakeSetup> setup;
  FakeCalls calls;
  std::string id() const override { return "Fake"; }
  std::unique_ptr<AudioDevice> default_output_device() override {
    // With no setup there is no default device, which drives the run-silent path.
    if (!setup) return nullptr;
    return std::make_unique<FakeDevice>(*setup, calls);
  }
};

struct Opened {
  Result<OpenedStream, Error> result;
  std::string err;
  std::vector<std::string> crumbs;
  std::vector<StreamConfig> built;
  int range_calls = 0;
  size_t primed = 0;
};

// Opens a stream against a fake host and collects everything it left behind: the result, the error
// stream text, the crumbs, the build attempts, the range calls and the queue depth.
Opened open_with(std::optional<FakeSetup> setup, uint32_t game_rate) {
  FakeHost host;
  host.setup = std::move(setup);
  SharedAudio q(game_rate);
  std::ostringstream err;
  std::vector<std::string> crumbs;
  AudioReport report{err, [&](std::string_view m) { crumbs.emplace_back(m); }};
  auto r = open_output_stream(host, q, report);
  // The call record is read from the host, because the device is dropped once opening is over;
  // primed is the depth of silence opening left in the queue.
  return Opened{std::move(r), err.str(), std::move(crumbs), host.calls.built, host.calls.range_calls, q.depth()};
}

FakeSetup device(StreamConfig def, std::vector<ConfigRange> ranges = {}) {
  FakeSetup s;
  s.config = def;
  s.ranges = std::move(ranges);
  return s;
}

TEST(OpenOutputStream, DefaultRateEqualToTheGameBuildsAtOnceAndLeavesTheFullTrail) {
  Opened o = open_with(device({44100, 2, SampleFormat::F32}), 44100);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.result->rate, 44100u);
  // The default rate already equals the game rate, so supported ranges are never asked for.
  EXPECT_EQ(o.range_calls, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.crumbs, (std::vector<std::string>{"audio: host Fake, device \"Speakers\"",
                                                "audio: device default 44100 Hz, 2 ch, F32",
                                                "audio: building a 44100 Hz, 2 ch, F32 stream",
                                                "audio: stream built at 44100 Hz; starting"}));
  // Opening primes one frame of silence, 735 samples at 44,100 Hz, and plays the stream once.
  EXPECT_EQ(o.primed, 735u);
  EXPECT_EQ(static_cast<FakeStream&>(*o.result->stream).plays, 1);
}

struct ChoiceCase {
  const char* name;
  FakeSetup setup;
  uint32_t game_rate;
  // The last configuration passed to build that should be playing, or none when opening fails.
  std::optional<StreamConfig> built;  // the stream that plays, none when opening fails
  std::string err;
};

TEST(OpenOutputStream, ChoosesTheStreamAndPrintsEveryLine) {
  const std::string resample = "qn audio: resampling game 44100 Hz -> device 48000 Hz\n";
  FakeSetup no_ranges = device({48000, 2, SampleFormat::F32});
  no_ranges.ranges = qn_util::err(Error{"backend gone"});
  FakeSetup refuses = device({48000, 2, SampleFormat::F32}, {{2, 8000, 96000, SampleFormat::F32}});
  refuses.refused_rates[44100] = "rate refused";
  FakeSetup refuses_all = refuses;
  refuses_all.refused_rates[48000] = "busy";
  FakeSetup no_config = device({});
  no_config.config = qn_util::err(Error{"device asleep"});
  FakeSetup no_play = device({44100, 1, SampleFormat::I16});
  no_play.play_error = "stalled";

  // The device default is kept when ranges can't be listed or list no standard rate. A rate that
  // build refuses falls back once to the default, and I24 or F64 fail outright. Otherwise the game
  // rate is preferred, first in the default's format and channels and then in another format, and
  // after it the other standard rate. Resampling is printed only when the device rate differs from
  // the game rate.
  const std::vector<ChoiceCase> cases{
      {"48000 only", device({48000, 2, SampleFormat::F32}, {{2, 48000, 48000, SampleFormat::F32}}), 44100,
       StreamConfig{48000, 2, SampleFormat::F32}, resample},
      {"24-bit only", device({48000, 2, SampleFormat::I24}, {{2, 48000, 48000, SampleFormat::I24}}), 44100,
       std::nullopt, "qn audio: unsupported sample format I24\n"},
      {"64-bit float only", device({44100, 2, SampleFormat::F64}), 44100, std::nullopt,
       "qn audio: unsupported sample format F64\n"},
      {"enumeration fails", no_ranges, 44100, StreamConfig{48000, 2, SampleFormat::F32},
       "qn audio: cannot enumerate rates (backend gone); keeping device default 48000 Hz\n" + resample},
      {"picked rate refused", refuses, 44100, StreamConfig{48000, 2, SampleFormat::F32},
       "qn audio: build output stream: rate refused\n"
       "qn audio: 44100 Hz stream failed (build output stream: rate refused); retrying device default 48000 Hz\n" +
           resample},
      {"default refused too", refuses_all, 44100, std::nullopt,
       "qn audio: build output stream: rate refused\n"
       "qn audio: 44100 Hz stream failed (build output stream: rate refused); retrying device default 48000 Hz\n"
       "qn audio: build output stream: busy\n"},
      {"game rate in the default's format and channels",
       device({48000, 2, SampleFormat::F32},
              {{1, 44100, 44100, SampleFormat::F32},
               {2, 22050, 44100, SampleFormat::I16},
               {2, 44100, 44100, SampleFormat::F32}}),
       44100, StreamConfig{44100, 2, SampleFormat::F32}, ""},
      {"game rate in another format", device({48000, 2, SampleFormat::F32}, {{2, 44100, 44100, SampleFormat::I16}}),
       44100, StreamConfig{44100, 2, SampleFormat::I16}, ""},
      {"the other standard rate", device({96000, 2, SampleFormat::F32}, {{2, 44100, 44100, SampleFormat::F32}}),
       48000, StreamConfig{44100, 2, SampleFormat::F32}, "qn audio: resampling game 48000 Hz -> device 44100 Hz\n"},
      {"no standard rate", device({96000, 2, SampleFormat::F32}, {{2, 96000, 96000, SampleFormat::F32}}), 44100,
       StreamConfig{96000, 2, SampleFormat::F32}, "qn audio: resampling game 44100 Hz -> device 96000 Hz\n"},
      {"default config fails", no_config, 44100, std::nullopt, "qn audio: default output config: device asleep\n"},
      {"play fails", no_play, 44100, std::nullopt, "qn audio: start output stream: stalled\n"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = open_with(c.setup, c.game_rate);
    EXPECT_EQ(o.err, c.err);
    ASSERT_EQ(o.result.ok(), c.built.has_value());
    if (c.built) {
      EXPECT_EQ(o.built.back(), *c.built);
      EXPECT_EQ(o.result->rate, c.built->rate);
    } else {
      // The text returned is the last line printed, without its prefix.
      const std::string last = c.err.substr(c.err.rfind("qn audio: ", c.err.size() - 2) + 10);
      EXPECT_EQ(o.result.error().message() + "\n", last);
    }
  }
}

TEST(OpenOutputStream, WithoutADeviceOrItsNameTheGameRunsSilent) {
  // With no device, opening fails, prints a hint to run silent, and primes nothing.
  Opened none = open_with(std::nullopt, 44100);
  ASSERT_FALSE(none.result);
  EXPECT_EQ(none.result.error().message(), "no default audio output device");
  EXPECT_EQ(none.err, "qn audio: no default audio output device (running silent; check the OS output device)\n");
  EXPECT_EQ(none.primed, 0u);

  FakeSetup nameless = device({44100, 2, SampleFormat::F32});
  // A device whose name can't be read still opens; the crumb carries the name error instead.
  nameless.name.reset();
  Opened o = open_with(nameless, 44100);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.crumbs.front(), "audio: host Fake, device <name unavailable: no name>");
}

TEST(OpenOutputStream, TheBuiltCallbackResamplesFromTheGameRateAndDeviceLossIsCounted) {
  FakeHost host;
  host.setup = device({48000, 2, SampleFormat::F32}, {{2, 48000, 48000, SampleFormat::F32}});
  SharedAudio q(44100);
  std::ostringstream err;
  std::vector<std::string> crumbs;
  auto r = open_output_stream(host, q, AudioReport{err, [&](std::string_view m) { crumbs.emplace_back(m); }});
  ASSERT_TRUE(r);
  auto& stream = static_cast<FakeStream&>(*r->stream);
  // The callback's resampler steps by the game rate over the device rate.
  EXPECT_EQ(stream.callback->resampler().step, 44100u);
  EXPECT_EQ(stream.callback->resampler().div, 48000u);

  // Losing the device pauses the stream once, counts one error on the shared queue, and leaves a
  // crumb.
  device_lost(stream, *stream.errors);
  EXPECT_EQ(stream.pauses, 1);
  EXPECT_EQ(q.errors().load(), 1u);
  EXPECT_EQ(crumbs.back(), "audio stream error: the audio output device is no longer available");
  stream.errors->report("buffer lost");
  EXPECT_EQ(q.errors().load(), 2u);
  EXPECT_EQ(crumbs.back(), "audio stream error: buffer lost");
}

// --- frame drain ---

TEST(DrainAudioFrame, ReplaysTheLogIntoTheSessionApuAndPushesTheFrame) {
  // A session whose APU runs at 44,100 Hz, checked against a separate reference APU fed the same
  // writes.
  app::Emu emu = app::new_emu_with(44100, {});
  const std::vector<qn_core::game::ApuWrite> log{
      {0x4015, 0x0F}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4008, 0xFF},
      {0x400A, 0x40}, {0x400B, 0x08}, {0x400C, 0x3F}, {0x400E, 0x04}, {0x400F, 0x08}};
  qn_apu::apu::Apu reference(44100);
  SharedAudio q(44100);
  // samples starts non-empty, so matching the reference shows that drain replaces its contents
  // with only this frame's audio.
  std::vector<int16_t> samples{1, 2, 3}, expected;
  size_t pushed = 0;
  for (int frame = 0; frame < 3; ++frame) {
    emu.game->apu_log = log;
    // On frame 1 no queue is given, so that frame is still synthesized but not pushed.
    drain_audio_frame(*emu.game, emu.apu, samples, frame == 1 ? nullptr : &q);
    // Draining consumes the game's register log, leaving it empty for the next frame.
    EXPECT_TRUE(emu.game->apu_log.empty());
    for (const auto& w : log) reference.write_reg(w.addr, w.value);
    expected.clear();
    reference.audio(expected);
    EXPECT_EQ(samples, expected) << frame;
    if (frame != 1) pushed += expected.size();
  }
  EXPECT_EQ(q.depth(), pushed);
  std::vector<int16_t> queued;
  q.consume(q.depth(), queued);
  // The last frame's samples must be the last ones in the queue.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), queued.end() - static_cast<ptrdiff_t>(expected.size())));
}

}  // namespace
}  // namespace qn_native::audio
