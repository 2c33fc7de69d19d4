#pragma once
// Music and sound-effect volumes, their mutes, and the quieter low-health beep. The console
// mixes every channel into one signal, so the shell separates them itself: the game's RAM
// says which channels a sound effect holds, the frame's register writes go once into the
// main APU with those channels off (the music) and once into a second APU with only them on
// (the effects), and the two are mixed at their own levels.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qn_apu/apu.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::enh::display {
struct DisplayEnh;
}

namespace qn_native::display_enh {

// Channel bits of $4015.
inline constexpr uint8_t CH_PULSE1 = 0x01;
inline constexpr uint8_t CH_PULSE2 = 0x02;
inline constexpr uint8_t CH_NOISE = 0x08;
inline constexpr uint8_t CH_ALL = 0x1F;

// A value of the game's sound-effect slots (ram_map's SFX_PULSE1, SFX_PULSE2, SFX_NOISE; 0 = silent).
inline constexpr uint8_t SFX_LOW_HP_BEEP = 0x40;

// The beep starts that still sound before the reduced beep silences pulse 1.
inline constexpr uint8_t BEEPS_HEARD = 3;
// More quiet frames than this start the beep count again.
inline constexpr uint32_t BEEP_QUIET_FRAMES = 96;
inline constexpr size_t SFX_QUEUE_KEEP = 4;

enum class MuteKey : uint8_t { Music, Effects };

struct AudioFx {
  std::vector<int16_t> sfx_buf;
  std::deque<int16_t> sfx_queue;
  std::optional<qn_apu::apu::Apu> sfx_apu;
  uint32_t frames_since_beep = 0;
  uint8_t last_p1_sound = 0;
  uint8_t beep_count = 0;
  float music_gain = 1.0f;
  float sfx_gain = 1.0f;
  bool music_muted = false;
  bool sfx_muted = false;
  bool beep_reduced = false;
  uint8_t last_4015 = 0;
  uint8_t main_mask = CH_ALL;
  uint8_t sfx_mask = 0;

  // Gains and the beep option from the display settings, at the start of the event loop.
  void configure(const qn_core::enh::display::DisplayEnh& display);
  // When inactive the caller feeds the APU itself, exactly as without effects.
  bool active() const;
  // Takes the place of replaying `writes` into `main` and rendering the frame into `out`.
  void render_frame(std::span<const qn_core::game::ApuWrite> writes, std::span<const uint8_t> ram,
                    qn_apu::apu::Apu& main, std::vector<int16_t>& out);
  // The M and N keys: toggles that mute and answers its label ("music", "sound effects")
  // and new state.
  std::pair<std::string_view, bool> toggle_mute(MuteKey key);
};

// (min(volume, 10) / 10)².
float volume_gain(uint8_t volume);
// Half away from zero, saturated to 16 bits.
int16_t round_sample(float value);

// Runs `op` on this thread's AudioFx. A nested use on the same thread stops the program.
void borrow_audio_fx(void (*op)(AudioFx&, void*), void* ctx);

template <class Op>
auto with_audio_fx(Op&& op) {
  using R = decltype(op(std::declval<AudioFx&>()));
  if constexpr (std::is_void_v<R>) {
    borrow_audio_fx([](AudioFx& fx, void* ctx) { (*static_cast<Op*>(ctx))(fx); }, &op);
  } else {
    std::optional<R> result;
    auto wrapped = [&](AudioFx& fx) { result.emplace(op(fx)); };
    borrow_audio_fx([](AudioFx& fx, void* ctx) { (*static_cast<decltype(wrapped)*>(ctx))(fx); }, &wrapped);
    return std::move(*result);
  }
}

}  // namespace qn_native::display_enh
