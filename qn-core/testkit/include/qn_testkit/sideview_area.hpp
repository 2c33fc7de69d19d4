#pragma once
// A side-view area for the side-view family's tests: the fixed-bank probe tables, the area's
// four pages of tiles in cartridge RAM, an enemy table, the type tables the spawn reads, and
// the fixed-bank spawn tables. Values are chosen so that a wrong index or a missed page shows.

#include <cstdint>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::sideview_area {

// Page p of tiles starts at TILE_PAGE_BASE[p]: 16 columns, rows 16 bytes apart. Page 3 starts
// low in its page so that its later columns and rows cross into the next one.
inline constexpr uint16_t TILE_PAGE_BASE[4] = {0x6000, 0x6100, 0x6200, 0x62F8};

// The probe tables $EAA0 (X offsets), $EAC0 (Y offsets), $EAE0/$EAE4 (page bases) and $E04E
// (contact bits by probe index), and the spawn tables $D5F9 (start speed by facing) and $D5FB
// (start Y by row index).
void add_tables(SyntheticCart& cart);

// Fills the four tile pages with distinct tiles (page, column and row mixed), from `seed`.
void fill_tiles(qn_core::game::Game& g, uint32_t seed);
// The tile cell of a page, column (0-15) and row offset (tile row x 16).
uint16_t tile_addr(uint8_t page, uint8_t column, uint8_t row);

// One enemy table entry: spawned bit, row index (0-7), column (0-15), page (0-3), type (0-$3F).
struct Entry {
  bool spawned = false;
  uint8_t row = 0;
  uint8_t column = 0;
  uint8_t page = 0;
  uint8_t type = 0;
};
// Writes the enemy table at `at` (end index, then the pairs) and points RAM $D6/$D7 at it.
void put_enemy_table(qn_core::game::Game& g, uint16_t at, const std::vector<Entry>& entries);
// The type tables in cartridge RAM hold TYPE_COUNT types each, back to back: hit points from
// $6D21, start routines from $6D45 (two bytes a type), then the behaviours from $6D8D and the
// attribute tables $6DD5, $6DF9, $6E1D and $6E41. A type of $24 or more reads into the next
// table, as in the game. put_type_tables writes hit points $6D21 + t = t + $10 and start routine
// $6D45 + 2t = START_ROUTINE for every type, and nothing else.
inline constexpr uint8_t TYPE_COUNT = 0x24;
inline constexpr uint16_t START_ROUTINE = 0xC480;
void put_type_tables(qn_core::game::Game& g);

}  // namespace qn_testkit::sideview_area
