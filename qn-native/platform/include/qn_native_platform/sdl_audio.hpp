#pragma once
// SDL's audio subsystem as the shell's audio host. SDL lists no rate ranges, so the device
// offers exactly its default configuration and is opened allowing no changes: the stream
// runs at the device's own rate and format, and the shell's resampler is the only converter.
// The caller initialises SDL's audio subsystem (and may fail to: the host then has no device).

#include <cstdint>
#include <memory>
#include <string>

#include "qn_native/audio/audio.hpp"

namespace qn_native::platform {

class SdlAudioHost final : public audio::AudioHost {
 public:
  // SDL's current audio driver, "none" before the subsystem is up.
  std::string id() const override;
  std::unique_ptr<audio::AudioDevice> default_output_device() override;
};

// What the device's default configuration falls back to when SDL reports none.
inline constexpr audio::StreamConfig SDL_FALLBACK_CONFIG{audio::RATE_48000, 2, audio::SampleFormat::F32};

// For the event loop's SDL_AUDIODEVICEREMOVED of an output device: when `which` is this
// stream's device, pauses the stream and counts the loss. Answers whether it was.
bool on_audio_device_removed(audio::OutputStream& stream, uint32_t which);
// The same for every open stream; what the window loop calls.
void audio_device_removed(uint32_t which);

}  // namespace qn_native::platform
