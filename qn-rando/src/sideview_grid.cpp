// The solidity grid of a side-view area, as the game's object tables would draw it.

#include <algorithm>

#include "qn_rando/sideview.hpp"

namespace qn_rando::sideview {

namespace {

constexpr int COLUMNS = Grid::COLUMNS;
constexpr int ROWS = Grid::ROWS;

// Cell code of a large object by its high nibble (index 0 unused); beyond a table: open.
constexpr std::array<uint8_t, 11> kPalaceCodes = {0, 1, 2, 1, 3, 1, 1, 0, 2, 4, 2};
constexpr std::array<uint8_t, 13> kGildedCodes = {0, 1, 2, 1, 1, 1, 3, 1, 1, 0, 4, 2, 2};

struct ObjectSet {
  uint8_t id;             // 0 palaces 1-6, 1 the Gilded Palace, 2 outside areas
  uint8_t two_row_from;   // first object of the 2-row strips
  uint8_t vertical_from;  // first object of the vertical strips
  uint8_t code(uint8_t high_nibble) const;
};

uint8_t ObjectSet::code(uint8_t h) const {
  switch (id) {
    case 0:
      return h < kPalaceCodes.size() ? kPalaceCodes[h] : Grid::OPEN;
    case 1:
      return h < kGildedCodes.size() ? kGildedCodes[h] : Grid::OPEN;
    default:
      return Grid::SOLID;
  }
}

ObjectSet object_set_of(uint8_t set) {
  if (set == 0) return {0, 0x60, 0xB0};
  return {static_cast<uint8_t>(set == 1 ? 1 : 2), 0x80, 0xD0};
}

class Painter {
 public:
  explicit Painter(Grid& g) : g_(g) {}
  void set(int row, int column, uint8_t code) {
    if (row >= 0 && row < ROWS && column >= 0 && column < COLUMNS) g_.cells[static_cast<size_t>(row * COLUMNS + column)] = code;
  }
  void fill_floor(int column, uint8_t floor_byte, const std::array<uint8_t, 32>& table) {
    const uint8_t pattern = floor_byte & 0x0F;
    const uint8_t upper = table[pattern * 2u], lower = table[pattern * 2u + 1];
    const int first_row = (floor_byte & 0x80) ? 2 : 0;  // ceiling open: rows 0 and 1 stay clear
    for (int r = first_row; r <= 11; ++r) {
      const bool solid = r <= 5 ? (upper >> (6 - r) & 1) : (lower >> (12 - r) & 1);
      if (solid) set(r, column, Grid::SOLID);
    }
    set(Grid::FLOOR_ROW, column, Grid::SOLID);
  }

 private:
  Grid& g_;
};

}  // namespace

Grid Sideview::grid(uint8_t object_set, const std::array<uint8_t, 32>& floor_table) const {
  Grid g;
  g.width = static_cast<uint8_t>(pages() * 16);
  Painter paint(g);
  const ObjectSet set = object_set_of(object_set);

  // Pass 1: floor and ceiling. A floor change takes effect at its own column; one that
  // comes after another command at the same column or further right is never seen.
  uint8_t floor = header[2];
  int next = 0;
  for (const Command& c : commands) {
    if (c.column < next) continue;
    for (; next < std::min<int>(c.column, COLUMNS); ++next) paint.fill_floor(next, floor, floor_table);
    if (c.row == Command::FLOOR_ROW) floor = c.object;
    if (next < COLUMNS) paint.fill_floor(next++, floor, floor_table);
  }
  for (; next < COLUMNS; ++next) paint.fill_floor(next, floor, floor_table);

  // Pass 2: objects in list order, later ones over earlier ones.
  for (const Command& c : commands) {
    if (c.row == Command::FLOOR_ROW) continue;
    if (c.has_param) {
      g.items.push_back({c.column, c.row, c.param});
      continue;
    }
    const uint8_t h = c.object >> 4, low = c.object & 0x0F;
    const int col = c.column;
    if (c.row == Command::EXTENDED_ROW) {
      if (h == 1 && set.id != 1) {
        for (int x = col; x <= col + low; ++x)
          for (int r = 0; r < ROWS; ++r) paint.set(r, x, Grid::OPEN);
      } else if (h == 5) {
        g.marker_column = c.column;
      } else if (h >= 1 && h <= 4) {
        const int top = set.id == 1 ? 10 : 11;
        for (int x = col; x <= col + low; ++x)
          for (int r = top; r <= Grid::FLOOR_ROW; ++r) paint.set(r, x, Grid::HAZARD);
      }
      continue;
    }
    if (c.row > Grid::FLOOR_ROW) continue;  // a page-skip row is never a kept command
    if (c.object < 16) {
      if (set.id == 0 && (c.object == 5 || c.object == 6)) g.object_columns.push_back(c.column);
      if (set.id == 1 && c.object == 5) g.object_columns.push_back(c.column);
      if (set.id == 1 && c.object == 6)
        for (int r = 0; r < ROWS; ++r) paint.set(r, col, Grid::OPEN);
      continue;
    }
    const uint8_t code = set.code(h);
    const int size = low + 1;
    if (c.object >= set.vertical_from) {
      for (int r = c.row; r < c.row + size; ++r) paint.set(r, col, code);
    } else {
      const int rows = c.object >= set.two_row_from ? 2 : 1;
      for (int r = c.row; r < c.row + rows; ++r)
        for (int x = col; x < col + size; ++x) paint.set(r, x, code);
    }
  }
  return g;
}

std::vector<uint8_t> Grid::standable_rows(uint32_t column, uint32_t row_begin, uint32_t row_end) const {
  std::vector<uint8_t> rows;
  if (column >= width) return rows;
  auto free = [](uint8_t code) { return code == OPEN || code == PASSABLE || code > HAZARD; };
  auto carries = [](uint8_t code) { return code >= SOLID && code <= SOLID_ALT; };
  for (uint32_t r = row_begin; r < row_end && r <= FLOOR_ROW; ++r) {
    const int row = static_cast<int>(r), col = static_cast<int>(column);
    if (free(at(row, col)) && (row == FLOOR_ROW || carries(at(row + 1, col)))) rows.push_back(static_cast<uint8_t>(r));
  }
  return rows;
}

std::vector<uint8_t> Grid::open_bottom_columns(uint32_t begin, uint32_t end) const {
  std::vector<uint8_t> columns;
  for (uint32_t c = begin; c < end && c < width; ++c)
    if (at(FLOOR_ROW, static_cast<int>(c)) == OPEN) columns.push_back(static_cast<uint8_t>(c));
  return columns;
}

std::vector<uint8_t> Grid::drop_pages() const {
  std::vector<uint8_t> pages;
  for (uint8_t c : open_bottom_columns(0, width))
    if (pages.empty() || pages.back() != c / 16) pages.push_back(static_cast<uint8_t>(c / 16));
  return pages;
}

}  // namespace qn_rando::sideview
