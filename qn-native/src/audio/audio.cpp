/*
 * Carries game audio from the emulation side to an output device. Each frame, drain_audio_frame
 * renders samples through the audio effects or the APU and pushes them into SharedAudio, a
 * mutex-guarded PCM FIFO whose copies all share one state. The device's AudioCallback pulls the
 * input it needs, resamples it from the game rate to the device rate and writes it in the stream's
 * sample format. open_output_stream picks a config, builds the stream through build_stream, primes
 * one frame of silence and starts playback. A throw inside the queue marks the shared state
 * unusable, and from then on every queue call returns its fallback.
 */
#include "qn_native/audio/audio.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

#include "qn_native/audio/audio_fx.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"

namespace qn_native::audio {

using qn_util::Error;
using qn_util::Result;
using qn_util::Status;

// --- the shared queue ---

SharedAudio::SharedAudio(uint32_t rate)
    : state_(std::make_shared<State>()), rate_(game_rate(rate)) {}

// Every FIFO access goes through here under the mutex. The first throw marks the shared state
// unusable for all copies, and later calls return fallback without touching the FIFO.
template <class R, class Op>
R SharedAudio::locked(R fallback, Op&& op) const {
  std::lock_guard lock(state_->mutex);
  if (state_->unusable) return fallback;
  try {
    return op(state_->fifo);
  } catch (...) {
    state_->unusable = true;
    return fallback;
  }
}

void SharedAudio::push_frame(std::span<const int16_t> samples) {
  locked(0, [&](qn_apu::audio::PcmFifo& fifo) {
    fifo.push_frame(samples);
    return 0;
  });
}

void SharedAudio::consume(size_t n, std::vector<int16_t>& out) {
  const size_t before = out.size();
  // While paused, n zeros are appended without taking the lock, so the queued samples wait.
  if (state_->paused.load(std::memory_order_relaxed)) {
    out.insert(out.end(), n, 0);
    return;
  }
  const bool served = locked(false, [&](qn_apu::audio::PcmFifo& fifo) {
    fifo.consume(n, out);
    return true;
  });
  if (served) return;
  // Whatever a failed consume left in the list is dropped; the missing samples are silence.
  out.resize(before);
  state_->lost.fetch_add(n, std::memory_order_relaxed);
  try {
    out.insert(out.end(), n, 0);
  } catch (...) {
    out.resize(before);
  }
}

size_t SharedAudio::depth() const {
  return locked(size_t{0}, [](qn_apu::audio::PcmFifo& fifo) { return fifo.size(); });
}

size_t SharedAudio::trim_oldest(size_t keep) {
  const size_t dropped = locked(size_t{0}, [&](qn_apu::audio::PcmFifo& fifo) { return fifo.trim_oldest(keep); });
  // An unusable queue drops nothing, so it adds zero to the counter.
  state_->dropped.fetch_add(dropped, std::memory_order_relaxed);
  return dropped;
}

size_t SharedAudio::prime_silence() {
  // One video frame of silence, so the first buffer after start finds samples.
  static constexpr int16_t SILENCE[800] = {};
  // 48000/60 = 800 and 44100/60 = 735 samples.
  const size_t frame = rate_ == RATE_48000 ? 800 : 735;
  return locked(size_t{0}, [&](qn_apu::audio::PcmFifo& fifo) -> size_t {
    // Only an empty FIFO is primed, so queued samples are never pushed back behind silence.
    if (!fifo.empty()) return 0;
    fifo.push_frame(std::span(SILENCE, frame));
    return frame;
  });
}

void SharedAudio::clear() {
  locked(0, [](qn_apu::audio::PcmFifo& fifo) {
    fifo.clear();
    return 0;
  });
}

uint64_t SharedAudio::underruns() const {
  const uint64_t queue = locked(uint64_t{0}, [](qn_apu::audio::PcmFifo& fifo) { return fifo.underruns(); });
  const uint64_t lost = state_->lost.load(std::memory_order_relaxed);
  // Saturating sum: queue = max − 1 with lost = 5 gives max instead of wrapping.
  return queue > std::numeric_limits<uint64_t>::max() - lost ? std::numeric_limits<uint64_t>::max() : queue + lost;
}

bool SharedAudio::unusable() const {
  std::lock_guard lock(state_->mutex);
  return state_->unusable;
}

// --- the resampler ---

Resampler::Resampler(uint32_t game_rate, uint32_t device_rate)
    : step(std::max<uint64_t>(game_rate, 1)), div(std::max<uint64_t>(device_rate, 1)) {}

// The count of inputs the position passes over. For example, game 44100, device 48000, frac 0 and
// 480 frames give 441.
size_t Resampler::input_needed(size_t frames) const { return static_cast<size_t>((frac + step * frames) / div); }

// Each output interpolates linearly between prev and next at frac/div. Each wrap of frac past div
// moves next into prev and takes the next input; once input runs out, next stays put. For example,
// prev 0, next 100 and frac 24000 of 48000 give 50.
void Resampler::process(std::span<const int16_t> input, size_t n, std::vector<int16_t>& out) {
  size_t taken = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t delta = int64_t{next} - int64_t{prev};
    out.push_back(static_cast<int16_t>(prev + delta * static_cast<int64_t>(frac) / static_cast<int64_t>(div)));
    frac += step;
    while (frac >= div) {
      frac -= div;
      prev = next;
      if (taken < input.size()) next = input[taken++];
    }
  }
}

// --- sample formats and the callback ---

std::string_view format_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return "I16";
    case SampleFormat::U16: return "U16";
    case SampleFormat::F32: return "F32";
    case SampleFormat::I8: return "I8";
    case SampleFormat::U8: return "U8";
    case SampleFormat::I24: return "I24";
    case SampleFormat::I32: return "I32";
    case SampleFormat::F64: return "F64";
    case SampleFormat::Other: break;
  }
  return "other";
}

bool format_served(SampleFormat f) {
  return f == SampleFormat::I16 || f == SampleFormat::U16 || f == SampleFormat::F32;
}

size_t format_bytes(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8:
    case SampleFormat::U8:
    case SampleFormat::Other: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I24: return 3;
    case SampleFormat::I32:
    case SampleFormat::F32: return 4;
    case SampleFormat::F64: return 8;
  }
  return 1;
}

AudioCallback::AudioCallback(SharedAudio queue, const StreamConfig& config, size_t max_frames)
    : queue_(std::move(queue)),
      resampler_(queue_.rate(), config.rate),
      channels_(std::max<uint16_t>(config.channels, 1)),
      format_(config.format) {
  reserve(max_frames);
}

void AudioCallback::reserve(size_t max_frames) {
  // The most input one buffer can pass, whatever the position.
  input_.reserve((resampler_.div + resampler_.step * max_frames) / resampler_.div + 1);
  output_.reserve(max_frames);
}

namespace {

template <class T>
void store(std::span<std::byte> buffer, size_t index, T value) {
  std::memcpy(buffer.data() + index * sizeof(T), &value, sizeof(T));
}

}  // namespace

void AudioCallback::fill(std::span<std::byte> buffer) {
  // For example, F32 stereo with 4096 bytes gives 1024 samples, which is 512 frames.
  const size_t samples = buffer.size() / format_bytes(format_);
  const size_t frames = samples / channels_;
  input_.clear();
  output_.clear();
  queue_.consume(resampler_.input_needed(frames), input_);
  resampler_.process(input_, frames, output_);
  // Each frame's single sample goes to every channel. Frames the resampler did not produce are
  // written as silence.
  for (size_t i = 0; i < samples; ++i) {
    const size_t frame = i / channels_;
    const bool have = frame < output_.size();
    const int16_t s = have ? output_[frame] : 0;
    switch (format_) {
      // Dividing by 32768 maps −32768 to −1.0, and 32767 to just below 1.0.
      case SampleFormat::F32: store(buffer, i, std::clamp(static_cast<float>(s) / 32768.0f, -1.0f, 1.0f)); break;
      case SampleFormat::I16: store(buffer, i, s); break;
      // Offset by 32768: −32768 becomes 0, and 0 becomes 32768.
      case SampleFormat::U16: store(buffer, i, static_cast<uint16_t>(static_cast<uint16_t>(s) + 32768u)); break;
      default: return;  // never built: build_stream refuses other formats
    }
  }
}

// --- errors while playing ---

StreamErrors::StreamErrors(SharedAudio queue, Breadcrumb breadcrumb)
    : queue_(std::move(queue)), breadcrumb_(std::move(breadcrumb)) {}

void StreamErrors::report(std::string_view text) {
  std::lock_guard lock(mutex_);
  // The count lives in the shared queue state, so every copy of the queue sees it.
  queue_.errors().fetch_add(1, std::memory_order_relaxed);
  if (breadcrumb_) breadcrumb_("audio stream error: " + std::string(text));
}

void device_lost(OutputStream& stream, StreamErrors& errors) {
  (void)stream.pause();
  errors.report(DEVICE_GONE);
}

// --- opening ---

AudioReport default_report() {
  return AudioReport{std::cerr, [](std::string_view m) { diag::breadcrumb(m); }};
}

namespace {

std::string config_text(const StreamConfig& c) {
  return std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " + std::string(format_name(c.format));
}

Error printed(const AudioReport& report, std::string text) {
  report.err << "qn audio: " << text << '\n';
  return Error{std::move(text)};
}

// The first range holding `rate` in the default's format, else the first holding it at all.
std::optional<StreamConfig> search(const std::vector<ConfigRange>& ranges, uint32_t rate, SampleFormat preferred) {
  const ConfigRange* any = nullptr;
  for (const ConfigRange& r : ranges) {
    if (!r.contains(rate)) continue;
    // The preferred format returns at once. Otherwise the first range that fits is remembered as
    // the fallback.
    if (r.format == preferred) return StreamConfig{rate, r.channels, r.format};
    if (!any) any = &r;
  }
  if (any) return StreamConfig{rate, any->channels, any->format};
  return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<OutputStream>, Error> build_stream(AudioDevice& device, const StreamConfig& config,
                                                          const SharedAudio& queue, const AudioReport& report) {
  report.breadcrumb("audio: building a " + config_text(config) + " stream");
  // Only I16, U16 and F32 reach device.build, the formats fill writes.
  if (!format_served(config.format))
    return qn_util::err(printed(report, "unsupported sample format " + std::string(format_name(config.format))));
  auto callback = std::make_unique<AudioCallback>(queue, config);
  auto errors = std::make_shared<StreamErrors>(queue, report.breadcrumb);
  auto built = device.build(config, std::move(callback), std::move(errors));
  if (!built) return qn_util::err(printed(report, "build output stream: " + built.error().message()));
  return std::move(*built);
}

Result<OpenedStream, Error> open_output_stream(AudioHost& host, const SharedAudio& queue, const AudioReport& report) {
  std::unique_ptr<AudioDevice> device = host.default_output_device();
  if (!device) {
    const std::string text = "no default audio output device";
    report.err << "qn audio: " << text << " (running silent; check the OS output device)\n";
    return qn_util::err(Error{text});
  }
  auto name = device->name();
  // A device's name is the driver's text: shown in the quoted form, so it cannot end the line.
  const std::string device_name = name ? app::shown(*name) : "<name unavailable: " + name.error().message() + ">";
  report.breadcrumb("audio: host " + host.id() + ", device " + device_name);

  auto fallback = device->default_config();
  if (!fallback) return qn_util::err(printed(report, "default output config: " + fallback.error().message()));
  const StreamConfig def = *fallback;
  report.breadcrumb("audio: device default " + config_text(def));

  const uint32_t game = queue.rate();
  auto built = [&]() -> Result<std::unique_ptr<OutputStream>, Error> {
    // When the device default already runs at the game rate, no search is made.
    if (def.rate == game) return build_stream(*device, def, queue, report);
    auto ranges = device->supported_ranges();
    if (!ranges) {
      report.err << "qn audio: cannot enumerate rates (" << ranges.error().message() << "); keeping device default "
                 << def.rate << " Hz\n";
      return build_stream(*device, def, queue, report);
    }
    std::vector<ConfigRange> usable;
    for (const ConfigRange& r : *ranges)
      if (r.channels == def.channels) usable.push_back(r);
    std::optional<StreamConfig> picked = search(usable, game, def.format);
    const uint32_t other = game == RATE_48000 ? RATE_44100 : RATE_48000;
    // The game rate is tried first, then the other of 44100 and 48000. That second search is
    // skipped when it equals the default, since the default build below would open the same rate.
    if (!picked && other != def.rate) picked = search(usable, other, def.format);
    if (!picked) return build_stream(*device, def, queue, report);
    auto first = build_stream(*device, *picked, queue, report);
    if (first) return first;
    report.err << "qn audio: " << picked->rate << " Hz stream failed (" << first.error().message()
               << "); retrying device default " << def.rate << " Hz\n";
    // A picked config that fails to build falls back to the device default, which then needs
    // resampling.
    return build_stream(*device, def, queue, report);
  }();
  if (!built) return qn_util::err(built.error());

  std::unique_ptr<OutputStream> stream = std::move(*built);
  const uint32_t rate = stream->rate();
  // The stream's own rate is used, because fallbacks can leave it different from what was picked.
  if (rate != game) report.err << "qn audio: resampling game " << game << " Hz -> device " << rate << " Hz\n";
  // The copy shares the queue's state, so the silence lands in the FIFO the callback reads.
  SharedAudio primed = queue;
  // Priming happens before play(), so the first callback finds samples.
  primed.prime_silence();
  report.breadcrumb("audio: stream built at " + std::to_string(rate) + " Hz; starting");
  if (auto played = stream->play(); !played)
    return qn_util::err(printed(report, "start output stream: " + played.error().message()));
  return OpenedStream{std::move(stream), rate};
}

// --- the per-frame hand-over ---

void drain_audio_frame(qn_core::game::Game& game, qn_apu::apu::Apu& apu, std::vector<int16_t>& samples,
                       SharedAudio* queue) {
  // Cleared first, so samples holds only this frame's output.
  samples.clear();
  // The log is used in place and emptied afterwards, which keeps its capacity for the
  // next frame: the same as taking it out of the game.
  std::vector<qn_core::game::ApuWrite>& log = game.apu_log;
  // The effects path is tried only with a queue; the lambda reports whether it rendered.
  if (queue) {
    const bool rendered = display_enh::with_audio_fx([&](display_enh::AudioFx& fx) {
      if (!fx.active()) return false;
      fx.render_frame(log, game.ram.bytes, apu, samples);
      return true;
    });
    if (rendered) {
      log.clear();
      queue->push_frame(samples);
      return;
    }
  }
  // The plain path replays the logged register writes into the APU in order, then renders this
  // frame.
  for (const qn_core::game::ApuWrite& w : log) apu.write_reg(w.addr, w.value);
  log.clear();
  apu.audio(samples);
  if (queue) queue->push_frame(samples);
}

}  // namespace qn_native::audio
