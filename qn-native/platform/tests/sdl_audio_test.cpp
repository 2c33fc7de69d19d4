// SDL's audio device under its dummy driver, which plays nothing but calls back at the
// device's pace: no sound card is needed.
#include "qn_native_platform/sdl_audio.hpp"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace qn_native::platform {
namespace {

using namespace std::chrono;

struct AudioDriver {
  bool up;
  explicit AudioDriver(const char* name) {
    setenv("SDL_AUDIODRIVER", name, 1);
    up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  ~AudioDriver() {
    if (up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

constexpr double FRAME_HZ = 60.0988;
constexpr size_t FRAME_SAMPLES = 735;

// The samples of game frame k at 44,100 Hz: 733 or 734, as the APU hands them out.
size_t frame_samples(uint64_t k) {
  auto upto = [](uint64_t n) { return static_cast<size_t>(static_cast<double>(n) * 44100.0 / FRAME_HZ); };
  return upto(k + 1) - upto(k);
}

// Two seconds of frames at the console's rate with the window's pacing: top up below two
// frames queued, hold back above six, cut to eight after each pass.
struct Paced {
  uint64_t pushed = 0;
  bool device_ran = false;
  // A tick more than a frame late: the producer itself was held up, so a dry queue then
  // says nothing about the device.
  bool producer_starved = false;
  uint64_t underruns_after_first_buffer = 0;
  size_t deepest = 0;
};

Paced run_two_seconds(audio::SharedAudio& q) {
  const std::vector<int16_t> tone(FRAME_SAMPLES, 1000);
  Paced p;
  std::optional<uint64_t> underruns_at_start;
  const size_t primed = q.depth();
  const auto start = steady_clock::now();
  const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / FRAME_HZ));
  for (uint64_t k = 0; k < static_cast<uint64_t>(2 * FRAME_HZ); ++k) {
    const auto due = start + period * static_cast<int64_t>(k);
    std::this_thread::sleep_until(due);
    if (steady_clock::now() - due > period) p.producer_starved = true;
    if (!underruns_at_start && q.depth() < primed + p.pushed) underruns_at_start = q.underruns();
    const size_t depth = q.depth();
    p.deepest = std::max(p.deepest, depth);
    if (depth > 6 * FRAME_SAMPLES) continue;
    const int frames = depth < 2 * FRAME_SAMPLES ? 2 : 1;
    for (int i = 0; i < frames; ++i) {
      const size_t n = frame_samples(k);
      q.push_frame(std::span(tone.data(), n));
      p.pushed += n;
    }
    q.trim_oldest(8 * FRAME_SAMPLES);
  }
  p.device_ran = underruns_at_start.has_value();
  if (underruns_at_start) p.underruns_after_first_buffer = q.underruns() - *underruns_at_start;
  return p;
}

TEST(SdlAudio, TheDummyDeviceOpensAtTheFallbackAndConsumesAtItsPace) {
  AudioDriver driver("dummy");
  ASSERT_TRUE(driver.up) << SDL_GetError();
  SdlAudioHost host;
  EXPECT_EQ(host.id(), "dummy");
  audio::SharedAudio q(44100);
  std::ostringstream err;
  std::vector<std::string> crumbs;
  auto opened = audio::open_output_stream(host, q, {err, [&](std::string_view m) { crumbs.emplace_back(m); }});
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->rate, 48000u);
  EXPECT_EQ(err.str(), "qn audio: resampling game 44100 Hz -> device 48000 Hz\n");
  EXPECT_NE(std::find(crumbs.begin(), crumbs.end(), "audio: device default 48000 Hz, 2 ch, F32"), crumbs.end());
  EXPECT_NE(std::find(crumbs.begin(), crumbs.end(), "audio: building a 48000 Hz, 2 ch, F32 stream"), crumbs.end());

  const Paced p = run_two_seconds(q);
  opened->stream.reset();  // closing waits for the callback
  const uint64_t consumed = p.pushed + FRAME_SAMPLES - q.depth() - q.dropped().load();
  // What the device asked for: the samples it took and those an underrun repeated. That is
  // its pace however well a busy machine let this test's producer keep up.
  const uint64_t asked = consumed + q.underruns();
  ASSERT_TRUE(p.device_ran);
  if (!p.producer_starved) {
    EXPECT_EQ(p.underruns_after_first_buffer, 0u) << "consumed " << consumed;
  }
  EXPECT_LE(p.deepest, 8 * FRAME_SAMPLES);
  // The device asks for 44,100 game samples a second; its own clock drifts from ours.
  EXPECT_GT(asked, 44100u * 2 * 6 / 10) << "consumed " << consumed << ", producer held up: " << p.producer_starved;
  EXPECT_LT(asked, 44100u * 2 * 14 / 10) << "consumed " << consumed;
  RecordProperty("consumed", std::to_string(consumed));
}

TEST(SdlAudio, ADeviceRemovedEventPausesTheStreamAndCountsAnError) {
  AudioDriver driver("dummy");
  ASSERT_TRUE(driver.up) << SDL_GetError();
  SdlAudioHost host;
  audio::SharedAudio q(48000);
  std::ostringstream err;
  std::vector<std::string> crumbs;
  auto opened = audio::open_output_stream(host, q, {err, [&](std::string_view m) { crumbs.emplace_back(m); }});
  ASSERT_TRUE(opened);
  EXPECT_EQ(err.str(), "");  // the game's rate is the device's
  EXPECT_FALSE(on_audio_device_removed(*opened->stream, 9999));
  EXPECT_EQ(q.errors().load(), 0u);
  bool found = false;
  for (uint32_t id = 1; id < 64 && !found; ++id) found = on_audio_device_removed(*opened->stream, id);
  EXPECT_TRUE(found);
  EXPECT_EQ(q.errors().load(), 1u);
  EXPECT_EQ(crumbs.back(), "audio stream error: the audio output device is no longer available");
}

TEST(SdlAudio, AFailingDriverLeavesTheGameSilentWithoutBlocking) {
  AudioDriver driver("qn-no-such-driver");
  EXPECT_FALSE(driver.up);
  SdlAudioHost host;
  audio::SharedAudio q(44100);
  std::ostringstream err;
  auto opened = audio::open_output_stream(host, q, {err, [](std::string_view) {}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "no default audio output device");
  EXPECT_EQ(err.str(), "qn audio: no default audio output device (running silent; check the OS output device)\n");
  // Without a stream the samples still queue, and the trim bounds them.
  const std::vector<int16_t> frame(FRAME_SAMPLES, 5);
  for (int k = 0; k < 120; ++k) {
    q.push_frame(frame);
    q.trim_oldest(8 * FRAME_SAMPLES);
  }
  EXPECT_EQ(q.depth(), 8 * FRAME_SAMPLES);
  EXPECT_EQ(q.dropped().load(), 112 * FRAME_SAMPLES);
}

}  // namespace
}  // namespace qn_native::platform
