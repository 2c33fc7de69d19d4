#pragma once
// The queue of mono 16-bit samples between the game thread, which pushes one frame at a
// time, and the audio device's callback, which pulls what each buffer needs. It has no
// lock of its own: its owner guards it with a mutex.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qn_apu::audio {

class PcmFifo {
 public:
  // Appends the samples in order; the newest becomes `last`.
  void push_frame(std::span<const int16_t> samples);
  // Appends exactly n samples to `out`: the oldest queued ones, then, once the queue runs
  // dry, `last` again for each missing one (counted as an underrun), so the output holds
  // its level instead of clicking to zero.
  void consume(size_t n, std::vector<int16_t>& out);
  // Empties the queue; `last` and the counters stay.
  void clear();
  // Drops the oldest samples beyond the newest `keep`, as if consumed and thrown away
  // (`last` and `consumed` follow them). Returns how many were dropped.
  size_t trim_oldest(size_t keep);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int16_t last() const { return last_; }
  uint64_t underruns() const { return underruns_; }
  uint64_t pushed() const { return pushed_; }
  uint64_t consumed() const { return consumed_; }

 private:
  void reserve(size_t total);
  void take(size_t n, std::vector<int16_t>* out);

  // A ring buffer whose capacity is a power of two and only grows, so a steady stream
  // allocates nothing while the audio thread holds the lock.
  std::vector<int16_t> ring_;
  size_t head_ = 0;
  size_t size_ = 0;
  int16_t last_ = 0;
  uint64_t underruns_ = 0;
  uint64_t pushed_ = 0;
  uint64_t consumed_ = 0;
};

}  // namespace qn_apu::audio
