#include "qn_apu/apu.hpp"

#include <algorithm>
#include <cmath>

namespace qn_apu::apu {

namespace {

// Time constant of the output high-pass filter: a corner near 90 Hz.
constexpr float HIGH_PASS_RC = 0.0017683882f;

uint32_t usable_rate(uint32_t rate) {
  return rate >= MIN_SAMPLE_RATE && rate <= MAX_SAMPLE_RATE ? rate : DEFAULT_SAMPLE_RATE;
}

}  // namespace

void Envelope::clock(uint8_t period, bool loop) {
  if (start) {
    start = false;
    decay = 15;
    divider = period;
    return;
  }
  if (divider != 0) {
    --divider;
    return;
  }
  divider = period;
  if (decay != 0)
    --decay;
  else if (loop)
    decay = 15;
}

int Pulse::sweep_target() const {
  const int change = period >> sweep_shift;
  return sweep_negate ? period - change - negate_adjust : period + change;
}

bool Pulse::sweep_mutes() const {
  if (sweep_shift == 0) return false;
  const int target = sweep_target();
  return target < 0 || target > 0x7FF;
}

uint8_t Pulse::output() const {
  if (length == 0 || period < 8 || sweep_mutes() || DUTY_TABLE[duty][duty_step] == 0) return 0;
  return constant_volume ? volume : envelope.decay;
}

void Pulse::clock_timer() {
  if (timer != 0) {
    --timer;
    return;
  }
  timer = period;
  duty_step = (duty_step + 1) & 7;
}

void Pulse::clock_half_frame() {
  if (length != 0 && !halt) --length;
  if (sweep_divider == 0 && sweep_enable && sweep_shift != 0) {
    const int target = sweep_target();
    if (period >= 8 && target >= 0 && target <= 0x7FF) period = static_cast<uint16_t>(target);
  }
  if (sweep_divider == 0 || sweep_reload) {
    sweep_divider = sweep_period;
    sweep_reload = false;
  } else {
    --sweep_divider;
  }
}

uint8_t Triangle::output() const { return length != 0 && linear != 0 ? TRIANGLE_SEQUENCE[step] : 0; }

void Triangle::clock_timer() {
  if (timer != 0) {
    --timer;
    return;
  }
  timer = period;
  step = (step + 1) & 31;
}

void Triangle::clock_quarter_frame() {
  if (linear_reload)
    linear = linear_reload_value;
  else if (linear != 0)
    --linear;
  if (!control) linear_reload = false;
}

void Triangle::clock_half_frame() {
  if (length != 0 && !control) --length;
}

uint8_t Noise::output() const {
  if (length == 0 || (shift & 1) != 0) return 0;
  return constant_volume ? volume : envelope.decay;
}

void Noise::clock_timer() {
  if (timer != 0) {
    --timer;
    return;
  }
  timer = NOISE_PERIODS[period_index];
  const uint16_t feedback = (shift ^ (shift >> (mode ? 6 : 1))) & 1;
  shift = static_cast<uint16_t>((shift >> 1) | (feedback << 14));
}

void Noise::clock_half_frame() {
  if (length != 0 && !halt) --length;
}

Apu::Apu(uint32_t sample_rate) : rate_(usable_rate(sample_rate)) {
  pulse_[0].negate_adjust = 1;
  for (size_t n = 1; n < pulse_table_.size(); ++n)
    pulse_table_[n] = static_cast<float>(95.52 / (8128.0 / static_cast<double>(n) + 100.0));
  for (size_t n = 1; n < tnd_table_.size(); ++n)
    tnd_table_[n] = static_cast<float>(163.4 / (24329.0 / static_cast<double>(n) + 100.0));
  const float dt = 1.0f / static_cast<float>(rate_);
  hp_coeff_ = HIGH_PASS_RC / (HIGH_PASS_RC + dt);
  // Room for the longest frame, so that producing audio never allocates.
  pending_.reserve(static_cast<size_t>(rate_) * (CYCLES_PER_TWO_FRAMES / 2 + 1) / CPU_HZ + 2);
}

void Apu::install_dmc_source(std::unique_ptr<dmc::DmcSource> source) {
  dmc_.source = source ? std::move(source) : std::make_unique<dmc::SilentSource>();
}

void Apu::write_reg(uint16_t address, uint8_t value) {
  switch (address) {
    case 0x4000:
    case 0x4004: {
      Pulse& p = pulse_[(address >> 2) & 1];
      p.duty = value >> 6;
      p.halt = (value & 0x20) != 0;
      p.constant_volume = (value & 0x10) != 0;
      p.volume = value & 0x0F;
      break;
    }
    case 0x4001:
    case 0x4005: {
      Pulse& p = pulse_[(address >> 2) & 1];
      p.sweep_enable = (value & 0x80) != 0;
      p.sweep_period = (value >> 4) & 7;
      p.sweep_negate = (value & 0x08) != 0;
      p.sweep_shift = value & 7;
      p.sweep_reload = true;
      break;
    }
    case 0x4002:
    case 0x4006: {
      Pulse& p = pulse_[(address >> 2) & 1];
      p.period = static_cast<uint16_t>((p.period & 0x700) | value);
      break;
    }
    case 0x4003:
    case 0x4007: {
      Pulse& p = pulse_[(address >> 2) & 1];
      p.period = static_cast<uint16_t>((p.period & 0xFF) | ((value & 7) << 8));
      if (p.enabled) p.length = LENGTH_TABLE[value >> 3];
      p.duty_step = 0;
      p.envelope.start = true;
      break;
    }
    case 0x4008:
      triangle_.control = (value & 0x80) != 0;
      triangle_.linear_reload_value = value & 0x7F;
      break;
    case 0x400A:
      triangle_.period = static_cast<uint16_t>((triangle_.period & 0x700) | value);
      break;
    case 0x400B:
      triangle_.period = static_cast<uint16_t>((triangle_.period & 0xFF) | ((value & 7) << 8));
      if (triangle_.enabled) triangle_.length = LENGTH_TABLE[value >> 3];
      triangle_.linear_reload = true;
      break;
    case 0x400C:
      noise_.halt = (value & 0x20) != 0;
      noise_.constant_volume = (value & 0x10) != 0;
      noise_.volume = value & 0x0F;
      break;
    case 0x400E:
      noise_.mode = (value & 0x80) != 0;
      noise_.period_index = value & 0x0F;
      break;
    case 0x400F:
      if (noise_.enabled) noise_.length = LENGTH_TABLE[value >> 3];
      noise_.envelope.start = true;
      break;
    case 0x4010:
      dmc_.loop = (value & 0x40) != 0;
      dmc_.rate_index = value & 0x0F;
      break;
    case 0x4011:
      dmc_.output_level = value & 0x7F;
      break;
    case 0x4012:
      dmc_.sample_address = static_cast<uint16_t>(0xC000 + value * 64);
      break;
    case 0x4013:
      dmc_.sample_length = static_cast<uint16_t>(value * 16 + 1);
      break;
    case 0x4015:
      pulse_[0].enabled = (value & 0x01) != 0;
      pulse_[1].enabled = (value & 0x02) != 0;
      triangle_.enabled = (value & 0x04) != 0;
      noise_.enabled = (value & 0x08) != 0;
      if (!pulse_[0].enabled) pulse_[0].length = 0;
      if (!pulse_[1].enabled) pulse_[1].length = 0;
      if (!triangle_.enabled) triangle_.length = 0;
      if (!noise_.enabled) noise_.length = 0;
      if ((value & 0x10) == 0)
        dmc_.bytes_remaining = 0;
      else if (dmc_.bytes_remaining == 0)
        dmc_.restart();
      break;
    case 0x4017:
      sequencer_.five_step = (value & 0x80) != 0;
      sequencer_.counter = 0;
      sequencer_.step = 0;
      if (sequencer_.five_step) {
        clock_quarter_frame();
        clock_half_frame();
      }
      break;
    default:
      break;
  }
}

void Apu::clock_quarter_frame() {
  for (Pulse& p : pulse_) p.envelope.clock(p.volume, p.halt);
  triangle_.clock_quarter_frame();
  noise_.envelope.clock(noise_.volume, noise_.halt);
}

void Apu::clock_half_frame() {
  for (Pulse& p : pulse_) p.clock_half_frame();
  triangle_.clock_half_frame();
  noise_.clock_half_frame();
}

void Apu::clock_sequencer() {
  ++sequencer_.counter;
  const uint8_t steps = sequencer_.five_step ? 5 : 4;
  if (sequencer_.step >= steps || sequencer_.counter < SEQUENCER_STEPS[sequencer_.step]) return;
  clock_quarter_frame();
  if (sequencer_.step == 1 || sequencer_.step == steps - 1) clock_half_frame();
  if (++sequencer_.step == steps) {
    sequencer_.step = 0;
    sequencer_.counter = 0;
  }
}

void Apu::clock_cpu_cycle() {
  ++cycles_;
  if ((cycles_ & 1) == 0) {
    pulse_[0].clock_timer();
    pulse_[1].clock_timer();
  }
  triangle_.clock_timer();
  noise_.clock_timer();
  dmc_.clock();
  clock_sequencer();

  const float mixed = pulse_table_[pulse_[0].output() + pulse_[1].output()] +
                      tnd_table_[3 * triangle_.output() + 2 * noise_.output() + dmc_.output_level];
  accumulator_ += mixed;
  ++accumulated_;

  // The rate is below CPU_HZ, so at most one sample falls due per cycle.
  phase_ += rate_;
  if (phase_ >= CPU_HZ) {
    phase_ -= CPU_HZ;
    emit_sample();
  }
}

void Apu::emit_sample() {
  const float x = accumulated_ != 0 ? static_cast<float>(accumulator_ / accumulated_) : prev_in_;
  accumulator_ = 0;
  accumulated_ = 0;
  const float y = hp_coeff_ * (prev_out_ + x - prev_in_);
  prev_out_ = y;
  prev_in_ = x;
  const float scaled = std::clamp(std::round(y * 32767.0f), -32768.0f, 32767.0f);
  pending_.push_back(static_cast<int16_t>(scaled));
  ++samples_emitted_;
}

void Apu::audio(std::vector<int16_t>& out) {
  // floor((f + 1) · 59,561 / 2) − floor(f · 59,561 / 2): 29,780 on even frames, 29,781 on odd.
  const uint64_t cycles = CYCLES_PER_TWO_FRAMES / 2 + (frames_ & 1);
  for (uint64_t i = 0; i < cycles; ++i) clock_cpu_cycle();
  ++frames_;
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

}  // namespace qn_apu::apu
