// Crossing a room with nothing, on hand-made solidity grids: one flat room per case with the
// feature under test cut into it.

#include <gtest/gtest.h>

#include "qn_rando/palaces/reach.hpp"

namespace qn_rando::palaces {
namespace {

using sideview::Grid;

// One page (16 columns) with a solid floor row and nothing else.
Grid flat(uint8_t pages = 1) {
  Grid g;
  g.width = static_cast<uint8_t>(pages * 16);
  for (int c = 0; c < Grid::COLUMNS; ++c) g.cells[Grid::FLOOR_ROW * Grid::COLUMNS + c] = Grid::SOLID;
  return g;
}
void put(Grid& g, int column, int row, uint8_t code = Grid::SOLID) {
  g.cells[static_cast<size_t>(row * Grid::COLUMNS + column)] = code;
}
void column_block(Grid& g, int column, int top, int bottom, uint8_t code = Grid::SOLID) {
  for (int r = top; r <= bottom; ++r) put(g, column, r, code);
}

ExitData exits(std::initializer_list<Dir> dirs, std::optional<uint8_t> landing = std::nullopt) {
  ExitData e;
  for (const Dir d : dirs) e.exits[index_of(d)] = true;
  e.landing = landing;
  return e;
}

const ExitData kLeftRight = exits({Dir::Left, Dir::Right});

TEST(PalaceReach, StandingCellsAndEnds) {
  Grid g = flat();
  put(g, 3, 7);
  EXPECT_TRUE(standable(g, 3, 6));
  EXPECT_FALSE(standable(g, 3, 7));                       // inside the block
  EXPECT_FALSE(standable(g, 3, 12));                      // the floor row itself
  EXPECT_FALSE(standable(g, 16, 11));                     // past the width
  EXPECT_EQ(ends(g, 3), (std::vector<Cell>{{3, 6}, {3, 11}}));
  put(g, 5, 0);
  put(g, 5, 2);
  EXPECT_FALSE(standable(g, 5, 1));  // no headroom for the head at row 0
  put(g, 4, 12, Grid::HAZARD);
  EXPECT_FALSE(standable(g, 4, 11));  // lava is nothing to stand on
}

TEST(PalaceReach, RoomsWithoutEndsAndWalls) {
  EXPECT_TRUE(needs_nothing(flat(), exits({}), false, 0));  // no exits, no landing
  EXPECT_TRUE(needs_nothing(flat(2), kLeftRight, false, 0));

  Grid walled = flat();
  column_block(walled, 15, 0, 11);  // the right column has no standing cell
  EXPECT_FALSE(needs_nothing(walled, kLeftRight, false, 0));
  EXPECT_FALSE(needs_nothing(walled, exits({Dir::Right}), false, 0));

  Grid middle = flat();
  column_block(middle, 8, 0, 11);  // a wall to the ceiling between the two ends
  EXPECT_FALSE(needs_nothing(middle, kLeftRight, false, 0));
  EXPECT_TRUE(needs_nothing(middle, exits({Dir::Left}), false, 0));
}

TEST(PalaceReach, LedgesJumpsAndPits) {
  struct Case {
    const char* what;
    int ledge_rows;  // rows of a step from column 8 to the right edge
    bool low_ceiling;  // a block two rows above the take-off cell
    int pit_columns;  // a hole in the floor from column 8
    bool want;
  };
  const Case cases[] = {
      {"a ledge two rows up", 2, false, 0, true},
      {"a ledge three rows up", 3, false, 0, false},
      {"a ledge two rows up without headroom", 2, true, 0, false},
      {"a pit one column wide", 0, false, 1, true},
      {"a pit two columns wide", 0, false, 2, false},
  };
  for (const Case& c : cases) {
    Grid g = flat();
    for (int col = 8; col < 16; ++col) column_block(g, col, 12 - c.ledge_rows, 11);
    if (c.low_ceiling) put(g, 7, 8);
    for (int col = 8; col < 8 + c.pit_columns; ++col) put(g, col, 12, Grid::OPEN);
    EXPECT_EQ(needs_nothing(g, kLeftRight, false, 0), c.want) << c.what;
  }
}

TEST(PalaceReach, DropNeedsAFallThroughTheFloor) {
  Grid pit = flat();
  put(pit, 8, 12, Grid::OPEN);
  Grid lava = flat();
  put(lava, 8, 12, Grid::HAZARD);
  const ExitData left_drop = exits({Dir::Left, Dir::Drop});
  EXPECT_TRUE(needs_nothing(pit, left_drop, false, 0));
  EXPECT_FALSE(needs_nothing(lava, left_drop, false, 0));
  EXPECT_FALSE(needs_nothing(flat(), left_drop, false, 0));
  // A pit of passable code 4 is no way out either: only an open floor cell is.
  Grid passable = flat();
  put(passable, 8, 12, Grid::PASSABLE);
  EXPECT_FALSE(needs_nothing(passable, left_drop, false, 0));
}

TEST(PalaceReach, LandingGivesOneStartCell) {
  // Landing page 0: the fall lands in column 8 on the first floor from row 2 down.
  Grid g = flat();
  column_block(g, 8, 6, 11);
  column_block(g, 7, 0, 11);  // the landing pillar is cut off from the left end
  EXPECT_FALSE(needs_nothing(g, exits({Dir::Left}, 0), false, 0));
  EXPECT_TRUE(needs_nothing(g, exits({}, 0), false, 0));
  // Lava under the landing column, or a landing page past the width: no list at all.
  Grid lava = flat();
  column_block(lava, 7, 0, 11);
  put(lava, 8, 12, Grid::HAZARD);
  EXPECT_TRUE(needs_nothing(lava, exits({Dir::Left}, 0), false, 0));
  EXPECT_TRUE(needs_nothing(g, exits({Dir::Left}, 1), false, 0));
}

TEST(PalaceReach, ElevatorReachesTheStandingRowsOfItsTwoColumns) {
  // A high platform (row 5) from the left edge to column 6, the only way to the left end;
  // the elevator at column 7; one more platform cell at `extra`.
  struct Case {
    std::optional<int> extra;
    bool elevator;
    bool want;
  };
  const Case cases[] = {
      {7, true, true},          // column E
      {8, true, true},          // column E + 1
      {9, true, false},         // column E + 2 is not the elevator's
      {std::nullopt, true, false},
      {7, false, false},        // no elevator
  };
  for (const Case& c : cases) {
    Grid g = flat();
    for (int col = 0; col <= 6; ++col) put(g, col, 5);
    column_block(g, 0, 6, 11);
    if (c.extra) put(g, *c.extra, 5);
    g.marker_column = 7;
    const ExitData e = exits({Dir::Left, Dir::Right, Dir::Up});
    EXPECT_EQ(needs_nothing(g, e, c.elevator, 0), c.want) << (c.extra ? *c.extra : -1) << " " << c.elevator;
  }
  // Without the grid's elevator column the elevator stands in column page * 16 + 7.
  Grid g = flat(2);
  for (int col = 0; col <= 7; ++col) put(g, col, 5);
  column_block(g, 0, 6, 11);
  EXPECT_TRUE(needs_nothing(g, exits({Dir::Left, Dir::Right}), true, 0));
  EXPECT_FALSE(needs_nothing(g, exits({Dir::Left, Dir::Right}), true, 1));
}

}  // namespace
}  // namespace qn_rando::palaces
