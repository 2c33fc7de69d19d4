// The shape of a generated land continent before anything is placed: its frame, the lines
// that divide it, the canyon, ridges and river, or the volcano's mountain mass, and the
// ocean strips the raft and the bridge need.

#include <algorithm>

#include "qn_rando/overworld/gen/land.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen::land {

using core::thick_line;

namespace {
// Style codes as stored in the builder's style. Mountainous is handled before the switch; any
// value not listed, such as 0 or 1, gets only the water border.
enum Style : uint8_t { VanillaLike = 2, Islands = 3, Canyon = 4, DryCanyon = 5, Mountainous = 6, Volcano = 7, Caldera = 8 };
}

// Paints the outermost row and column on every side with t. The corners are painted twice with the
// same terrain.
void Builder::border(Terrain t) {
  for (int32_t c = 0; c < cols(); ++c) {
    paint(0, c, t);
    paint(rows() - 1, c, t);
  }
  for (int32_t r = 0; r < rows(); ++r) {
    paint(r, 0, t);
    paint(r, cols() - 1, t);
  }
}

// Paints a strip three cells thick: side -1 gives the three leftmost columns, side 1 the three
// rightmost, and any other value the three top rows. For 64 columns, side 1 fills columns 61 to
// 63.
void Builder::ocean(int32_t side) {
  if (side == -1 || side == 1) {
    const int32_t first = side == -1 ? 0 : cols() - 3;
    for (int32_t r = 0; r < rows(); ++r)
      for (int32_t c = first; c < first + 3; ++c) paint(r, c, water);
    return;
  }
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < cols(); ++c) paint(r, c, water);
}

// With any width other than 1, each path cell also paints the cell below it and the cell to its
// right, giving a stroke two cells thick. Those neighbours can lie one past the last row or
// column.
void Builder::paint_path(const std::vector<Cell>& path, Terrain t, int32_t width) {
  for (const auto& [r, c] : path) {
    paint(r, c, t);
    if (width != 1) {
      paint(r + 1, c, t);
      paint(r, c + 1, t);
    }
  }
}

// Builds a path that crosses the whole map. Direction 1 runs along every column with w as the row;
// any other direction runs along every row with w as the column. Consecutive points are joined by
// thick_line, so the path is continuous rather than one cell per step.
std::vector<Cell> Builder::wander(int32_t direction, int32_t start) {
  const int32_t length = direction == 1 ? cols() : rows();
  // w is clamped to [3, m], where m is the cross dimension minus 4. This leaves three cells clear
  // at both edges, the width of the ocean strips. For example, 40 rows keep w in 3..36.
  const int32_t m = (direction == 1 ? rows() : cols()) - 4;
  const auto cell = [&](int32_t w, int32_t i) { return direction == 1 ? Cell{w, i} : Cell{i, w}; };
  const auto step = [&](int32_t& w) {
    // With a one-in-three chance, w moves by -1, 0 or +1. Clamping also pulls a start below 3 back
    // into range, so callers may pass jittered starts that go negative.
    if (rng.chance(1, 3)) w += static_cast<int32_t>(rng.range(-1, 1));
    w = std::clamp(w, 3, m);
  };
  int32_t w = start;
  // The start is stepped once before the first cell is taken, so the path may not begin exactly at
  // start.
  step(w);
  std::vector<Cell> path = {cell(w, 0)};
  Cell previous = path[0];
  for (int32_t i = 1; i < length; ++i) {
    step(w);
    const Cell next = cell(w, i);
    const std::vector<Cell> piece = thick_line(previous.first, previous.second, next.first, next.second);
    path.insert(path.end(), piece.begin(), piece.end());
    previous = next;
  }
  return path;
}

void Builder::skeleton() {
  // Draws across-1 horizontal and down-1 vertical wandering lines, where across and down are each
  // 3 or 4. Line i starts near the i/across fraction of the map, jittered by -3..+3. For example,
  // 60 rows with across 3 start near rows 20 and 40, each shifted by d-3 for a d in 0..6.
  const auto crossing_lines = [&](Terrain t) {
    const int32_t across = 3 + static_cast<int32_t>(rng.index(2));
    const int32_t down = 3 + static_cast<int32_t>(rng.index(2));
    for (int32_t i = 1; i < across; ++i) {
      const int32_t d = static_cast<int32_t>(rng.index(7));
      paint_path(wander(1, d + i * rows() / across - 3), t, 1);
    }
    for (int32_t i = 1; i < down; ++i) {
      const int32_t d = static_cast<int32_t>(rng.index(7));
      paint_path(wander(0, d + i * cols() / down - 3), t, 1);
    }
  };
  // Mountainous uses a mountain border instead of water and returns before the water border is
  // painted.
  if (style == Mountainous) {
    border(Terrain::Mountain);
    crossing_lines(Terrain::Mountain);
    return;
  }
  border(water);
  switch (style) {
    case Islands:
      crossing_lines(water);
      break;
    case Canyon:
    case DryCanyon: {
      const int32_t d = static_cast<int32_t>(rng.index(7));
      const Terrain floor = style == DryCanyon ? Terrain::Desert : water;
      // wide picks the canyon's axis: it runs along columns when wide. lateral is the dimension
      // across the canyon.
      const int32_t lateral = wide ? rows() : cols(), length = wide ? cols() : rows();
      const std::vector<Cell> path = wander(wide ? 1 : 0, lateral / 2 + d - 3);
      // Half-width of the canyon: 8 when lateral is below 24, otherwise lateral/2-4 capped at 15.
      // Lateral 30 gives 11; lateral 40 gives 15.
      const int32_t half = lateral < 24 ? 8 : std::min(lateral / 2 - 4, 15);
      // A slice can hold several path cells, so their cross positions are averaged into one centre
      // per slice.
      std::vector<int64_t> sum(static_cast<size_t>(length), 0), count(static_cast<size_t>(length), 0);
      for (const auto& [r, c] : path) {
        const int32_t along = wide ? c : r, across = wide ? r : c;
        if (along < 0 || along >= length) continue;
        sum[static_cast<size_t>(along)] += across;
        ++count[static_cast<size_t>(along)];
      }
      for (int32_t k = 0; k < length; ++k) {
        // A slice with no path cell divides by 1 and gets centre 0.
        const int64_t centre = sum[static_cast<size_t>(k)] / std::max<int64_t>(count[static_cast<size_t>(k)], 1);
        // Every cell farther than half from the centre becomes mountain, leaving an open band
        // 2*half+1 cells wide.
        for (int32_t j = 0; j < lateral; ++j)
          if (std::abs(j - centre) > half) wide ? paint(j, k, Terrain::Mountain) : paint(k, j, Terrain::Mountain);
      }
      // The floor is painted after the walls, two cells thick, so it wins wherever the two
      // overlap.
      paint_path(path, floor, 2);
      break;
    }
    case VanillaLike: {
      // The east continent gets two vertical ridges that start near one third and two thirds of
      // the width, each jittered by -3..+3.
      if (east()) {
        for (int32_t i = 1; i <= 2; ++i) {
          const int32_t d = static_cast<int32_t>(rng.index(7));
          paint_path(wander(0, i * cols() / 3 + d - 3), Terrain::Mountain, 2);
        }
      } else {
        // Without this guard, rows below 8 would pass a bound under 2 to rng.index; in that case
        // the offset is 0.
        const auto offset = [&] { return rows() / 4 < 2 ? 0 : static_cast<int32_t>(rng.index(static_cast<uint64_t>(rows() / 4))); };
        const int32_t r0 = rows() * 3 / 10 + offset();
        const int32_t r1 = rows() * 3 / 10 + offset();
        // The ridge runs from the left edge to a column 4 to 9 cells short of the right edge.
        const int32_t c1 = cols() - 4 - static_cast<int32_t>(rng.index(6));
        paint_path(thick_line(r0, 0, r1, c1), Terrain::Mountain, 2);
      }
      const auto below = [&](int32_t n) { return static_cast<int32_t>(rng.index(static_cast<uint64_t>(n))); };
      Cell start;
      // The river starts in the middle third of a random edge, bends somewhere in the central
      // half, and ends anywhere on a random edge, which may be the same one. It is painted last,
      // one cell wide, so it cuts through any ridge.
      switch (rng.index(4)) {
        case 0: start = {0, cols() / 3 + below(cols() / 3)}; break;
        case 1: start = {rows() - 1, cols() / 3 + below(cols() / 3)}; break;
        case 2: start = {rows() / 3 + below(rows() / 3), 0}; break;
        default: start = {rows() / 3 + below(rows() / 3), cols() - 1}; break;
      }
      Cell bend;
      bend.first = rows() / 4 + below(rows() / 2);
      bend.second = cols() / 4 + below(cols() / 2);
      Cell end;
      switch (rng.index(4)) {
        case 0: end = {0, below(cols())}; break;
        case 1: end = {rows() - 1, below(cols())}; break;
        case 2: end = {below(rows()), 0}; break;
        default: end = {below(rows()), cols() - 1}; break;
      }
      std::vector<Cell> river = thick_line(start.first, start.second, bend.first, bend.second);
      const std::vector<Cell> leg = thick_line(bend.first, bend.second, end.first, end.second);
      river.insert(river.end(), leg.begin(), leg.end());
      paint_path(river, water, 1);
      break;
    }
    case Volcano:
    case Caldera: {
      // Fills an ellipse centred on the map, with a rows and b columns as its semi-axes. With a =
      // 10, the cell ten rows below the centre, in the centre column, is inside; the cell eleven
      // rows below is not.
      const auto [a, b] = radii();
      for (int32_t r = 0; r < rows(); ++r)
        for (int32_t c = 0; c < cols(); ++c) {
          const double x = static_cast<double>(r - rows() / 2) / static_cast<double>(a);
          const double y = static_cast<double>(c - cols() / 2) / static_cast<double>(b);
          if (x * x + y * y <= 1.0) paint(r, c, Terrain::Mountain);
        }
      break;
    }
    default:
      break;
  }
}

}  // namespace qn_rando::overworld::gen::land
