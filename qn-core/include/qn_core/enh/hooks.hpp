#pragma once
// What the enhancement hooks and patches displaced, so that every one of them can be undone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qn_core/traps.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::enh {

struct SavedTrap {
  std::optional<traps::TrapInfo> prev;  // the entry the hook replaced; none when there was none
  uint16_t addr = 0;
  friend bool operator==(const SavedTrap&, const SavedTrap&) = default;
};

struct SavedPatch {
  size_t offset = 0;  // into the PRG image
  qn_util::Bytes old;
  friend bool operator==(const SavedPatch&, const SavedPatch&) = default;
};

// One added overworld entrance as the added content placed it.
struct OwPlacement {
  uint8_t region = 0;
  uint8_t location = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  friend bool operator==(const OwPlacement&, const OwPlacement&) = default;
};

// The added content's run state; `clear` resets it.
struct ContentRun {
  std::array<std::optional<std::array<uint8_t, 2>>, 8> world_sets{};
  uint64_t ram_progress_mask = 0;  // progress nibbles kept in the game's own RAM
  std::vector<OwPlacement> ow_placed;
  std::vector<OwPlacement> ow_pending;
  uint8_t ow_row_rebuild = 0;

  void reset() { *this = ContentRun{}; }
  friend bool operator==(const ContentRun&, const ContentRun&) = default;
};

struct EnhHooks {
  std::vector<SavedTrap> saved_traps;      // oldest first
  std::vector<SavedPatch> saved_patches;   // oldest first
  std::vector<uint16_t> call_stack;        // innermost last
  ContentRun content;

  bool empty() const { return saved_traps.empty() && saved_patches.empty() && call_stack.empty(); }
  friend bool operator==(const EnhHooks&, const EnhHooks&) = default;
};

}  // namespace qn_core::enh
