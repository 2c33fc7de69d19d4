#pragma once
// Checks and questions about the area tables that need no game: the static table checks,
// the pages of a room that hold a tracked item, and room numbering.

#include <cstdint>
#include <optional>
#include <string>

#include "qn_content/tables.hpp"
#include "qn_util/bytes.hpp"

namespace qn_content::content_areas {

// The static checks of the built-in tables; the first failure as a message, or none.
std::optional<std::string> validate();
std::optional<std::string> validate(const TableSet& tables);

// The pages (bit p for page p) of a room that hold a tracked item: the item object in any
// world, and in the palace worlds 3-5 also the small object 5 above the floor row.
uint8_t tracked_pages(uint8_t world, qn_util::ByteView sideview);

// The global id of room `index` of an area, or none when the area has no such room. The
// area is found by identity, or else by equal name and equal set.
std::optional<uint16_t> room_id(const StaticArea& area, uint8_t index, const TableSet& tables = shipped_tables());

}  // namespace qn_content::content_areas
