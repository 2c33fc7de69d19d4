#include "qn_native/audio/audio_fx.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include "qn_apu/dmc.hpp"
#include "qn_core/enh/display.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_native/audio/audio.hpp"
#include "qn_native/session/emu.hpp"

namespace qn_native::display_enh {
namespace {

using qn_apu::apu::Apu;
using qn_core::game::ApuWrite;
using Ram = std::array<uint8_t, 2048>;

// A frame that keeps all four tone channels sounding: $4015 and each channel's registers,
// the length counters reloaded every frame.
const std::vector<ApuWrite> FOUR_CHANNELS{
    {0x4015, 0x0F}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4004, 0x9F}, {0x4006, 0x80},
    {0x4007, 0x09}, {0x4008, 0xFF}, {0x400A, 0x40}, {0x400B, 0x08}, {0x400C, 0x3F}, {0x400E, 0x04},
    {0x400F, 0x08}};

// The $4015 writes, masked, and the writes to registers lo..hi.
std::vector<ApuWrite> only(const std::vector<ApuWrite>& writes, uint16_t lo, uint16_t hi, uint8_t mask = 0xFF) {
  std::vector<ApuWrite> kept;
  for (const ApuWrite& w : writes) {
    if (w.addr == 0x4015) kept.push_back({w.addr, static_cast<uint8_t>(w.value & mask)});
    if (w.addr >= lo && w.addr <= hi) kept.push_back(w);
  }
  return kept;
}

std::vector<int16_t> plain_frame(Apu& apu, const std::vector<ApuWrite>& writes) {
  for (const ApuWrite& w : writes) apu.write_reg(w.addr, w.value);
  std::vector<int16_t> out;
  apu.audio(out);
  return out;
}

std::vector<int16_t> fx_frame(AudioFx& fx, Apu& apu, const std::vector<ApuWrite>& writes, const Ram& ram) {
  std::vector<int16_t> out;
  fx.render_frame(writes, ram, apu, out);
  return out;
}

int peak(const std::vector<int16_t>& s) {
  int m = 0;
  for (int16_t v : s) m = std::max(m, std::abs(int{v}));
  return m;
}

TEST(AudioFx, GainsFromTheVolumesAndTheActivityTest) {
  EXPECT_EQ(volume_gain(10), 1.0f);
  EXPECT_EQ(volume_gain(5), 0.25f);
  EXPECT_EQ(volume_gain(0), 0.0f);
  EXPECT_EQ(volume_gain(200), 1.0f);

  AudioFx fx;
  qn_core::enh::display::DisplayEnh display;
  fx.configure(display);
  EXPECT_FALSE(fx.active());
  display.music_volume = 5;
  fx.configure(display);
  EXPECT_TRUE(fx.active());
  EXPECT_EQ(fx.music_gain, 0.25f);
  EXPECT_EQ(fx.sfx_gain, 1.0f);

  AudioFx beep;
  display = {};
  display.low_hp_beep_reduced = true;
  beep.configure(display);
  EXPECT_TRUE(beep.active());

  AudioFx masked;
  masked.main_mask = 0x1E;
  EXPECT_TRUE(masked.active());

  AudioFx keys;
  EXPECT_EQ(keys.toggle_mute(MuteKey::Music), (std::pair<std::string_view, bool>{"music", true}));
  EXPECT_EQ(keys.toggle_mute(MuteKey::Effects), (std::pair<std::string_view, bool>{"sound effects", true}));
  EXPECT_EQ(keys.toggle_mute(MuteKey::Music), (std::pair<std::string_view, bool>{"music", false}));
}

TEST(AudioFx, RoundsHalfAwayFromZeroAndSaturates) {
  EXPECT_EQ(round_sample(2.5f), 3);
  EXPECT_EQ(round_sample(-2.5f), -3);
  EXPECT_EQ(round_sample(-0.4f), 0);
  EXPECT_EQ(round_sample(40000.0f), 32767);
  EXPECT_EQ(round_sample(-40000.0f), -32768);
}

TEST(AudioFx, InactiveEffectsLeaveTheDrainAsThePlainReplay) {
  app::Emu emu = app::new_emu_with(44100, {});
  Apu reference(44100);
  audio::SharedAudio q(44100);
  std::vector<int16_t> samples;
  for (int frame = 0; frame < 3; ++frame) {
    emu.game->apu_log = FOUR_CHANNELS;
    emu.game->ram[qn_core::routines::ram_map::SFX_PULSE2] = 1;  // an effect playing changes nothing while inactive
    audio::drain_audio_frame(*emu.game, emu.apu, samples, &q);
    EXPECT_EQ(samples, plain_frame(reference, FOUR_CHANNELS));
  }
}

TEST(AudioFx, EqualVolumesScaleEverySample) {
  AudioFx fx;
  fx.music_gain = fx.sfx_gain = volume_gain(5);
  Apu plain(44100), main(44100);
  Ram ram{};
  ram[qn_core::routines::ram_map::SFX_PULSE2] = 3;  // one APU even with an effect playing: the levels are equal
  for (int frame = 0; frame < 4; ++frame) {
    const std::vector<int16_t> p = plain_frame(plain, FOUR_CHANNELS);
    const std::vector<int16_t> got = fx_frame(fx, main, FOUR_CHANNELS, ram);
    ASSERT_EQ(got.size(), p.size());
    ASSERT_GT(peak(p), 1000);
    for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(got[i], round_sample(0.25f * p[i])) << frame << " " << i;
  }
  EXPECT_FALSE(fx.sfx_apu.has_value());
}

TEST(AudioFx, MutedMusicIsSilentAndAPulse2EffectIsHeardAlone) {
  AudioFx fx;
  fx.music_muted = true;
  Apu main(44100);
  Ram ram{};
  // The effects APU runs from the first frame with every channel off; its twin sees the
  // same pulse-2 writes with every channel off.
  Apu effect_only(44100);
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<int16_t> got = fx_frame(fx, main, FOUR_CHANNELS, ram);
    EXPECT_EQ(peak(got), 0) << frame;
    EXPECT_EQ(peak(plain_frame(effect_only, only(FOUR_CHANNELS, 0x4004, 0x4007, 0))), 0);
  }

  ram[qn_core::routines::ram_map::SFX_PULSE2] = 7;
  for (int frame = 0; frame < 4; ++frame) {
    const std::vector<int16_t> got = fx_frame(fx, main, FOUR_CHANNELS, ram);
    const std::vector<int16_t> want = plain_frame(effect_only, only(FOUR_CHANNELS, 0x4004, 0x4007));
    ASSERT_GT(peak(want), 1000);
    EXPECT_EQ(got, want) << frame;
    EXPECT_LE(fx.sfx_queue.size(), SFX_QUEUE_KEEP);
  }
  EXPECT_EQ(fx.main_mask, CH_ALL & ~CH_PULSE2);
  EXPECT_EQ(fx.sfx_mask, CH_PULSE2);
}

TEST(AudioFx, MusicAtAQuarterUnderAFullLevelEffect) {
  AudioFx fx;
  fx.music_gain = volume_gain(5);
  Apu main(44100), music_ref(44100), effect_ref(44100);
  Ram ram{};
  ram[qn_core::routines::ram_map::SFX_PULSE2] = 1;
  std::vector<ApuWrite> music_writes;
  for (const ApuWrite& w : FOUR_CHANNELS)
    music_writes.push_back(w.addr == 0x4015 ? ApuWrite{w.addr, static_cast<uint8_t>(w.value & 0x1D)} : w);
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<int16_t> got = fx_frame(fx, main, FOUR_CHANNELS, ram);
    const std::vector<int16_t> p = plain_frame(music_ref, music_writes);
    const std::vector<int16_t> q = plain_frame(effect_ref, only(FOUR_CHANNELS, 0x4004, 0x4007));
    ASSERT_EQ(got.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) ASSERT_EQ(got[i], round_sample(1.0f * q[i] + 0.25f * p[i])) << i;
  }
}

TEST(AudioFx, TheReducedBeepSoundsThreeTimesAndCountsAgainAfterAQuietSpell) {
  AudioFx fx;
  fx.beep_reduced = true;
  Apu main(44100);
  Ram ram{};
  const std::vector<ApuWrite> pulse1 = only(FOUR_CHANNELS, 0x4000, 0x4003);
  // Each beep: 4 frames with $07FF = $40, then 10 quiet frames.
  auto beep = [&](int quiet_after) {
    ram[qn_core::routines::ram_map::SFX_PULSE1] = SFX_LOW_HP_BEEP;
    int loudest_late = 0;
    for (int f = 0; f < 4; ++f) {
      const int level = peak(fx_frame(fx, main, pulse1, ram));
      if (f >= 1) loudest_late = std::max(loudest_late, level);
    }
    ram[qn_core::routines::ram_map::SFX_PULSE1] = 0;
    for (int f = 0; f < quiet_after; ++f) fx_frame(fx, main, pulse1, ram);
    return loudest_late;
  };
  for (int n = 1; n <= 3; ++n) {
    EXPECT_GT(beep(10), 1000) << n;
    EXPECT_EQ(fx.beep_count, n);
  }
  EXPECT_LT(beep(96), 50);  // the fourth: pulse 1 off while the beep plays
  EXPECT_EQ(fx.beep_count, 4);
  EXPECT_EQ(fx.frames_since_beep, 96u);
  EXPECT_EQ(fx.main_mask, CH_ALL);  // restored once the beep stopped
  fx_frame(fx, main, pulse1, ram);  // the 97th quiet frame
  EXPECT_EQ(fx.beep_count, 0);
  EXPECT_GT(beep(0), 1000);
  EXPECT_EQ(fx.beep_count, 1);
}

TEST(AudioFx, AFrameWithoutA4015WriteKeepsTheLastOne) {
  AudioFx fx;
  fx.music_gain = 0.5f;
  Apu main(44100);
  Ram ram{};
  fx_frame(fx, main, {{0x4015, 0x0F}, {0x4015, 0x03}, {0x4000, 0x30}}, ram);
  EXPECT_EQ(fx.last_4015, 0x03);
  fx_frame(fx, main, {{0x4000, 0x30}}, ram);
  EXPECT_EQ(fx.last_4015, 0x03);
}

// Everything of the DMC that a $4015 write could disturb, and what it plays.
auto dmc_state(const Apu& apu) {
  const qn_apu::dmc::Dmc& d = apu.dmc();
  return std::make_tuple(d.address, d.bytes_remaining, d.output_level, d.buffer, d.buffer_full, d.silence, d.shift,
                         d.bits_remaining, d.timer);
}

// When the channel mask changes, the effects write $4015 into the main APU themselves; that
// write must leave the DMC as the game left it. A sample still fetching its bytes plays on,
// and one that has fetched its last byte is not started again, whether that byte still
// sounds or the channel went quiet long ago, though the game's last $4015 write had the DMC
// bit set. A twin APU fed the game's own writes alone plays the DMC the same, frame after
// frame, as the mask goes on (a pulse-2 effect under quieter music) and off again.
TEST(AudioFx, TheMaskWriteNeitherCutsNorRestartsTheDmcSample) {
  qn_util::Bytes prg(8 * 16384);
  for (size_t i = 0; i < prg.size(); ++i) prg[i] = static_cast<uint8_t>(i * 0x9D + (i >> 7));
  struct Case {
    const char* name;
    uint8_t rate;    // $4010
    uint8_t length;  // $4013
    bool fetching;   // bytes remain at the end of the first frame
    bool sounding;   // the channel is not idle then
  };
  const Case cases[] = {
      {"still fetching", 0x00, 0xFF, true, true},      // 4,081 bytes at 428 cycles a bit: hundreds of frames
      {"last byte sounding", 0x06, 0x01, false, true},  // 17 bytes at 226: the last fetched near the frame's end
      {"finished long ago", 0x0F, 0x00, false, false},  // 1 byte at 54
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFx fx;
    fx.music_gain = volume_gain(5);
    Apu main(44100), twin(44100);
    for (Apu* apu : {&main, &twin}) apu->install_dmc_source(std::make_unique<qn_apu::dmc::PrgSource>(prg));
    Ram ram{};
    const std::vector<ApuWrite> start{{0x4010, c.rate}, {0x4011, 0x40}, {0x4012, 0x10}, {0x4013, c.length},
                                      {0x4015, 0x1F}};
    fx_frame(fx, main, start, ram);
    plain_frame(twin, start);
    ASSERT_EQ(main.dmc().bytes_remaining != 0, c.fetching);
    ASSERT_EQ(!main.dmc().idle(), c.sounding);
    ASSERT_EQ(dmc_state(main), dmc_state(twin));
    for (const uint8_t effect : {1, 0, 1}) {
      ram[qn_core::routines::ram_map::SFX_PULSE2] = effect;
      fx_frame(fx, main, {}, ram);
      plain_frame(twin, {});
      ASSERT_EQ(fx.main_mask, effect != 0 ? CH_ALL & ~CH_PULSE2 : CH_ALL) << "the mask changed, and with it $4015";
      EXPECT_EQ(dmc_state(main), dmc_state(twin)) << "effect " << int(effect);
    }
  }
}

TEST(AudioFx, TheEffectsQueueKeepsAtMostFourAndTheEffectsApuFollowsTheRate) {
  AudioFx fx;
  fx.sfx_gain = 0.5f;
  Ram ram{};
  ram[qn_core::routines::ram_map::SFX_NOISE] = 2;
  fx.sfx_queue.assign(100, 0);  // left over from a longer effects frame
  Apu main44(44100);
  fx_frame(fx, main44, FOUR_CHANNELS, ram);
  EXPECT_LE(fx.sfx_queue.size(), SFX_QUEUE_KEEP);
  ASSERT_TRUE(fx.sfx_apu.has_value());
  EXPECT_EQ(fx.sfx_apu->sample_rate(), 44100u);
  Apu main48(48000);
  fx_frame(fx, main48, FOUR_CHANNELS, ram);
  EXPECT_EQ(fx.sfx_apu->sample_rate(), 48000u);
  EXPECT_LE(fx.sfx_queue.size(), SFX_QUEUE_KEEP);
}

TEST(AudioFx, TheDrainRendersThroughTheThreadsEffectsWhenActive) {
  app::Emu emu = app::new_emu_with(44100, {});
  audio::SharedAudio q(44100);
  std::vector<int16_t> samples;
  with_audio_fx([](AudioFx& fx) { fx.music_muted = true; });
  emu.game->apu_log = FOUR_CHANNELS;
  audio::drain_audio_frame(*emu.game, emu.apu, samples, &q);
  EXPECT_EQ(peak(samples), 0);
  EXPECT_EQ(q.depth(), samples.size());
  EXPECT_TRUE(emu.game->apu_log.empty());
  const auto [label, muted] = with_audio_fx([](AudioFx& fx) { return fx.toggle_mute(MuteKey::Music); });
  EXPECT_EQ(label, "music");
  EXPECT_FALSE(muted);
}

TEST(AudioFxDeathTest, ANestedBorrowStopsTheProgram) {
  EXPECT_DEATH(with_audio_fx([](AudioFx&) { with_audio_fx([](AudioFx&) {}); }), "already in use");
}

}  // namespace
}  // namespace qn_native::display_enh
