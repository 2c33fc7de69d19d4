// Arbitrary command lists (any column, row and object, parameters or not) into the grid
// builder and its queries: the grid keeps to its cell codes and the queries to their ranges.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qn_rando/sideview.hpp"

// Reads the input as an object set, 32 floor bytes, a 4-byte header, four query bytes and then
// five-byte commands, builds one grid from them, and traps if its width, cell codes, item count or
// any query result leaves its range or its strictly ascending order; the final encode only has to
// return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn_rando::sideview;
  // 41 bytes is 1 set byte, 32 floor bytes, 4 header bytes and 4 query bytes; an area with no
  // commands is still checked.
  if (size < 1 + 32 + 4 + 4) return 0;
  const uint8_t set = data[0];
  std::array<uint8_t, 32> floors{};
  std::copy_n(data + 1, 32, floors.begin());
  Sideview sv;
  std::copy_n(data + 33, 4, sv.header.begin());
  const uint8_t query_column = data[37], query_begin = data[38], query_end = data[39], column_end = data[40];
  // A tail shorter than five bytes is dropped: 48 bytes give one command, read from 41 to 45.
  for (size_t i = 41; i + 5 <= size; i += 5)
    sv.commands.push_back(Command{(data[i] & 1) != 0, data[i + 1], data[i + 2], data[i + 3], data[i + 4]});

  const Grid g = sv.grid(set, floors);
  if (g.width != sv.pages() * 16) __builtin_trap();
  for (uint8_t c : g.cells)
    if (c > Grid::HAZARD) __builtin_trap();
  size_t with_param = 0;
  // Only commands with a parameter that are not on the floor row add an item.
  for (const Command& c : sv.commands) with_param += c.has_param && c.row != Command::FLOOR_ROW;
  if (g.items.size() != with_param) __builtin_trap();

  // Starting at -1 lets the first result of each query pass the strictly-increasing check.
  int last = -1;
  for (uint8_t r : g.standable_rows(query_column, query_begin, query_end)) {
    // A column past the grid's width must yield no rows at all.
    if (r < query_begin || r >= query_end || r > 12 || r <= last || query_column >= g.width) __builtin_trap();
    last = r;
  }
  last = -1;
  for (uint8_t c : g.open_bottom_columns(query_begin, column_end)) {
    if (c < query_begin || c >= column_end || c >= g.width || c <= last || g.at(12, c) != 0) __builtin_trap();
    last = c;
  }
  last = -1;
  for (uint8_t p : g.drop_pages()) {
    if (p <= last || p >= g.width / 16) __builtin_trap();
    last = p;
  }
  (void)sv.encode();
  return 0;
}
