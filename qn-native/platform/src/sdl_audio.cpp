/*
 * Implements the audio host, device and output stream on top of SDL's audio device API.
 * SdlAudioHost hands out an SdlAudioDevice only when the audio subsystem is up and a device is
 * either listed or opens in a probe; the device reports a single configuration and builds
 * SdlOutputStream objects. Each opened stream registers itself in a mutex-guarded list, so
 * audio_device_removed, called from the window loop, can pass an SDL removal event to the stream
 * whose device id matches. SDL's audio thread feeds each stream through a static trampoline into
 * its AudioCallback.
 */
#include "qn_native_platform/sdl_audio.hpp"

#include <SDL.h>

#include <mutex>
#include <vector>

#include "qn_native/base/diag.hpp"

namespace qn_native::platform {

using audio::SampleFormat;
using audio::StreamConfig;
using qn_util::Error;
using qn_util::Result;
using qn_util::Status;

namespace {

// The 8-bit formats have no byte order, so they match by value alone.
SampleFormat from_sdl(SDL_AudioFormat f) {
  switch (f) {
    case AUDIO_S16SYS: return SampleFormat::I16;
    case AUDIO_U16SYS: return SampleFormat::U16;
    case AUDIO_F32SYS: return SampleFormat::F32;
    case AUDIO_S32SYS: return SampleFormat::I32;
    case AUDIO_S8: return SampleFormat::I8;
    case AUDIO_U8: return SampleFormat::U8;
    default: return SampleFormat::Other;  // the other byte order
  }
}

SDL_AudioFormat to_sdl(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return AUDIO_S16SYS;
    case SampleFormat::U16: return AUDIO_U16SYS;
    default: return AUDIO_F32SYS;  // build_stream never asks for another
  }
}

// Uses fixed text when SDL_GetError returns null or an empty message, so the Error always has
// something to show.
Error sdl_error() {
  const char* text = SDL_GetError();
  return Error{text && *text ? text : "unknown SDL error"};
}

class SdlOutputStream;

// The open streams, so the window loop's device-removed event reaches the one it names.
std::mutex open_streams_mutex;
// Holds raw pointers: a stream adds itself in open, after its device opened, and removes itself in
// its destructor, both under open_streams_mutex.
std::vector<SdlOutputStream*> open_streams;

class SdlOutputStream final : public audio::OutputStream {
 public:
  SdlOutputStream(std::unique_ptr<audio::AudioCallback> callback, std::shared_ptr<audio::StreamErrors> errors,
                  uint32_t rate)
      : callback_(std::move(callback)), errors_(std::move(errors)), rate_(rate) {}
  // Deregistering first, under the mutex that audio_device_removed also holds, keeps that loop
  // from reaching a stream that is being torn down.
  ~SdlOutputStream() override {
    {
      std::lock_guard lock(open_streams_mutex);
      std::erase(open_streams, this);
    }
    // Closing waits for a running callback, so the callback state outlives it.
    if (id_ != 0) SDL_CloseAudioDevice(id_);
  }
  SdlOutputStream(const SdlOutputStream&) = delete;
  SdlOutputStream& operator=(const SdlOutputStream&) = delete;

  // Requests the configured rate, format and channel count with a fixed buffer size and passes
  // this as userdata for the trampoline. With no allowed changes, SDL converts internally so the
  // stream keeps the requested spec; have.samples reports the buffer length actually used.
  Result<Status, Error> open(const StreamConfig& config) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.rate);
    want.format = to_sdl(config.format);
    want.channels = static_cast<Uint8>(config.channels);
    want.samples = static_cast<Uint16>(audio::DEVICE_BUFFER_FRAMES);
    want.callback = &SdlOutputStream::trampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // On failure id_ stays 0, so the stream was never registered and the destructor skips closing.
    if (id_ == 0) return qn_util::err(sdl_error());
    {
      std::lock_guard lock(open_streams_mutex);
      open_streams.push_back(this);
    }
    // The callback is sized from the granted buffer length in frames, which may differ from the
    // requested one.
    callback_->reserve(have.samples);
    diag::breadcrumb("audio: SDL device " + std::to_string(id_) + " with a buffer of " +
                     std::to_string(have.samples) + " frames");
    return Status{};
  }

  // SDL opens devices paused, so no callback runs until play is called.
  Result<Status, Error> play() override {
    SDL_PauseAudioDevice(id_, 0);
    return Status{};
  }
  Result<Status, Error> pause() override {
    SDL_PauseAudioDevice(id_, 1);
    return Status{};
  }
  uint32_t rate() const override { return rate_; }

  // Returns whether `which` names this stream's device; only then is the loss reported through
  // audio::device_lost with the shared StreamErrors.
  bool device_removed(uint32_t which) {
    if (which != id_) return false;
    audio::device_lost(*this, *errors_);
    return true;
  }

 private:
  // Runs on SDL's audio thread; len is the buffer's length in bytes, and fill receives the buffer
  // as a byte span of that size.
  static void trampoline(void* self, Uint8* stream, int len) {
    auto* s = static_cast<SdlOutputStream*>(self);
    s->callback_->fill(std::span(reinterpret_cast<std::byte*>(stream), static_cast<size_t>(len)));
  }

  std::unique_ptr<audio::AudioCallback> callback_;
  std::shared_ptr<audio::StreamErrors> errors_;
  uint32_t rate_;
  // 0 means no device is open, matching SDL's return value for a failed open.
  SDL_AudioDeviceID id_ = 0;
};

class SdlAudioDevice final : public audio::AudioDevice {
 public:
  // Prefers the default device's name, which SDL allocates and which must be released with
  // SDL_free. Otherwise it falls back to the first listed output device, and only then to SDL's
  // error.
  Result<std::string, Error> name() override {
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
      std::string text(name);
      SDL_free(name);
      return text;
    }
    if (const char* listed = SDL_GetAudioDeviceName(0, 0)) return std::string(listed);
    return qn_util::err(sdl_error());
  }

  Result<StreamConfig, Error> default_config() override {
    char* name = nullptr;
    SDL_AudioSpec spec{};
    // Several drivers (ALSA, the dummy driver) cannot tell their default; the first listed
    // device's format stands in when it names a rate, else a common configuration.
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && spec.freq > 0) {
      SDL_free(name);
      return from_spec(spec);
    }
    SDL_free(name);
    spec = SDL_AudioSpec{};
    if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0 && spec.freq > 0) return from_spec(spec);
    return SDL_FALLBACK_CONFIG;
  }

  // Offers only the default configuration, as a range whose lowest and highest rate are the same,
  // so a caller can choose nothing else.
  Result<std::vector<audio::ConfigRange>, Error> supported_ranges() override {
    auto def = default_config();
    if (!def) return qn_util::err(def.error());
    return std::vector<audio::ConfigRange>{{def->channels, def->rate, def->rate, def->format}};
  }

  Result<std::unique_ptr<audio::OutputStream>, Error> build(const StreamConfig& config,
                                                           std::unique_ptr<audio::AudioCallback> callback,
                                                           std::shared_ptr<audio::StreamErrors> errors) override {
    auto stream = std::make_unique<SdlOutputStream>(std::move(callback), std::move(errors), config.rate);
    if (auto opened = stream->open(config); !opened) return qn_util::err(opened.error());
    return std::unique_ptr<audio::OutputStream>(std::move(stream));
  }

 private:
  // Clamps the channel count to at least one, so a spec that reports zero channels still gives a
  // nonzero count.
  static StreamConfig from_spec(const SDL_AudioSpec& spec) {
    return StreamConfig{static_cast<uint32_t>(spec.freq), std::max<uint16_t>(spec.channels, 1), from_sdl(spec.format)};
  }
};

}  // namespace

std::string SdlAudioHost::id() const {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver ? driver : "none";
}

// Returns nullptr when the audio subsystem is not initialised, or when nothing is listed and the
// probe open fails.
std::unique_ptr<audio::AudioDevice> SdlAudioHost::default_output_device() {
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return nullptr;
  if (SDL_GetNumAudioDevices(0) > 0) return std::make_unique<SdlAudioDevice>();
  // Some drivers list nothing yet open a default device; try it at the common configuration.
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(SDL_FALLBACK_CONFIG.rate);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(SDL_FALLBACK_CONFIG.channels);
  want.samples = static_cast<Uint16>(audio::DEVICE_BUFFER_FRAMES);
  // With no obtained spec, SDL converts to the requested one; only whether the open succeeds
  // matters, and the probe device is closed at once.
  const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (probe == 0) return nullptr;
  SDL_CloseAudioDevice(probe);
  return std::make_unique<SdlAudioDevice>();
}

// Holds open_streams_mutex across all the calls, so no stream can deregister mid-loop; every
// stream is asked, and each compares the id itself.
void audio_device_removed(uint32_t which) {
  std::lock_guard lock(open_streams_mutex);
  for (SdlOutputStream* stream : open_streams) stream->device_removed(which);
}

// For a stream of another type the cast yields null and the call returns false.
bool on_audio_device_removed(audio::OutputStream& stream, uint32_t which) {
  auto* sdl = dynamic_cast<SdlOutputStream*>(&stream);
  return sdl && sdl->device_removed(which);
}

}  // namespace qn_native::platform
