#pragma once
// Side-view area data: the byte string (a 4-byte header, then 2- and 3-byte placement
// commands) that describes a palace room or an area entered from the overworld map, and
// the 64 x 13 solidity grid the placement code reads from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::sideview {

struct SideviewError {
  enum class Kind : uint8_t { Length, Truncated, Column, TooLong };
  Kind kind = Kind::Length;
  std::string length_text;  // Length: "empty", "3 < header", ...
  size_t value = 0;         // Truncated: byte offset; Column: the column; TooLong: byte count

  std::string message() const;
  // Side-view errors reach the user as ROM errors.
  operator RandoError() const { return RandoError::rom(message()); }
  friend bool operator==(const SideviewError&, const SideviewError&) = default;
};

template <class T>
using SideviewResult = qn_util::Result<T, SideviewError>;

struct Command {
  static constexpr uint8_t FLOOR_ROW = 13;     // object = the new floor byte from this column on
  static constexpr uint8_t PAGE_SKIP_ROW = 14;  // never kept as a command
  static constexpr uint8_t EXTENDED_ROW = 15;
  static constexpr uint8_t ITEM_OBJECT = 15;  // carries a third byte (not on the floor row)

  bool has_param = false;
  uint8_t param = 0;   // the third byte (an item byte), 0 when absent
  uint8_t column = 0;  // absolute column
  uint8_t row = 0;
  uint8_t object = 0;
  friend bool operator==(const Command&, const Command&) = default;
};

// The order commands are re-sorted into before encoding: by column, floor changes first
// within a column (the grid builder ignores a floor change that follows another command
// at its column), stable otherwise.
void sort_commands(std::vector<Command>& commands);

struct Grid;

struct Parsed;

struct Sideview {
  std::array<uint8_t, 4> header{};  // byte 0 is the length as read; encode rewrites it
  std::vector<Command> commands;

  // The area and, per command, the offset of its position byte in `bytes`.
  static SideviewResult<Parsed> parse_with_offsets(qn_util::ByteView bytes);
  SideviewResult<qn_util::Bytes> encode() const;
  // The solidity grid. `object_set`: 0 palaces 1-6, 1 the Gilded Palace, anything else the
  // outside areas. `floor_table`: the game's 16 floor patterns of 2 bytes each.
  Grid grid(uint8_t object_set, const std::array<uint8_t, 32>& floor_table) const;

  uint8_t pages() const { return static_cast<uint8_t>(((header[1] >> 5) & 3) + 1); }
  friend bool operator==(const Sideview&, const Sideview&) = default;
};

struct Parsed {
  Sideview sideview;
  std::vector<size_t> offsets;
};

struct RawSideview {
  Sideview sideview;
  qn_util::Bytes bytes;  // the area's bytes as stored, length byte first
};

// The area at a CPU address: $C000 and up in the fixed last bank, $8000-$BFFF in `bank`.
RandoResult<RawSideview> read_at(const rom::Rom& rom, uint8_t bank, uint16_t address);

struct Grid {
  static constexpr int COLUMNS = 64;
  static constexpr int ROWS = 13;
  static constexpr int FLOOR_ROW = 12;

  // Cell codes.
  static constexpr uint8_t OPEN = 0;
  static constexpr uint8_t SOLID = 1, BREAKABLE = 2, SOLID_ALT = 3;  // all carry a standing figure
  static constexpr uint8_t PASSABLE = 4;                             // not a standing surface
  static constexpr uint8_t HAZARD = 5;  // floor-level strip: neither free to stand in nor to stand on

  std::array<uint8_t, ROWS * COLUMNS> cells{};  // row * COLUMNS + column
  std::vector<uint8_t> object_columns;          // columns of small objects 5 and 6 (see grid())
  struct Item {
    uint8_t column, row, item;
    friend bool operator==(const Item&, const Item&) = default;
  };
  std::vector<Item> items;  // one per three-byte command, in command order
  uint8_t width = 16;       // pages x 16 columns
  std::optional<uint8_t> marker_column;

  uint8_t at(int row, int column) const { return cells[static_cast<size_t>(row * COLUMNS + column)]; }

  // Rows of [row_begin, row_end), ascending, where a figure can stand in `column`.
  std::vector<uint8_t> standable_rows(uint32_t column, uint32_t row_begin, uint32_t row_end) const;
  // Columns of [begin, end), ascending, with a hole in the floor row.
  std::vector<uint8_t> open_bottom_columns(uint32_t begin, uint32_t end) const;
  // The distinct 16-column pages, ascending, that have a hole in the floor row.
  std::vector<uint8_t> drop_pages() const;
};

}  // namespace qn_rando::sideview
