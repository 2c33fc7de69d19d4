#include "qn_core/sideview_traps.hpp"

#include "qn_core/bank7_common.hpp"

namespace qn_core::sideview_traps {

using namespace bank7_common;
using cpu::FLAG_C;
using cpu::FLAG_N;
using cpu::FLAG_V;
using cpu::FLAG_Z;

namespace {

// Fixed-bank probe tables, read through the bus at every call.
constexpr uint16_t PROBE_X_OFFSETS = 0xEAA0;  // by probe index
constexpr uint16_t PROBE_Y_OFFSETS = 0xEAC0;  // by probe index
constexpr uint16_t AREA_PAGE_LO = 0xEAE0;     // by page 0-3
constexpr uint16_t AREA_PAGE_HI = 0xEAE4;

constexpr uint8_t OUTSIDE_TILE = 0x40;
constexpr uint8_t LAST_PAGE = 3;
constexpr uint8_t FIRST_ROW_OUTSIDE = 0xD0;

void set_c(Cpu& c, bool on) { set_flag(c, FLAG_C, on); }

// A table entry through the bus, with the page-cross cycle of the indexed read.
uint8_t table(Game& g, uint16_t base, uint8_t index) {
  add_cycles(g, page_cross(base, index));
  return read(g, abs_index(base, index));
}

// The probe point lies outside the area: the tile is $40, the flags come from RAM $06B1 as a BIT
// with $40 gives them, and C is set.
void outside_area(Game& g) {
  Cpu& c = g.cpu;
  c.a = OUTSIDE_TILE;
  set_ram(g, TERRAIN_TILE, OUTSIDE_TILE);
  bit(c, c.a, ram_at(g, OUTSIDE_FLAGS));
  set_c(c, true);
}

}  // namespace

void sv_collision_test(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t n = c.y;
  set_ram(g, TERRAIN_PROBE, n);
  const unsigned s = ram_at(g, zp_index(OBJ_X, c.x)) + table(g, PROBE_X_OFFSETS, n);
  set_ram(g, TERRAIN_COLUMN_LO, static_cast<uint8_t>(s));
  const auto page = static_cast<uint8_t>(ram_at(g, zp_index(OBJ_X_PAGE, c.x)) + (s > 0xFF ? 1 : 0));
  if (page > LAST_PAGE) {
    outside_area(g);
    return add_cycles(g, 43);
  }
  // The column: 16 pixels a column, from the page's base address.
  const auto column_lo = static_cast<uint8_t>(((s & 0xFF) >> 4) + read(g, abs_index(AREA_PAGE_LO, page)));
  set_ram(g, TERRAIN_COLUMN_LO, column_lo);
  const uint8_t column_hi = read(g, abs_index(AREA_PAGE_HI, page));
  set_ram(g, TERRAIN_COLUMN_HI, column_hi);
  c.a = column_hi;
  // The row: V is this addition's overflow on every path that gets here.
  set_c(c, false);
  const uint8_t m = adc(c, ram_at(g, zp_index(OBJ_Y, c.x)), table(g, PROBE_Y_OFFSETS, n));
  const auto row = static_cast<uint8_t>(m & 0xF0);
  set_ram(g, TERRAIN_ROW, row);
  c.y = row;
  if (row >= FIRST_ROW_OUTSIDE) {
    outside_area(g);
    return add_cycles(g, 94);
  }
  const auto column = static_cast<uint16_t>(column_lo | (column_hi << 8));
  c.a = nz(c, read(g, static_cast<uint16_t>(column + row)));
  set_ram(g, TERRAIN_TILE, c.a);
  set_c(c, false);
  add_cycles(g, 94 + page_cross(column, row));
}

}  // namespace qn_core::sideview_traps
