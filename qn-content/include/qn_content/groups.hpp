#pragma once
// The six content groups: each has a switch, an area table and a range of progress bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qn_content {

struct GroupInfo {
  std::string_view name;  // the group's key, as its switch is named
  uint16_t first_bit;     // first progress bit of the group
  uint16_t budget;        // progress bits reserved for the group
  uint16_t flags;         // how many of them, at the end of the range, are named flags
  uint8_t id;             // index of the switch and of the area table

  // Page bits hand out from first_bit upward; flags take the last `flags` bits.
  constexpr uint16_t page_bits() const { return static_cast<uint16_t>(budget - flags); }
  constexpr uint16_t flag_bit(uint16_t index) const { return static_cast<uint16_t>(first_bit + budget - flags + index); }
};

inline constexpr size_t GROUP_COUNT = 6;

// Fixed order: every walk over all areas visits the groups in this order. The ranges are
// contiguous and cover progress bits 0-139.
inline constexpr std::array<GroupInfo, GROUP_COUNT> GROUPS = {{
    {"test_room", 0, 4, 1, 0},
    {"vossin_annex", 4, 24, 0, 1},
    {"challenge_rooms", 28, 24, 4, 2},
    {"minigames", 52, 24, 8, 3},
    {"hidden_caves", 76, 24, 0, 4},
    {"dark_isle", 100, 40, 4, 5},
}};

// Bit g set when group g is enabled (its own switch and the master switch both on). The
// library never sees the switches themselves; the engine makes the mask.
using GroupMask = uint8_t;
inline constexpr GroupMask ALL_GROUPS = 0x3F;

constexpr bool enabled(GroupMask mask, uint8_t group) { return group < GROUP_COUNT && (mask >> group & 1) != 0; }

}  // namespace qn_content
