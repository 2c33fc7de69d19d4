/*
 * Turns elapsed time into whole console frames, nudges that count by audio queue depth, and sizes
 * frames and queues in samples from the output rate.
 */
#include "qn_native/windowed/pacing.hpp"

#include <algorithm>

namespace qn_native::pacing {

// For example, 48000 Hz gives 800 samples, and a rate under 60 still gives 1.
size_t samples_per_frame(uint32_t rate) { return std::max<size_t>(rate / 60, 1); }

size_t kept_queue_samples(uint32_t rate) { return KEPT_QUEUE_FRAMES * samples_per_frame(rate); }

uint32_t fast_forward_factor(uint32_t multiplier) { return multiplier <= 1 ? 1 : multiplier; }

uint32_t take_frames(double& acc) {
  uint32_t steps = 0;
  while (steps < MAX_FRAMES_PER_PASS && acc >= FRAME_PERIOD) {
    acc -= FRAME_PERIOD;
    ++steps;
  }
  // A backlog beyond the per-pass cap is dropped rather than carried into later passes.
  if (steps == MAX_FRAMES_PER_PASS && acc >= FRAME_PERIOD) acc = 0.0;
  return steps;
}

uint32_t correct_for_queue(uint32_t steps, double& timer, double dt, bool fast_forward, size_t depth,
                           size_t frame_samples) {
  // A short or long queue adds or drops one frame and then waits out the feedback interval; a
  // negative dt never lengthens that wait.
  timer = std::max(timer - std::max(dt, 0.0), 0.0);
  if (timer > 0.0 || fast_forward) return steps;
  if (depth < LOW_QUEUE_FRAMES * frame_samples) {
    timer = FEEDBACK_INTERVAL;
    return steps + 1;
  }
  if (depth > HIGH_QUEUE_FRAMES * frame_samples && steps > 0) {
    timer = FEEDBACK_INTERVAL;
    return steps - 1;
  }
  return steps;
}

bool sram_writeback_due(uint64_t frame, uint64_t faults) {
  return frame != 0 && frame % SRAM_WRITEBACK_FRAMES == 0 && faults == 0;
}

}  // namespace qn_native::pacing
