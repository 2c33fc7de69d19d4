#pragma once
// Writing finished palaces back into the room tables of banks 4 and 5: map numbers for every
// placed room, side-view data kept, shared or copied into the palaces' own free space, and
// each room's side-view pointer, enemy pointer, connection record and nibble.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/palaces/layout.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::palaces {

inline constexpr uint8_t ITEM_ROOM_SMALL_ITEM = 18;  // what an item room copy holds until items are placed

// Side-view space: the palaces' reserved ranges that still hold only $FF, and what was taken.
struct Space {
  struct Range {
    uint8_t bank = 0;
    uint16_t start = 0;
    uint16_t end = 0;  // exclusive
    friend bool operator==(const Range&, const Range&) = default;
  };
  std::vector<Range> free;
  std::vector<Range> taken;  // in the order taken

  static Space from_rom(const rom::Rom& rom);
};

struct WrittenRoom {
  std::optional<uint32_t> item_offset;  // PRG offset of the room's first item byte
  Index index = 0;                      // in its layout
  uint16_t sideview = 0;                // CPU address of its side-view data
  uint8_t palace = 0;
  uint8_t map = 0;
  friend bool operator==(const WrittenRoom&, const WrittenRoom&) = default;
};

// Gives every room of the group's layouts (in palace order) a map: entrance and boss their
// fixed maps, the rest the lowest free ones.
RandoStatus assign_maps(Group g, const std::vector<Layout*>& layouts);

RandoResult<std::vector<WrittenRoom>> write_group(rom::Rom& rom, Group g, const std::vector<const Layout*>& layouts,
                                                  Space& space);

// The room's connection record with its links written over the record it was read with.
std::array<uint8_t, SLOT_COUNT> connection_bytes(const Layout& layout, Index room);

RandoResult<std::optional<uint32_t>> first_item_offset(const rom::Rom& rom, uint8_t bank, uint16_t address);

// The side view of an item room with its first item object holding the small item 18.
RandoResult<qn_util::Bytes> item_room_bytes(const rom::Rom& rom, Group g, uint16_t address);

}  // namespace qn_rando::palaces
