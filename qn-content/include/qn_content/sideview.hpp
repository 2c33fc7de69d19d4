#pragma once
// A reader of the game's side-view area data (a 4-byte header, then 2- and 3-byte object
// commands), as far as the added content needs it: the fall hook looks for pit commands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_content::sideview {

inline constexpr uint8_t FLOOR_ROW = 13;      // object byte = the new floor byte; never a parameter
inline constexpr uint8_t PAGE_SKIP_ROW = 14;  // page skip, two bytes, not kept
inline constexpr uint8_t ITEM_OBJECT = 15;    // carries a parameter (the item) outside the floor row

struct SideviewError {
  enum class Kind : uint8_t { Length, Truncated, Column };
  Kind kind = Kind::Length;
  std::string length_text;  // Length: "empty", "3 < header", "length byte 9 but only 5 bytes"
  size_t value = 0;         // Truncated: offset of the command; Column: the column reached

  std::string message() const;
  friend bool operator==(const SideviewError&, const SideviewError&) = default;
};

struct Command {
  uint8_t has_param = 0;
  uint8_t param = 0;  // 0 when absent
  uint8_t column = 0;
  uint8_t row = 0;
  uint8_t object = 0;
  friend bool operator==(const Command&, const Command&) = default;
};

struct Sideview {
  std::array<uint8_t, 4> header{};
  std::vector<Command> commands;
  std::vector<size_t> offsets;  // per command, its first byte; filled by parse_with_offsets

  static qn_util::Result<Sideview, SideviewError> parse(qn_util::ByteView bytes);
  static qn_util::Result<Sideview, SideviewError> parse_with_offsets(qn_util::ByteView bytes);
};

}  // namespace qn_content::sideview
