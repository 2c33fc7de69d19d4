/*
 * Implements the audio unit's channels, frame sequencer, mixer and resampler. Register writes
 * update channel fields at once and refresh the cached mixer value. `audio` then runs a frame's
 * worth of cycles through `run_cycles`, which jumps over stretches where nothing heard changes
 * using `quiet_cycles` and `skip_quiet`, and otherwise steps single cycles with `step_units` and
 * `accumulate`. Each sample is the mean mixer output over the cycles since the previous one. It
 * passes through a one-pole high-pass filter and waits in `pending_` until `take_samples` hands it
 * over.
 */
#include "qn_apu/apu.hpp"

#include <algorithm>
#include <cmath>

#include "timer.hpp"

namespace qn_apu::apu {

namespace {

// Time constant of the output high-pass filter: a corner near 90 Hz.
constexpr float HIGH_PASS_RC = 0.0017683882f;

// Out-of-range rates, 0 included, fall back to 44,100; e.g. 4,000 becomes 44,100, while 96,000
// stays.
uint32_t usable_rate(uint32_t rate) {
  return rate >= MIN_SAMPLE_RATE && rate <= MAX_SAMPLE_RATE ? rate : DEFAULT_SAMPLE_RATE;
}

}  // namespace

// A pending start takes priority: decay jumps to 15 and the divider reloads, with no countdown on
// that clock. Otherwise the divider counts down from `period`, and each time it wraps decay drops
// by one, returning to 15 from zero only when `loop` is set.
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

// The timer counts down from `period` and reloads on the clock after it reaches zero, so each duty
// step lasts period + 1 timer clocks.
bool Pulse::clock_timer() {
  if (timer != 0) {
    --timer;
    return false;
  }
  timer = period;
  duty_step = (duty_step + 1) & 7;
  return true;
}

void Pulse::skip(uint64_t ticks) {
  // Adds the count returned by advance_timer to the step, wrapped to 0-7.
  duty_step = static_cast<uint8_t>((duty_step + advance_timer(timer, period, ticks)) & 7);
}

void Pulse::clock_half_frame() {
  if (length != 0 && !halt) --length;
  // The period moves only when the divider is at zero, the sweep is enabled with a nonzero shift,
  // the period is at least 8 and the target lies in 0..$7FF; e.g. period $400, shift 1, no negate
  // gives $600.
  if (sweep_divider == 0 && sweep_enable && sweep_shift != 0) {
    const int target = sweep_target();
    if (period >= 8 && target >= 0 && target <= 0x7FF) period = static_cast<uint16_t>(target);
  }
  // The divider reloads after firing, or after a $4001/$4005 write set the reload flag; otherwise
  // it counts down.
  if (sweep_divider == 0 || sweep_reload) {
    sweep_divider = sweep_period;
    sweep_reload = false;
  } else {
    --sweep_divider;
  }
}

bool Triangle::clock_timer() {
  if (timer != 0) {
    --timer;
    return false;
  }
  timer = period;
  step = (step + 1) & 31;
  return true;
}

void Triangle::skip(uint64_t ticks) {
  step = static_cast<uint8_t>((step + advance_timer(timer, period, ticks)) & 31);
}

void Triangle::clock_quarter_frame() {
  if (linear_reload)
    linear = linear_reload_value;
  else if (linear != 0)
    --linear;
  // The flag clears only while control is clear, so with control set the linear counter reloads on
  // every quarter frame.
  if (!control) linear_reload = false;
}

void Triangle::clock_half_frame() {
  if (length != 0 && !control) --length;
}

bool Noise::clock_timer() {
  if (timer != 0) {
    --timer;
    return false;
  }
  timer = NOISE_PERIODS[period_index];
  shift_once();
  return true;
}

void Noise::shift_once() {
  // Feedback is bit 0 XOR bit 6 in mode 1, and bit 0 XOR bit 1 otherwise. It enters at bit 14,
  // keeping the register to 15 bits; e.g. a shift of 1 becomes $4000.
  const uint16_t feedback = (shift ^ (shift >> (mode ? 6 : 1))) & 1;
  shift = static_cast<uint16_t>((shift >> 1) | (feedback << 14));
}

void Noise::skip(uint64_t ticks) {
  // Each shift the timer reports is applied one at a time, so the cost grows with that count.
  for (uint64_t n = advance_timer(timer, NOISE_PERIODS[period_index], ticks); n != 0; --n) shift_once();
}

void Noise::clock_half_frame() {
  if (length != 0 && !halt) --length;
}

Apu::Apu(uint32_t sample_rate) : rate_(usable_rate(sample_rate)) {
  // Only pulse 1 subtracts the extra 1 on negate; pulse 2 keeps 0.
  pulse_[0].negate_adjust = 1;
  // Entry 0 stays 0, so silence mixes to zero. Entry n is 95.52 / (8128/n + 100); e.g. n = 30
  // gives about 0.2575.
  for (size_t n = 1; n < pulse_table_.size(); ++n)
    pulse_table_[n] = static_cast<float>(95.52 / (8128.0 / static_cast<double>(n) + 100.0));
  // Indexes reach 3·15 + 2·15 + 127 = 202, hence 203 entries.
  for (size_t n = 1; n < tnd_table_.size(); ++n)
    tnd_table_[n] = static_cast<float>(163.4 / (24329.0 / static_cast<double>(n) + 100.0));
  const float dt = 1.0f / static_cast<float>(rate_);
  // At 44,100 Hz, dt is about 0.0000227, which gives a coefficient of about 0.987.
  hp_coeff_ = HIGH_PASS_RC / (HIGH_PASS_RC + dt);
  // Room for the longest frame, so that producing audio never allocates.
  pending_.reserve(static_cast<size_t>(rate_) * (CYCLES_PER_TWO_FRAMES / 2 + 1) / CPU_HZ + 2);
}

void Apu::install_dmc_source(std::unique_ptr<dmc::DmcSource> source) {
  // A null argument puts the silent source back, so the DMC is never left without a source here.
  dmc_.source = source ? std::move(source) : std::make_unique<dmc::SilentSource>();
}

void Apu::write_reg(uint16_t address, uint8_t value) {
  switch (address) {
    case 0x4000:
    case 0x4004: {
      // Bit 2 of the address picks the channel: $4000-$4003 is pulse 1 and $4004-$4007 is pulse 2.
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
      // The length loads only while $4015 has the channel enabled. The duty step and envelope
      // restart, but the running timer is kept.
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
      // The next quarter frame then reloads the linear counter.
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
      // E.g. a value of $FF gives $C000 + 255 × 64 = $FFC0.
      dmc_.sample_address = static_cast<uint16_t>(0xC000 + value * 64);
      break;
    case 0x4013:
      // A value of 0 still plays one byte; $FF plays 4,081.
      dmc_.sample_length = static_cast<uint16_t>(value * 16 + 1);
      break;
    case 0x4015:
      pulse_[0].enabled = (value & 0x01) != 0;
      pulse_[1].enabled = (value & 0x02) != 0;
      triangle_.enabled = (value & 0x04) != 0;
      noise_.enabled = (value & 0x08) != 0;
      // Disabling a channel zeroes its length counter at once, which silences it through output().
      if (!pulse_[0].enabled) pulse_[0].length = 0;
      if (!pulse_[1].enabled) pulse_[1].length = 0;
      if (!triangle_.enabled) triangle_.length = 0;
      if (!noise_.enabled) noise_.length = 0;
      // Clearing the DMC bit stops further fetches. Setting it restarts the sample only when none
      // is in progress.
      if ((value & 0x10) == 0)
        dmc_.bytes_remaining = 0;
      else if (dmc_.bytes_remaining == 0)
        dmc_.restart();
      break;
    case 0x4017:
      sequencer_.five_step = (value & 0x80) != 0;
      sequencer_.counter = 0;
      sequencer_.step = 0;
      // In five-step mode the write also clocks the quarter- and half-frame units at once.
      if (sequencer_.five_step) {
        clock_quarter_frame();
        clock_half_frame();
      }
      break;
    default:
      return;
  }
  // Each handled write refreshes the cached mixer output; ignored addresses return above and skip
  // this.
  mixed_ = mix();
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

bool Apu::clock_sequencer() {
  const uint8_t steps = sequencer_.five_step ? 5 : 4;
  if (sequencer_.step >= steps || sequencer_.counter < SEQUENCER_STEPS[sequencer_.step]) return false;
  clock_quarter_frame();
  // Half frames fall on step 1 and the last step: cycles 14,913 and 29,829 in four-step mode, and
  // 14,913 and 37,281 in five-step mode.
  if (sequencer_.step == 1 || sequencer_.step == steps - 1) clock_half_frame();
  if (++sequencer_.step == steps) {
    sequencer_.step = 0;
    sequencer_.counter = 0;
  }
  return true;
}

float Apu::mix() const {
  // The two pulse outputs sum to 0-30 and index the first table. Triangle, noise and the DMC level
  // are weighted 3, 2 and 1 into the second.
  return pulse_table_[pulse_[0].output() + pulse_[1].output()] +
         tnd_table_[3 * triangle_.output() + 2 * noise_.output() + dmc_.output_level];
}

// Everything but the output stage, for one CPU cycle.
inline void Apu::step_units() {
  ++cycles_;
  bool changed = false;
  // Pulse timers tick only on even cycle counts, half the rate of the other units.
  if ((cycles_ & 1) == 0) {
    changed |= pulse_[0].clock_timer();
    changed |= pulse_[1].clock_timer();
  }
  changed |= triangle_.clock_timer();
  changed |= noise_.clock_timer();
  changed |= dmc_.clock();
  ++sequencer_.counter;
  // clock_sequencer is called only once the counter reaches the current step's cycle.
  if (sequencer_.counter >= SEQUENCER_STEPS[sequencer_.step]) changed |= clock_sequencer();
  if (changed) mixed_ = mix();
}

// The output stage of one cycle: the mixer output joins the running sum, and a sample is
// made whenever one falls due.
inline void Apu::accumulate(double& sum, uint32_t& summed, uint32_t& phase) {
  sum += mixed_;
  ++summed;
  // The rate is below CPU_HZ, so at most one sample falls due per cycle.
  phase += rate_;
  // At 44,100 Hz a sample falls due about every 40.6 cycles. The remainder stays in phase, so the
  // spacing averages CPU_HZ / rate.
  if (phase >= CPU_HZ) {
    phase -= CPU_HZ;
    emit_sample(sum, summed);
    sum = 0;
    summed = 0;
  }
}

void Apu::clock_cpu_cycle() {
  step_units();
  accumulate(accumulator_, accumulated_, phase_);
}

// How many of the coming cycles change nothing that is heard: no audible channel steps, no
// sequencer step fires and no sample falls due. Silent channels step on regardless; those
// steps are taken in bulk.
uint64_t Apu::quiet_cycles(uint32_t phase) const {
  const uint32_t next_step = SEQUENCER_STEPS[sequencer_.step];
  // The first bound is the cycles left until the next sequencer step, or 1 if it is already due.
  // The second is the cycles until phase reaches CPU_HZ, rounded up; e.g. phase 1,700,000 at
  // 44,100 Hz gives 3.
  uint64_t until = std::min<uint64_t>(sequencer_.counter < next_step ? next_step - sequencer_.counter : 1,
                                      (CPU_HZ - phase + rate_ - 1) / rate_);
  const uint64_t to_even = (cycles_ & 1) != 0 ? 1 : 2;
  for (const Pulse& p : pulse_)
    if (p.audible()) until = std::min(until, to_even + 2 * uint64_t{p.timer});
  if (triangle_.audible()) until = std::min(until, uint64_t{triangle_.timer} + 1);
  if (noise_.audible()) until = std::min(until, uint64_t{noise_.timer} + 1);
  if (!dmc_.idle()) until = std::min(until, uint64_t{dmc_.timer} + 1);
  // Every bound is at least 1, so this never underflows. The cycle in which something happens is
  // left for step_units.
  return until - 1;
}

void Apu::skip_quiet(uint64_t count) {
  // Counts the even cycle numbers in (cycles_, cycles_ + count]; e.g. from 5, skipping 4 gives 9/2
  // − 5/2 = 2 (cycles 6 and 8).
  const uint64_t evens = (cycles_ + count) / 2 - cycles_ / 2;
  cycles_ += count;
  pulse_[0].skip(evens);
  pulse_[1].skip(evens);
  triangle_.skip(count);
  noise_.skip(count);
  dmc_.skip(count);
  sequencer_.counter += static_cast<uint32_t>(count);
}

void Apu::run_cycles(uint64_t count) {
  // The sum and the resampler phase stay in locals, out of memory, through the quiet
  // stretches, where the per-cycle addition is all the work there is.
  double sum = accumulator_;
  uint32_t summed = accumulated_;
  uint32_t phase = phase_;
  while (count != 0) {
    // At most count − 1 cycles are skipped, so each pass ends on one stepped cycle and count
    // reaches exactly zero.
    const uint64_t quiet = std::min(count - 1, quiet_cycles(phase));
    if (quiet != 0) {
      skip_quiet(quiet);
      const float mixed = mixed_;
      // Every quiet cycle adds the same mixer value, since nothing that is heard changes during
      // the stretch.
      for (uint64_t i = 0; i < quiet; ++i) sum += mixed;
      summed += static_cast<uint32_t>(quiet);
      // This stays below CPU_HZ, because quiet_cycles stopped short of the cycle in which the next
      // sample falls due.
      phase += static_cast<uint32_t>(quiet) * rate_;
    }
    step_units();
    accumulate(sum, summed, phase);
    count -= quiet + 1;
  }
  accumulator_ = sum;
  accumulated_ = summed;
  phase_ = phase;
}

void Apu::emit_sample(double sum, uint32_t count) {
  // The sample is the mean mixer level over its cycles; with none summed, the previous input is
  // reused.
  const float x = count != 0 ? static_cast<float>(sum / count) : prev_in_;
  // A one-pole high-pass, y = a·(y₋₁ + x − x₋₁), removes the constant offset of the mixer's
  // non-negative output.
  const float y = hp_coeff_ * (prev_out_ + x - prev_in_);
  prev_out_ = y;
  prev_in_ = x;
  // A y of 1.0 or more saturates at 32,767.
  const float scaled = std::clamp(std::round(y * 32767.0f), -32768.0f, 32767.0f);
  pending_.push_back(static_cast<int16_t>(scaled));
  ++samples_emitted_;
}

void Apu::audio(std::vector<int16_t>& out) {
  // floor((f + 1) · 59,561 / 2) − floor(f · 59,561 / 2): 29,780 on even frames, 29,781 on odd.
  const uint64_t cycles = CYCLES_PER_TWO_FRAMES / 2 + (frames_ & 1);
  run_cycles(cycles);
  ++frames_;
  // take_samples empties the whole queue, so samples left by earlier clock_cpu_cycle calls go out
  // with this frame.
  take_samples(out);
}

void Apu::take_samples(std::vector<int16_t>& out) {
  // The samples are appended, so a caller can collect several frames into one vector.
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

}  // namespace qn_apu::apu
