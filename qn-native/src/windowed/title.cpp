/*
 * Builds the window title text: a head with the frame rate and underrun count followed by
 * bracketed state tags, plus separate audio and co-op suffixes that the caller appends after it.
 */
#include "qn_native/windowed/title.hpp"

#include <cstdio>

namespace qn_native::title {

std::string title_text(uint64_t underruns, bool paused, bool fast_forward, uint8_t slot, double fps) {
  // snprintf truncates a longer head to fit the 96-byte buffer.
  char head[96];
  std::snprintf(head, sizeof head, "qnrs \u2014 %.1f fps, underruns %llu", fps,
                static_cast<unsigned long long>(underruns));
  std::string t = head;
  if (paused) t += " [PAUSED \u2014 press P]";
  if (fast_forward) t += " [FF]";
  // Slot 0 adds no tag, while slot 3 appends " [SLOT 3]".
  if (slot != 0) t += " [SLOT " + std::to_string(slot) + "]";
  return t;
}

std::string audio_suffix(bool audio_ok, uint32_t device_rate, uint64_t errors, uint64_t dropped) {
  std::string t = audio_ok ? " [audio " + std::to_string(device_rate) + " Hz]" : std::string(" [audio off]");
  if (errors > 0) t += " [AUDIO ERR " + std::to_string(errors) + "]";
  if (dropped > 0) t += " [DROP " + std::to_string(dropped) + "]";
  return t;
}

std::string coop_suffix(const std::optional<qn_core::coop::CoopStatus>& status) {
  // With no status the suffix is empty; a hidden P2 takes precedence over the down countdown,
  // which takes precedence over the hp readout.
  if (!status) return {};
  if (!status->active) return " [coop P2 hidden]";
  if (status->respawn_frames > 0) return " [coop P2 down " + std::to_string(status->respawn_frames) + "]";
  return " [coop P2 hp " + std::to_string(status->p2_hp) + "/" + std::to_string(status->hp_max) + "]";
}

}  // namespace qn_native::title
