#pragma once
// Compile-time builders for the area tables: side-view bytes with their page skips, enemy
// lists and rooms with their exits. Everything runs while compiling; a command that does not
// fit its room, an enemy off the grid or a message the font cannot show stops the build.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "qn_content/tables.hpp"
#include "qn_content/text.hpp"

namespace qn_content::built_in {

// Never defined: a builder that reaches it while compiling stops the build.
[[noreturn]] void content_does_not_fit();

template <size_t N>
struct Blob {
  std::array<uint8_t, N> data{};
  size_t size = 0;

  constexpr void push(uint8_t b) {
    if (size == N) content_does_not_fit();
    data[size++] = b;
  }
  constexpr ByteSpan view() const { return {data.data(), size}; }
};

// Item bytes as the game knows them.
inline constexpr uint8_t BAG_50 = 10, BAG_100 = 11, BAG_200 = 12, BAG_500 = 13;
inline constexpr uint8_t BLUE_JAR = 16, RED_JAR = 17;
inline constexpr uint8_t HEART_PIECE = 19, MAGIC_PIECE = 20;  // four make a container

// A room's side-view data. Commands go in the order they are given; a column behind the
// running column or more than 15 ahead of it gets a page skip first, exactly as the
// randomizer's writer places them, so both writers give the same bytes.
struct Sv {
  Blob<255> b;
  uint8_t pages = 1;
  uint8_t run = 0;

  consteval Sv(uint8_t page_count, uint8_t floor) : pages(page_count) {
    if (page_count < 1 || page_count > 4) content_does_not_fit();
    b.push(0);
    b.push(static_cast<uint8_t>((page_count - 1) << 5));
    b.push(floor);
    b.push(0);
  }

  // A two-byte object command: a large object, or a floor change on row 13.
  consteval Sv put(uint8_t column, uint8_t row, uint8_t object) const {
    if (row > 15 || row == 14 || (row != 13 && object == 15)) content_does_not_fit();
    Sv s = *this;
    s.position(column, row);
    s.b.push(object);
    return s;
  }
  // An item standing at (column, row).
  consteval Sv item(uint8_t column, uint8_t row, uint8_t code) const {
    if (row > 12) content_does_not_fit();
    Sv s = *this;
    s.position(column, row);
    s.b.push(15);
    s.b.push(code);
    return s;
  }
  consteval Sv floor_at(uint8_t column, uint8_t floor) const { return put(column, 13, floor); }

  consteval Blob<255> done() const {
    Blob<255> out = b;
    out.data[0] = static_cast<uint8_t>(out.size);
    return out;
  }

 private:
  constexpr void position(uint8_t column, uint8_t row) {
    if (column >= pages * 16) content_does_not_fit();
    if (column < run || column > run + 15) {
      b.push(static_cast<uint8_t>(0xE0 + column / 16));
      b.push(0);
      run = static_cast<uint8_t>(column & 0xF0);
    }
    b.push(static_cast<uint8_t>(row << 4 | (column - run)));
    run = column;
  }
};

// One enemy (or townsperson) of a room's list.
struct Foe {
  uint8_t column;
  uint8_t row;  // 2-9
  uint8_t type;
};

consteval Blob<64> enemies(std::initializer_list<Foe> foes) {
  Blob<64> out;
  out.push(0);
  for (const Foe& f : foes) {
    if (f.column > 63 || f.row < 2 || f.row > 9 || f.type > 63) content_does_not_fit();
    out.push(static_cast<uint8_t>((f.row - 2) << 4 | (f.column & 15)));
    out.push(static_cast<uint8_t>((f.column >> 4) << 6 | f.type));
  }
  out.data[0] = static_cast<uint8_t>(out.size);
  return out;
}

inline constexpr RoomExit OUT = RoomExit::raw(EXIT_OUTSIDE);
constexpr RoomExit to(uint8_t room, uint8_t page) { return RoomExit::to_room(room, page); }
// Back onto an existing map of the game.
constexpr RoomExit onto(uint8_t map, uint8_t page) { return RoomExit::raw(static_cast<uint8_t>(map << 2 | page)); }

// Exit slots: 0 is the left edge; the right edge is the slot after the last page, so the
// right-hand target fills slots 1-3 (slot 1 also serves a fall, slot 2 an elevator going up).
constexpr std::array<RoomExit, 4> sides(RoomExit left, RoomExit right) { return {left, right, right, right}; }

using Doorways = std::array<std::optional<RoomExit>, 4>;

// The exit byte of a target, with the rooms' own map numbers.
consteval uint8_t raw_code(const RoomExit& e, std::span<const uint8_t> maps) {
  if (!e.is_room()) return e.code;
  if (e.room >= maps.size() || e.page > 3) content_does_not_fit();
  return static_cast<uint8_t>(maps[e.room] << 2 | e.page);
}

// Room `index` of an area whose rooms carry the map numbers `maps`.
consteval StaticRoom room(uint8_t world, std::span<const uint8_t> maps, uint8_t index, ByteSpan sideview,
                          ByteSpan enemy_list, std::array<RoomExit, 4> exits, Doorways doorways = {}) {
  StaticRoom r{};
  r.sideview = sideview;
  r.enemies = enemy_list;
  r.world = world;
  r.map = maps[index];
  r.exits = exits;
  r.doorways = doorways;
  for (size_t i = 0; i < 4; ++i) {
    r.raw_exits[i] = raw_code(exits[i], maps);
    r.raw_doors[i] = doorways[i] ? raw_code(*doorways[i], maps) : NO_DOOR;
  }
  return r;
}

}  // namespace qn_content::built_in
