#pragma once
// Progress of the added content: bits 0-511, the items taken in added rooms and the groups'
// named flags. A bit lives in the game's own item-taken RAM where the loaded ROM never uses
// that map's nibble, so the game's save data keeps it; otherwise in the enhancement state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qn_core/routines/ram_map.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::content {

inline constexpr uint16_t PROGRESS_BITS = 512;
// The pieces of a container; the game counts a whole one in ram_map's MAGIC_CONTAINERS or
// HEART_CONTAINERS.
inline constexpr uint8_t ITEM_HEART_PIECE = 19;
inline constexpr uint8_t ITEM_MAGIC_PIECE = 20;

// One row of four progress bits in a map's item-taken nibble.
struct ProgressRow {
  uint8_t sets;  // bit s: side-view set s
  uint16_t ram_base;
  uint8_t map;

  constexpr uint16_t ram_addr() const { return static_cast<uint16_t>(ram_base + map / 2); }
  // The mask of bit k (0-3) of the row within the byte.
  constexpr uint8_t mask(unsigned k) const {
    const auto m = static_cast<uint8_t>(8 >> (k & 3));
    return map % 2 == 0 ? static_cast<uint8_t>(m << 4) : m;
  }
};
inline constexpr size_t PROGRESS_ROWS = 35;
extern const std::array<ProgressRow, PROGRESS_ROWS> PROGRESS_TABLE;

bool get_bit(const game::Game& game, uint16_t bit);
void set_bit(game::Game& game, uint16_t bit, bool value);
// Flag `index` of a group; false when the group has fewer flags.
bool flag(const game::Game& game, uint8_t group, uint16_t index);

// The progress bit of a room page's item, or none.
std::optional<uint16_t> page_bit(uint16_t room_id, uint8_t page);
// Bit p: page p's item has been taken.
uint8_t taken_pages(const game::Game& game, uint16_t room_id);

struct Collectable {
  size_t offset;  // of the parameter byte
  uint8_t page;
  uint8_t item;
};
// The item commands of a room's side-view, in order.
std::vector<Collectable> collectables(qn_util::ByteView sideview);

// Records the items taken in the room shown on `host` since the last call.
void sync_pages(game::Game& game, uint16_t room_id, uint8_t host);
// Taken pages, over all rooms, whose first item is `item`.
unsigned pieces_collected(const game::Game& game, uint8_t item);

}  // namespace qn_core::enh::content
