/*
 * Holds one pad per frame from base_ on, at most WINDOW frames; end_ is the first frame without a
 * pad, so every frame below it holds one.
 */
#include "qn_net/input.hpp"

namespace qn_net::input {

InsertOutcome InputLog::insert(uint32_t frame, uint8_t pad) {
  if (frame < base_) return InsertOutcome::BelowBase;
  const uint32_t i = frame - base_;
  if (i >= WINDOW) return InsertOutcome::TooFar;
  if (ring_.empty()) ring_.assign(WINDOW, EMPTY);
  while (len_ < i + 1) slot(len_++) = EMPTY;
  int16_t& s = slot(i);
  // A second pad for a frame is Duplicate when equal, Conflict otherwise, and the first one stays.
  if (s != EMPTY) return s == pad ? InsertOutcome::Duplicate : InsertOutcome::Conflict;
  s = pad;
  while (end_ - base_ < len_ && slot(end_ - base_) != EMPTY) ++end_;
  return InsertOutcome::Stored;
}

void InputLog::prune_below(uint32_t frame) {
  // Stops at end_, so frames still waiting for a pad are never dropped.
  const uint32_t limit = frame < end_ ? frame : end_;
  while (base_ < limit && len_ > 0) {
    head_ = (head_ + 1) & (WINDOW - 1);
    --len_;
    ++base_;
  }
}

std::optional<uint8_t> InputLog::get(uint32_t frame) const {
  if (frame < base_ || frame - base_ >= len_) return std::nullopt;
  const int16_t s = slot(frame - base_);
  if (s == EMPTY) return std::nullopt;
  return static_cast<uint8_t>(s);
}

}  // namespace qn_net::input
