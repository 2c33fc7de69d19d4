#pragma once
// What the palaces step leaves for the steps after it within one attempt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn_rando::palaces {

enum class Role : uint8_t { Entrance = 0, Boss = 1, Item = 2, Stormwing = 3, Normal = 4 };

// One placed room of a written palace, in layout order.
struct RoomInfo {
  std::optional<uint32_t> item_offset;  // PRG offset of the first item byte of a written item room
  uint16_t sideview_addr = 0;
  uint16_t enemy_ptr = 0;
  uint8_t source_palace = 0;  // the vanilla palace the room comes from
  uint8_t source_map = 0;     // its vanilla map number
  Role role = Role::Normal;
  uint8_t bank = 4;  // 5 for the Gilded Palace's rooms
  uint8_t map = 0;   // the map it was written to; 0 when none
  friend bool operator==(const RoomInfo&, const RoomInfo&) = default;
};

// One palace's summary, in build order.
struct PalaceInfo {
  std::string style;
  std::vector<RoomInfo> rooms;
  std::vector<std::string> needs;  // "key", "jump", "fairy", "glove", "downstab", "upstab", "reflect"
  bool boss_continues = false;     // the written boss room leads on through its right exit
  uint8_t palace = 0;
  friend bool operator==(const PalaceInfo&, const PalaceInfo&) = default;
};

// A free PRG range left in the palaces' own space after the palaces were written.
struct FreeSpan {
  uint8_t bank = 0;
  uint16_t start = 0;  // CPU address
  uint16_t end = 0;    // CPU address, exclusive
  friend bool operator==(const FreeSpan&, const FreeSpan&) = default;
};

struct PalaceState {
  std::vector<FreeSpan> free_ranges;  // meaningful once `written` is set
  std::vector<PalaceInfo> summaries;
  // Crystals needed for the Gilded Palace, set only when the number drawn is not 6.
  std::optional<uint8_t> crystals_needed;
  bool written = false;
  // Whether the Gilded Palace was written without its Stormwing room.
  bool stormwing_removed = false;
  // Log lines that told SIX_ITEMS_CLAIM, for the items step to settle.
  std::vector<size_t> six_items_claims;
  friend bool operator==(const PalaceState&, const PalaceState&) = default;
};

}  // namespace qn_rando::palaces
