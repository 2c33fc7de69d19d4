/*
 * Mixes each frame's audio so music and sound effects can have their own volume and mute, and can
 * quiet the repeated low-HP beep. render_frame replays the game's register writes into the main
 * APU, masking status writes so silenced channels stay off. When the music and effect gains
 * differ, the effect channels are taken out of the main APU and played in a second APU. That APU's
 * samples are queued and mixed into the main output one for one. The masks, the last status value,
 * the beep counters and the queue all carry over from frame to frame. One instance per thread is
 * lent out through borrow_audio_fx.
 */
#include "qn_native/audio/audio_fx.hpp"

#include <algorithm>
#include <cmath>

#include "qn_core/enh/display.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_native/base/diag.hpp"

namespace qn_native::display_enh {

namespace {

constexpr uint16_t REG_STATUS = 0x4015;

// Only status writes are masked; every other register still gets its write, so a masked channel is
// up to date when the mask lifts.
void replay(std::span<const qn_core::game::ApuWrite> writes, uint8_t mask, qn_apu::apu::Apu& apu) {
  for (const qn_core::game::ApuWrite& w : writes)
    apu.write_reg(w.addr, w.addr == REG_STATUS ? static_cast<uint8_t>(w.value & mask) : w.value);
}

}  // namespace

// Volume is clamped to 10 and squared: 5 gives 0.5 then 0.25, 0 gives silence, 10 or more gives
// 1.0.
float volume_gain(uint8_t volume) {
  const float level = static_cast<float>(std::min<uint8_t>(volume, 10)) / 10.0f;
  return level * level;
}

int16_t round_sample(float value) {
  const float r = std::round(value);  // half away from zero
  // The negated test also catches NaN, which becomes 0; values below the range become -32768.
  if (!(r >= -32768.0f)) return std::isnan(r) ? 0 : -32768;
  if (r > 32767.0f) return 32767;
  return static_cast<int16_t>(r);
}

void AudioFx::configure(const qn_core::enh::display::DisplayEnh& display) {
  music_gain = volume_gain(display.music_volume);
  sfx_gain = volume_gain(display.sfx_volume);
  beep_reduced = display.low_hp_beep_reduced;
}

bool AudioFx::active() const {
  return music_muted || sfx_muted || beep_reduced || music_gain != 1.0f || sfx_gain != 1.0f || main_mask != CH_ALL;
}

// Any key other than Music toggles the effects; returns a label and the new muted state.
std::pair<std::string_view, bool> AudioFx::toggle_mute(MuteKey key) {
  if (key == MuteKey::Music) {
    music_muted = !music_muted;
    return {"music", music_muted};
  }
  sfx_muted = !sfx_muted;
  return {"sound effects", sfx_muted};
}

void AudioFx::render_frame(std::span<const qn_core::game::ApuWrite> writes, std::span<const uint8_t> ram,
                           qn_apu::apu::Apu& main, std::vector<int16_t>& out) {
  // Scans from the end so the last status write of the frame wins; with none, the previous value
  // stays.
  for (auto w = writes.rbegin(); w != writes.rend(); ++w) {
    if (w->addr == REG_STATUS) {
      last_4015 = w->value;
      break;
    }
  }
  const float u = music_muted ? 0.0f : music_gain;
  const float v = sfx_muted ? 0.0f : sfx_gain;

  const uint8_t p1_sound = ram[qn_core::routines::ram_map::SFX_PULSE1];
  uint8_t beep_mask = 0xFF;
  // A beep is counted only on the frame it starts (capped at 255). Once more than BEEPS_HEARD have
  // sounded with reduction on, pulse 1 is masked. More than BEEP_QUIET_FRAMES quiet frames reset
  // the count.
  if (p1_sound == SFX_LOW_HP_BEEP) {
    if (last_p1_sound != SFX_LOW_HP_BEEP && beep_count < 255) ++beep_count;
    frames_since_beep = 0;
    last_p1_sound = SFX_LOW_HP_BEEP;
    if (beep_reduced && beep_count > BEEPS_HEARD) beep_mask = static_cast<uint8_t>(~CH_PULSE1);
  } else {
    if (frames_since_beep < UINT32_MAX) ++frames_since_beep;
    if (frames_since_beep > BEEP_QUIET_FRAMES) beep_count = 0;
    last_p1_sound = p1_sound;
  }

  uint8_t effects = 0;
  // With equal gains, nothing is split out and all channels play in the main APU.
  if (u != v) {
    if (ram[qn_core::routines::ram_map::SFX_PULSE1] != 0) effects |= CH_PULSE1;
    if (ram[qn_core::routines::ram_map::SFX_PULSE2] != 0) effects |= CH_PULSE2;
    if (ram[qn_core::routines::ram_map::SFX_NOISE] != 0) effects |= CH_NOISE;
  }

  // The APU has no frame-interrupt flag to clear when the mask changes: the game never
  // enables that interrupt, so the unit does not model it.
  const uint8_t m = beep_mask & static_cast<uint8_t>(~effects) & CH_ALL;
  // Status is rewritten only when the mask changes. The rewrite enables only the channels the game
  // last enabled, plus DMC if it is still playing.
  if (m != main_mask) {
    const uint8_t enabled = static_cast<uint8_t>((last_4015 & 0x0F) | (main.dmc_playing() ? 0x10 : 0));
    main.write_reg(REG_STATUS, m & enabled);
    main_mask = m;
  }
  // out may already hold earlier samples; only those added from here are scaled or mixed.
  const size_t first = out.size();
  replay(writes, m, main);
  main.audio(out);
  const std::span<int16_t> fresh(out.data() + first, out.size() - first);

  // Equal gains drop any queued effect samples. At unity gain the output is untouched; otherwise
  // every new sample is scaled.
  if (u == v) {
    sfx_queue.clear();
    if (u == 1.0f) return;
    for (int16_t& p : fresh) p = round_sample(u * static_cast<float>(p));
    return;
  }

  // The second APU is created on first use and rebuilt when the main sample rate changes.
  if (!sfx_apu || sfx_apu->sample_rate() != main.sample_rate()) sfx_apu.emplace(main.sample_rate());
  const uint8_t s = effects & beep_mask;
  if (s != sfx_mask) {
    sfx_apu->write_reg(REG_STATUS, s & last_4015);
    sfx_mask = s;
  }
  sfx_buf.clear();
  replay(writes, s, *sfx_apu);
  sfx_apu->audio(sfx_buf);
  sfx_queue.insert(sfx_queue.end(), sfx_buf.begin(), sfx_buf.end());
  // Each new main sample takes one queued effect sample, or 0 once the queue is empty. Afterwards
  // the oldest leftovers are dropped down to SFX_QUEUE_KEEP.
  for (int16_t& p : fresh) {
    float q = 0.0f;
    if (!sfx_queue.empty()) {
      q = static_cast<float>(sfx_queue.front());
      sfx_queue.pop_front();
    }
    const float music = u * static_cast<float>(p);
    const float effect = v * q;
    p = round_sample(effect + music);
  }
  while (sfx_queue.size() > SFX_QUEUE_KEEP) sfx_queue.pop_front();
}

namespace {

// One state per thread, kept across frames.
thread_local AudioFx audio_fx;
thread_local bool audio_fx_borrowed = false;

}  // namespace

// A nested borrow on the same thread panics. Release clears the flag when op returns or throws.
void borrow_audio_fx(void (*op)(AudioFx&, void*), void* ctx) {
  if (audio_fx_borrowed) diag::panic("the audio effects state is already in use on this thread");
  audio_fx_borrowed = true;
  struct Release {
    ~Release() { audio_fx_borrowed = false; }
  } release;
  op(audio_fx, ctx);
}

}  // namespace qn_native::display_enh
