/*
 * Queues 16-bit PCM samples in a growable power-of-two ring. push_frame appends samples, consume
 * hands out a requested count and pads any shortfall by repeating the last sample seen, and
 * trim_oldest drops the oldest backlog. Counters track samples pushed, consumed and padded.
 */
#include "qn_apu/audio.hpp"

#include <algorithm>
#include <bit>

namespace qn_apu::audio {

void PcmFifo::reserve(size_t total) {
  if (total <= ring_.size()) return;
  // Capacity stays a power of two, at least 4096, so indices wrap with a mask; for example, a
  // request for 5000 becomes 8192.
  std::vector<int16_t> grown(std::bit_ceil(std::max<size_t>(total, 4096)));
  const size_t mask = ring_.size() - 1;
  for (size_t i = 0; i < size_; ++i) grown[i] = ring_[(head_ + i) & mask];
  ring_ = std::move(grown);
  head_ = 0;
}

void PcmFifo::push_frame(std::span<const int16_t> samples) {
  if (samples.empty()) return;
  reserve(size_ + samples.size());
  const size_t mask = ring_.size() - 1;
  size_t tail = (head_ + size_) & mask;
  for (int16_t s : samples) {
    ring_[tail] = s;
    tail = (tail + 1) & mask;
  }
  size_ += samples.size();
  last_ = samples.back();
  pushed_ += samples.size();
}

void PcmFifo::take(size_t n, std::vector<int16_t>* out) {
  const size_t mask = ring_.size() - 1;
  if (out) {
    for (size_t i = 0; i < n; ++i) out->push_back(ring_[(head_ + i) & mask]);
  }
  // Callers pass 1 ≤ n ≤ size_; last_ becomes the newest sample removed, which later padding
  // repeats.
  last_ = ring_[(head_ + n - 1) & mask];
  head_ = (head_ + n) & mask;
  size_ -= n;
  consumed_ += n;
}

void PcmFifo::consume(size_t n, std::vector<int16_t>& out) {
  out.reserve(out.size() + n);
  const size_t queued = std::min(n, size_);
  if (queued != 0) take(queued, &out);
  const size_t missing = n - queued;
  // The shortfall repeats last_; for example, n = 10 with 4 queued gives 6 copies.
  out.insert(out.end(), missing, last_);
  underruns_ += missing;
  consumed_ += missing;
}

void PcmFifo::clear() {
  head_ = 0;
  size_ = 0;
}

size_t PcmFifo::trim_oldest(size_t keep) {
  if (size_ <= keep) return 0;
  const size_t drop = size_ - keep;
  take(drop, nullptr);
  return drop;
}

}  // namespace qn_apu::audio
