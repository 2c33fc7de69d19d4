#pragma once
// How wall time becomes console frames. The window's loop runs as fast as it is called; each
// pass adds the time since the last one to an accumulator and runs the whole frames in it,
// at most five, so a long stall (a window drag, a sleeping laptop) never freezes the program
// while it catches up. The audio queue's fill level nudges the count by one frame at most
// once a second, which keeps the game in step with the sound card's clock over minutes.

#include <cstddef>
#include <cstdint>

namespace qn_native::pacing {

// One console frame: 1 / 60.0988 s.
inline constexpr double FRAME_PERIOD = 0.016639267339780495;
inline constexpr uint32_t MAX_FRAMES_PER_PASS = 5;
// The elapsed time assumed for a pass with no pass before it.
inline constexpr double FIRST_PASS_SECONDS = 0.016;
inline constexpr double FEEDBACK_INTERVAL = 1.0;
inline constexpr size_t LOW_QUEUE_FRAMES = 2;
inline constexpr size_t HIGH_QUEUE_FRAMES = 6;
inline constexpr size_t KEPT_QUEUE_FRAMES = 8;
inline constexpr uint64_t SRAM_WRITEBACK_FRAMES = 600;
inline constexpr uint64_t PRESENCE_FRAMES = 60;

// The samples of one frame at the queue's rate: 735 at 44,100 Hz, 800 at 48,000 Hz.
size_t samples_per_frame(uint32_t rate);
// What the queue is cut to after stepping: 5880 or 6400 samples.
size_t kept_queue_samples(uint32_t rate);

// The settings' multiplier, with 0 and 1 both meaning no speed-up.
uint32_t fast_forward_factor(uint32_t multiplier);

// Takes the whole frames out of `acc` (at most five); when five were taken and a whole
// period or more is still left, the backlog is dropped.
uint32_t take_frames(double& acc);

// The once-a-second queue correction: the timer runs down by `dt`; when it has run out and
// fast-forward is not held, a queue below two frames adds a frame and one above six takes
// one away (only from a pass that runs frames), each restarting the timer. Otherwise the
// timer stays at 0 and the test repeats on the next pass. Answers the new frame count.
uint32_t correct_for_queue(uint32_t steps, double& timer, double dt, bool fast_forward, size_t depth,
                           size_t frame_samples);

// Battery RAM goes back to disk when the counter after a batch is a non-zero multiple of
// 600 and no interpreter fault has been seen.
bool sram_writeback_due(uint64_t frame, uint64_t faults);

}  // namespace qn_native::pacing
