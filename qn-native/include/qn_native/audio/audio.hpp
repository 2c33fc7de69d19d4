#pragma once
// Sound from the game to the computer's audio device. The game thread pushes one frame of
// mono 16-bit samples at a time into `SharedAudio`; the device's callback thread pulls what
// each buffer needs, resamples it to the device's rate and writes the device's format. The
// device itself is reached through the small `AudioHost`/`AudioDevice` interface, so the
// stream choice runs the same against the platform adapter and against a test double.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_apu/audio.hpp"
#include "qn_util/result.hpp"

namespace qn_apu::apu {
class Apu;
}
namespace qn_core::game {
struct Game;
}

namespace qn_native::audio {

inline constexpr uint32_t RATE_44100 = 44100;
inline constexpr uint32_t RATE_48000 = 48000;
// The game's sample rate for the one the settings ask for: 48,000 when asked for exactly
// that, else 44,100. The audio unit, the sample queue and the pacing all take their rate
// from here: samples made at one rate and played at the other are 8.8 % off in pitch.
constexpr uint32_t game_rate(uint32_t requested) { return requested == RATE_48000 ? RATE_48000 : RATE_44100; }
// The buffer the device is asked for where it offers no default: about 21 ms at 48 kHz.
inline constexpr size_t DEVICE_BUFFER_FRAMES = 1024;

// The queue shared by the game thread and the callback; copies refer to the same queue.
class SharedAudio {
 public:
  // At game_rate(rate).
  explicit SharedAudio(uint32_t rate);

  void push_frame(std::span<const int16_t> samples);
  // Appends exactly n samples: zeros while paused (queue untouched), zeros counted in
  // `lost` when the queue is unusable, else the queue's oldest (or its last, repeated).
  void consume(size_t n, std::vector<int16_t>& out);
  size_t depth() const;
  // Drops the oldest samples beyond `keep`; answers how many (also added to `dropped`).
  size_t trim_oldest(size_t keep);
  // One frame of silence into an empty queue; answers the samples pushed.
  size_t prime_silence();
  void clear();
  // The queue's underruns plus `lost`, saturating.
  uint64_t underruns() const;

  uint32_t rate() const { return rate_; }
  std::atomic<bool>& paused() const { return state_->paused; }
  std::atomic<uint64_t>& lost() const { return state_->lost; }
  std::atomic<uint64_t>& dropped() const { return state_->dropped; }
  std::atomic<uint64_t>& errors() const { return state_->errors; }
  bool unusable() const;

 private:
  struct State {
    mutable std::mutex mutex;
    qn_apu::audio::PcmFifo fifo;
    // Set when an exception escaped a locked operation: the queue may be half-updated, so
    // it is never read again.
    bool unusable = false;
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> errors{0};
  };
  // Runs `op` on the fifo under the lock; `fallback` when the queue is (or turns) unusable.
  template <class R, class Op>
  R locked(R fallback, Op&& op) const;

  std::shared_ptr<State> state_;
  uint32_t rate_;
};

// Linear interpolation from the game's rate (`step`) to the device's (`div`).
struct Resampler {
  uint64_t step = 1;
  uint64_t div = 1;
  uint64_t frac = 0;
  int16_t prev = 0;
  int16_t next = 0;

  Resampler(uint32_t game_rate, uint32_t device_rate);
  // The input samples that `frames` outputs will pass from the current position.
  size_t input_needed(size_t frames) const;
  // Appends exactly n outputs, taking input samples as the position passes them.
  void process(std::span<const int16_t> input, size_t n, std::vector<int16_t>& out);
};

// Only I16, U16 and F32 are served; the rest exist so a device offering them can be named.
enum class SampleFormat : uint8_t { I16, U16, F32, I8, U8, I24, I32, F64, Other };
std::string_view format_name(SampleFormat f);
bool format_served(SampleFormat f);
size_t format_bytes(SampleFormat f);

struct StreamConfig {
  uint32_t rate = RATE_48000;
  uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;
  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

struct ConfigRange {
  uint16_t channels = 2;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;
  bool contains(uint32_t rate) const { return min_rate <= rate && rate <= max_rate; }
};

// What the callback does per buffer. Owned by the stream; its scratch lists are reserved
// up front so a buffer of up to `max_frames` frames allocates nothing.
class AudioCallback {
 public:
  AudioCallback(SharedAudio queue, const StreamConfig& config, size_t max_frames = DEVICE_BUFFER_FRAMES);
  // Makes room for buffers of up to `max_frames` frames (the device's buffer, once known).
  void reserve(size_t max_frames);
  // `buffer` holds interleaved samples of the configured format and channel count.
  void fill(std::span<std::byte> buffer);

  const Resampler& resampler() const { return resampler_; }

 private:
  SharedAudio queue_;
  Resampler resampler_;
  uint16_t channels_;
  SampleFormat format_;
  std::vector<int16_t> input_;
  std::vector<int16_t> output_;
};

// Stream errors reported while playing: counted in the queue's `errors` and logged, one
// report at a time whichever thread reports.
class StreamErrors {
 public:
  using Breadcrumb = std::function<void(std::string_view)>;
  StreamErrors(SharedAudio queue, Breadcrumb breadcrumb);
  void report(std::string_view text);

 private:
  SharedAudio queue_;
  Breadcrumb breadcrumb_;
  std::mutex mutex_;
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual qn_util::Result<qn_util::Status, qn_util::Error> play() = 0;
  virtual qn_util::Result<qn_util::Status, qn_util::Error> pause() = 0;
  virtual uint32_t rate() const = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual qn_util::Result<std::string, qn_util::Error> name() = 0;
  virtual qn_util::Result<StreamConfig, qn_util::Error> default_config() = 0;
  virtual qn_util::Result<std::vector<ConfigRange>, qn_util::Error> supported_ranges() = 0;
  // A paused stream that calls `callback` per buffer once played, and reports its errors
  // (device loss included) to `errors`.
  virtual qn_util::Result<std::unique_ptr<OutputStream>, qn_util::Error> build(
      const StreamConfig& config, std::unique_ptr<AudioCallback> callback, std::shared_ptr<StreamErrors> errors) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::string id() const = 0;
  // None when the platform has no default output device.
  virtual std::unique_ptr<AudioDevice> default_output_device() = 0;
};

// The text a lost device reports through the stream errors.
inline constexpr std::string_view DEVICE_GONE = "the audio output device is no longer available";

// Where opening reports: "qn audio: " lines and the log's breadcrumbs.
struct AudioReport {
  std::ostream& err;
  StreamErrors::Breadcrumb breadcrumb;
};
AudioReport default_report();

qn_util::Result<std::unique_ptr<OutputStream>, qn_util::Error> build_stream(AudioDevice& device,
                                                                             const StreamConfig& config,
                                                                             const SharedAudio& queue,
                                                                             const AudioReport& report);

struct OpenedStream {
  std::unique_ptr<OutputStream> stream;
  uint32_t rate = 0;
};
qn_util::Result<OpenedStream, qn_util::Error> open_output_stream(AudioHost& host, const SharedAudio& queue,
                                                                 const AudioReport& report = default_report());

// The platform said the device is gone: pause the stream (a failure is ignored) and count it.
void device_lost(OutputStream& stream, StreamErrors& errors);

// Moves one frame's sound out of the game: its APU write log (left empty) goes through the
// audio effects or straight into `apu`, the audio unit the session feeds, and the frame's
// samples land in `samples` (cleared first) and, with a queue, in the queue.
void drain_audio_frame(qn_core::game::Game& game, qn_apu::apu::Apu& apu, std::vector<int16_t>& samples,
                       SharedAudio* queue);

}  // namespace qn_native::audio
