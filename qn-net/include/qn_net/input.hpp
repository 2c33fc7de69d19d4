#pragma once
// One player's pad bytes by frame: a window of at most 1,024 frames from `base`, filled in
// any order, with `end` the first frame not yet known. A ring, so inserting at the end and
// forgetting at the front cost the same however long the session runs.

#include <cstdint>
#include <optional>
#include <vector>

namespace qn_net::input {

inline constexpr uint32_t WINDOW = 1024;

enum class InsertOutcome : uint8_t { Stored, Duplicate, Conflict, BelowBase, TooFar };

class InputLog {
 public:
  InsertOutcome insert(uint32_t frame, uint8_t pad);
  // Forgets frames below `frame`, but never past the first unknown one.
  void prune_below(uint32_t frame);
  std::optional<uint8_t> get(uint32_t frame) const;

  uint32_t base() const { return base_; }
  uint32_t end() const { return end_; }
  // Slots held from base (known or not), at most WINDOW.
  uint32_t len() const { return len_; }

 private:
  static constexpr int16_t EMPTY = -1;
  int16_t& slot(uint32_t i) { return ring_[(head_ + i) & (WINDOW - 1)]; }
  int16_t slot(uint32_t i) const { return ring_[(head_ + i) & (WINDOW - 1)]; }

  std::vector<int16_t> ring_;  // WINDOW slots once the first frame arrives
  uint32_t head_ = 0;          // ring index of base
  uint32_t len_ = 0;
  uint32_t base_ = 0;
  uint32_t end_ = 0;
};

}  // namespace qn_net::input
