/*
 * Decides whether every exit of a palace room can be reached from every other exit without any
 * item, by walking a side-view grid as the hero would. Cells are sorted by their code: low two
 * bits zero is open, other nonzero low bits are floor unless the code is the hazard. needs_nothing
 * gathers one list of standing cells per exit and runs a fresh Walk from each list. Each walk must
 * reach every other list, and must also reach a pit when the room has a drop exit. Walk is a
 * breadth-first search over standing cells, spreading each dequeued cell by stepping, jumping,
 * falling and riding the elevator.
 */
#include "qn_rando/palaces/reach.hpp"

#include <deque>

namespace qn_rando::palaces {

namespace {

using sideview::Grid;

constexpr int kTopStandRow = 1, kBottomStandRow = 11;

// Rows above the grid read as row 0, so a high jump apex tests the top row. Columns are not
// clamped, so every caller keeps them on the grid.
uint8_t code(const Grid& g, int column, int row) { return g.at(row < 0 ? 0 : row, column); }
bool passable(uint8_t c) { return (c & 3) == 0; }
bool floor(uint8_t c) { return (c & 3) != 0 && c != Grid::HAZARD; }
bool lava(uint8_t c) { return c == Grid::HAZARD; }

// One breadth-first search over standing positions, with the pit mark of the falls it made.
class Walk {
 public:
  Walk(const Grid& g, bool elevator, int elevator_column)
      : g_(g), width_(g.width), elevator_(elevator), e_(elevator_column), seen_(static_cast<size_t>(g.width) * Grid::ROWS) {}

  void run(const std::vector<Cell>& starts) {
    for (const Cell& s : starts)
      if (s.first < width_ && s.second < Grid::ROWS) visit(s.first, s.second);
    while (!queue_.empty()) {
      const auto [x, y] = queue_.front();
      queue_.pop_front();
      moves(x, y);
    }
  }

  bool visited(const Cell& c) const { return c.first < width_ && c.second < Grid::ROWS && seen_[index(c.first, c.second)]; }
  bool pit_reached() const { return pit_; }

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + static_cast<size_t>(x); }

  void visit(int x, int y) {
    if (seen_[index(x, y)]) return;
    seen_[index(x, y)] = true;
    queue_.emplace_back(x, y);
  }

  // Drops from row r0 until the cell below is floor, where the hero lands and is queued. A hazard
  // below ends the fall with no landing. Example: from row 5 with floor at row 9, rows 6 to 8
  // below are open and the hero lands at row 8. Falling past row 11 onto an open floor row counts
  // as leaving through the pit.
  void fall(int c, int r0) {
    for (int r = r0; r <= kBottomStandRow; ++r) {
      const uint8_t below = code(g_, c, r + 1);
      if (floor(below)) return visit(c, r);
      if (lava(below)) return;
    }
    if (code(g_, c, Grid::FLOOR_ROW) == Grid::OPEN) pit_ = true;
  }

  // The hero is two cells tall, so a position needs its own cell and the one above it open.
  bool open_pair(int x, int y) const { return passable(code(g_, x, y)) && passable(code(g_, x, y - 1)); }

  void moves(int x, int y) {
    // Step sideways, then fall as far as the floor lets the hero.
    for (const int nx : {x - 1, x + 1})
      if (nx >= 0 && nx < width_ && open_pair(nx, y)) fall(nx, y);

    // Jump: up to two rows above the standing row, drifting at most two columns either way.
    int apex = y;
    // Head room decides the apex. From row 8, an open row 6 lifts the apex to 7, and an open row 5
    // as well lifts it to 6. A blocked row 6 keeps the hero at row 8.
    if (y >= 2 && passable(code(g_, x, y - 2))) {
      apex = y - 1;
      if (y >= 3 && passable(code(g_, x, y - 3))) apex = y - 2;
    }
    if (open_pair(x, apex)) {
      fall(x, apex);
      // Drift goes outward one column at a time and stops at the first column without room at the
      // apex, so a wall beside the hero also blocks the column past it.
      for (const int step : {-1, +1})
        for (int k = 1; k <= 2; ++k) {
          const int nx = x + step * k;
          if (nx < 0 || nx >= width_ || !open_pair(nx, apex)) break;
          fall(nx, apex);
        }
    }

    // The elevator reaches every standing row of its own two columns.
    if (elevator_ && (x == e_ || x == e_ + 1) && x < width_)
      for (int i = kTopStandRow; i <= kBottomStandRow; ++i)
        if (open_pair(x, i) && floor(code(g_, x, i + 1))) visit(x, i);
  }

  const Grid& g_;
  int width_;
  bool elevator_;
  int e_;
  std::vector<bool> seen_;
  std::deque<std::pair<int, int>> queue_;
  bool pit_ = false;
};

}  // namespace

// A standing cell is two open cells with non-hazard floor right below. Row 0, rows at or below the
// floor row, and columns off the grid never count.
bool standable(const Grid& grid, int column, int row) {
  if (row <= 0 || row >= Grid::FLOOR_ROW || column < 0 || column >= grid.width) return false;
  return passable(grid.at(row, column)) && passable(grid.at(row - 1, column)) && floor(grid.at(row + 1, column));
}

std::vector<Cell> ends(const Grid& grid, int column) {
  std::vector<Cell> out;
  for (int r = kTopStandRow; r <= kBottomStandRow; ++r)
    if (standable(grid, column, r)) out.emplace_back(static_cast<uint8_t>(column), static_cast<uint8_t>(r));
  return out;
}

bool needs_nothing(const Grid& grid, const ExitData& exits, bool elevator, uint8_t elevator_page) {
  const auto has = [&](Dir d) { return exits.exits[index_of(d)]; };
  // The elevator column is the grid's marker column when it has one, otherwise column 7 of the
  // elevator page; for example, page 2 gives 39.
  const int e = grid.marker_column ? int{*grid.marker_column} : elevator_page * 16 + 7;

  std::vector<std::vector<Cell>> lists;
  if (has(Dir::Left)) lists.push_back(ends(grid, 0));
  if (has(Dir::Right)) lists.push_back(ends(grid, grid.width - 1));
  if (elevator && (has(Dir::Up) || has(Dir::Down))) lists.push_back(ends(grid, e));
  if (exits.landing) {
    // A drop lands mid-page, so page 1 gives column 24. The landing is the cell just above the
    // first floor found going down from row 2. Meeting a hazard first gives no landing list, and a
    // column past the grid is ignored.
    const int c = *exits.landing * 16 + 8;
    if (c < grid.width)
      for (int r = 2; r <= Grid::FLOOR_ROW; ++r) {
        const uint8_t k = grid.at(r, c);
        if (lava(k)) break;
        if (floor(k)) {
          lists.push_back({{static_cast<uint8_t>(c), static_cast<uint8_t>(r - 1)}});
          break;
        }
      }
  }
  // A room with no exits needs nothing. An exit with no standing cell can never be met, so the
  // room fails.
  if (lists.empty()) return true;
  for (const auto& l : lists)
    if (l.empty()) return false;

  // Reachability is one-way because falls only go down, so every list is tried as a start. Each
  // walk must touch at least one cell of every list, its own included.
  for (const auto& start : lists) {
    Walk walk(grid, elevator, e);
    walk.run(start);
    for (const auto& l : lists) {
      bool any = false;
      for (const Cell& c : l) any = any || walk.visited(c);
      if (!any) return false;
    }
    // A drop exit counts as met only if this walk fell off the bottom onto an open floor row.
    if (has(Dir::Drop) && !walk.pit_reached()) return false;
  }
  return true;
}

}  // namespace qn_rando::palaces
