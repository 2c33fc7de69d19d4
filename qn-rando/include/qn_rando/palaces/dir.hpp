#pragma once
// The two direction orders of palace data. Everything the generators hold per direction
// (a room's exits, a placed room's links) uses `Dir` order; the ROM's connection records
// use their own slot order. Keeping both as named constants stops a loop from silently
// walking the wrong one.

#include <array>
#include <cstdint>
#include <optional>

namespace qn_rando::palaces {

enum class Dir : uint8_t { Left = 0, Right = 1, Up = 2, Down = 3, Drop = 4 };

inline constexpr size_t DIR_COUNT = 5;
// Dir order: Left, Right, Up, Down, Drop.
inline constexpr std::array<Dir, DIR_COUNT> DIRS = {Dir::Left, Dir::Right, Dir::Up, Dir::Down, Dir::Drop};

inline constexpr size_t index_of(Dir d) { return static_cast<size_t>(d); }

// Left <-> Right, Up <-> Down; a drop is one-way and has no opposite.
inline constexpr std::optional<Dir> opposite(Dir d) {
  switch (d) {
    case Dir::Left:
      return Dir::Right;
    case Dir::Right:
      return Dir::Left;
    case Dir::Up:
      return Dir::Down;
    case Dir::Down:
      return Dir::Up;
    case Dir::Drop:
      break;
  }
  return std::nullopt;
}

const char* dir_name(Dir d);

// Slot order of a connection record in the ROM: left, down, up, right.
inline constexpr size_t SLOT_LEFT = 0, SLOT_DOWN = 1, SLOT_UP = 2, SLOT_RIGHT = 3;
inline constexpr size_t SLOT_COUNT = 4;

// Per-direction flags (a room's exits), indexed in Dir order.
using DirFlags = std::array<bool, DIR_COUNT>;

}  // namespace qn_rando::palaces
