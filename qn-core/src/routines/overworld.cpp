// The overworld routines, registered from the table of ROM labels, each known bank-7 label
// getting its handler.

#include "qn_core/routines/overworld.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "qn_core/routines/kit.hpp"
#include "qn_core/routines/mapper_writes.hpp"
#include "qn_core/routines/sideview.hpp"

namespace qn_core::routines::overworld {

using namespace kit;

namespace {

// The map: the address of row r at $6000 + 2r; a row is runs of (length - 1) << 4 | terrain.
constexpr uint16_t MAP_ROWS = 0x6000;
constexpr uint8_t MAP_COLUMNS = 0x40;
constexpr uint8_t MAP_FIRST_ROW = 0x1E;  // RAM $01 of map row 0
constexpr uint8_t MAP_ROWS_COUNT = 0x4B;
constexpr uint8_t OFF_MAP = 0x0C;        // the terrain outside the map

// Fixed-bank tables of the hammer, through the bus: the four tiles it knows, their
// replacements, and the area record byte the last two also change.
constexpr uint16_t HAMMER_TILES = 0xDF5E;
constexpr uint16_t HAMMER_REPLACEMENTS = 0xDF62;
constexpr uint16_t HAMMER_RECORDS = 0xDF66;
constexpr uint16_t HAMMER_RECORD_VALUES = 0xDF68;
constexpr uint16_t AREA_R0 = 0x6A00;
// Code bytes the hammer compares with and copies, from the PRG image under the mapping.
constexpr uint16_t HAMMER_ROW = 0xDF9C;
constexpr uint16_t HAMMER_COLUMN = 0xDFA2;
constexpr uint16_t HAMMER_CODE_1 = 0xDFA6;
constexpr uint16_t HAMMER_CODE_2 = 0xDFAB;
constexpr uint16_t HAMMER_CODE_3 = 0xDFB0;
constexpr uint16_t HAMMER_CODE_4 = 0xDFB5;
constexpr uint8_t HAMMER_REGION = 2;

constexpr uint16_t HAMMER_ENTRY = 0xDF79;
constexpr uint16_t SWAP_TO_PRG0 = 0xFFC5;
constexpr uint16_t SWAP_TO_SAVED_PRG = 0xFFC9;

uint16_t map_row(const Game& g) { return static_cast<uint16_t>(ram_at(g, MAP_ROW_LO) | (ram_at(g, MAP_ROW_HI) << 8)); }

// Outside the map: terrain $0C.
void off_map(Game& g, uint64_t cost) {
  Cpu& c = g.cpu;
  c.a = OFF_MAP;
  set_ram(g, MAP_TERRAIN, OFF_MAP);
  set_c(c, true);
  set_n(c, false);
  set_z(c, false);
  add_cycles(g, cost);
}

// The row-pointer step of the lookup ($83E2's JSR).
void row_pointer(Game& g) {
  Cpu& c = g.cpu;
  c.a = c.y = static_cast<uint8_t>(ram_at(g, MAP_ROW) << 1);
  set_ram(g, MAP_ROW_LO, read(g, abs_index(MAP_ROWS, c.y)));
  c.a = read(g, abs_index(MAP_ROWS + 1, c.y));
  set_ram(g, MAP_ROW_HI, c.a);
  c.y = 0;
  set_n(c, false);
  set_z(c, true);
  add_cycles(g, 26);
}

// One run of the row decoder at Y: its terrain into RAM $02 and its end column into A and
// RAM $03, with the V of that sum. Answers the run byte's page-cross cycles.
uint64_t decode_run(Game& g) {
  Cpu& c = g.cpu;
  const uint16_t row = map_row(g);
  const uint8_t u = read(g, abs_index(row, c.y));
  set_ram(g, MAP_TERRAIN, u & 0x0F);
  read(g, abs_index(row, c.y));
  set_c(c, true);
  c.a = adc(c, static_cast<uint8_t>(u >> 4), ram_at(g, MAP_RUN_END));
  set_ram(g, MAP_RUN_END, c.a);
  return 2 * page_cross(row, c.y);
}

// The return to bank 0 after a lookup under the saved bank.
void back_to_bank0(Game& g) {
  Cpu& c = g.cpu;
  c.a = 0;
  for (int i = 0; i < 5; ++i) write(g, 0xE000, 0);
  set_c(c, false);
  set_n(c, false);
  set_z(c, true);
}

// Under the saved bank, a second routine, and on at $FFC5 (the bank-0 switch): two JSRs and a
// JMP, 15 cycles, each JSR's counted before its call so that the bank switch and the second
// routine run at the cycles they do on the console.
void two_calls(Game& g, uint16_t ret1, uint16_t second, uint16_t ret2) {
  add_cycles(g, 6);
  if (!call(g, SWAP_TO_SAVED_PRG, ret1)) return;
  add_cycles(g, 6);
  if (!call(g, second, ret2)) return;
  add_cycles(g, 3);
  redirect(g, SWAP_TO_PRG0);
}

// The label table the family registers from: label, bank (none for bankless labels), address.
struct Label {
  std::string_view name;
  std::optional<uint8_t> bank;
  uint16_t addr;
};
constexpr std::array<Label, 29> LABELS = {{
    {"overworld1", 0, 0x8284},
    {"overworld2", 0, 0x84BF},
    {"overworld3", 0, 0x8558},
    {"overworld4", 0, 0x87F3},
    {"overworld6", 0, 0x8A1A},
    {"overworld7", 0, 0x8B2E},
    {"Check_if_Tovan_stepped_on_a_Key_Area", 0, 0x857D},
    {"L841B", 0, 0x841B},
    {"L86AF", 0, 0x86AF},
    {"L85D5", 0, 0x85D5},
    {"L8601", 0, 0x8601},
    {"Blocked_by_Tile_or_Not_Routine", 0, 0x870F},
    {"L8A07", 0, 0x8A07},
    {"L8C30", 0, 0x8C30},
    {"L8C48", 0, 0x8C48},
    {"bank1_overworld_limit_check_jmp_from_bank7", std::nullopt, 0x83CF},
    {"bank1_code8", std::nullopt, 0x93AC},
    {"bank7_code18", 7, 0xCD40},
    {"bank7_go_outside", 7, 0xCCB3},
    {"bank7_Overworld_Boundaries__Mountain_or_Water_Bank_1", 7, 0xDFEF},
    {"bank7_Check_for_Hidden_Palace_spot_Bank_1", 7, 0xDFF8},
    {"bank7_Turn_Palaces_into_Stone_Bank_1", 7, 0xE01B},
    {"bank7_forest_chop_with_hammer", 7, 0xDF79},
    {"LDF01", 7, 0xDF01},
    {"LDF3F", 7, 0xDF3F},
    {"LDFD2", 7, 0xDFD2},
    {"LE001", 7, 0xE001},
    {"LE024", 7, 0xE024},
    {"LE16F", 7, 0xE16F},
}};

struct Known {
  std::string_view name;
  traps::Handler handler;
};
constexpr std::array<Known, 11> HANDLERS = {{
    {"bank7_go_outside", ow_go_outside},
    {"bank7_Overworld_Boundaries__Mountain_or_Water_Bank_1", ow_boundaries},
    {"bank7_Check_for_Hidden_Palace_spot_Bank_1", ow_hidden},
    {"bank7_Turn_Palaces_into_Stone_Bank_1", ow_stone},
    {"bank7_forest_chop_with_hammer", ow_chop},
    {"LDF01", ow_cell_address},
    {"LDF3F", ow_divide_by_15},
    {"LDFD2", ow_chop_in_saved_bank},
    {"LE001", ow_decode_step},
    {"LE024", ow_saved_bank_call},
    {"LE16F", ow_scroll_gate},
}};

// The whole label compared: string_view equality checks the length, then every character.
traps::Handler handler_for(std::string_view label) {
  for (const Known& k : HANDLERS)
    if (k.name == label) return k.handler;
  return nullptr;
}

std::array<TrapInfo, 11> build_entries() {
  std::array<TrapInfo, 11> out{};
  size_t n = 0;
  for (const Label& l : LABELS) {
    if (l.bank != FIXED_BANK) continue;
    if (const traps::Handler h = handler_for(l.name)) out[n++] = TrapInfo{l.name, h, 0, l.addr, FIXED_BANK};
  }
  return out;
}

const std::array<TrapInfo, 11> ENTRIES = build_entries();

}  // namespace

std::span<const TrapInfo> entries() { return ENTRIES; }

void register_traps(Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

void ow_go_outside(Game& g) { sideview::sv_go_outside(g); }
void ow_scroll_gate(Game& g) { sideview::sv_scroll_gate(g); }

void ow_terrain_lookup(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t column = ram_at(g, MAP_COLUMN);
  if (column >= MAP_COLUMNS) return off_map(g, 19);
  set_c(c, true);
  const uint8_t r = sbc(c, ram_at(g, MAP_ROW_VALUE), MAP_FIRST_ROW);
  set_ram(g, MAP_ROW, r);
  if (r >= MAP_ROWS_COUNT) return off_map(g, 33);
  if (!inner(g, 0x83E2, row_pointer)) return;
  set_ram(g, MAP_COLUMN, static_cast<uint8_t>(column + 1));
  set_ram(g, MAP_RUN_END, 0);
  c.x = 3;
  add_cycles(g, 39);
  // The run end grows by at least one a pass and the column + 1 is at most $40: at most 64
  // passes.
  for (;;) {
    add_cycles(g, 34 + decode_run(g));
    compare(c, c.a, ram_at(g, MAP_COLUMN));
    if (c.a >= ram_at(g, MAP_COLUMN)) break;
    c.y = static_cast<uint8_t>(c.y + 1);
    add_cycles(g, 7);
  }
  add_cycles(g, 9);
}

void ow_boundaries(Game& g) {
  if (!inner(g, 0xDFF1, mapper_writes::swap_to_saved_prg)) return;
  if (!inner(g, 0xDFF4, ow_terrain_lookup)) return;
  back_to_bank0(g);
  add_cycles(g, 92);
}

void ow_divide_by_15(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t q = c.a / 15;
  c.y = q;
  c.a = nz(c, c.a % 15);
  set_c(c, true);
  set_v(c, false);
  add_cycles(g, 9 * (q + 1u) + 9);
}

void ow_cell_address(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, OW_CELL));
  if (!inner(g, 0xDF05, ow_divide_by_15)) return;
  const uint8_t m = c.a;
  const auto v = static_cast<uint8_t>((c.y << 4) + m);
  set_ram(g, OW_CELL_PACKED, v);
  set_ram(g, OW_CELL_KEPT, v);
  set_ram(g, OW_SCROLL_STEP, 0x10);
  set_ram(g, OW_SCROLL_START_CLEARED, 0);
  const auto hi = static_cast<uint8_t>(0x20 | ((m >> 2) & 3));
  const auto lo = static_cast<uint8_t>(m << 6);
  set_ram(g, MAP_COLUMN, hi);
  set_ram(g, MAP_ROW_VALUE, lo);
  set_ram(g, OW_CELL_PPU_LO, static_cast<uint8_t>(lo | ((ram_at(g, OW_CELL_INPUT) & 0x0F) << 1)));
  set_ram(g, OW_CELL_PPU_HI, static_cast<uint8_t>(hi | ((v >> 1) & 8)));
  c.a = 0;
  set_z(c, true);
  set_n(c, false);
  set_c(c, false);
  set_v(c, false);
  add_cycles(g, 106);
}

void ow_decode_step(Game& g) {
  Cpu& c = g.cpu;
  if (!inner(g, 0xE003, mapper_writes::swap_to_saved_prg)) return;
  const uint64_t cross = decode_run(g);
  // The sum is pushed around the return to bank 0, then pulled back into A.
  push(g, c.a);
  if (!inner(g, 0xE018, back_to_bank0)) return;
  c.a = nz(c, pull(g));
  add_cycles(g, cross ? 135 : 133);
}

void ow_chop(Game& g) {
  Cpu& c = g.cpu;
  if (!inner(g, 0xDF7B, ow_terrain_lookup)) return;
  const uint16_t row = map_row(g);
  const uint16_t cell = abs_index(row, c.y);
  const uint64_t cell_cross = page_cross(row, c.y);
  // The four tiles the hammer knows, from the last.
  uint64_t a = 6;
  uint64_t l = 0;
  for (;;) {
    const uint8_t x = c.x;
    c.a = read(g, cell);
    const uint8_t known = read(g, abs_index(HAMMER_TILES, x));
    compare(c, c.a, known);
    l = a + 11 + cell_cross + page_cross(HAMMER_TILES, x);
    if (c.a == known) break;
    c.x = static_cast<uint8_t>(x - 1);
    if (!(c.x & 0x80)) {
      nz(c, c.x);
      a = l + 5;
      continue;
    }
    c.x = nz(c, static_cast<uint8_t>(c.x + 1));
    set_ram(g, PPU_MACRO, c.x);
    return add_cycles(g, l + 16);
  }
  const uint8_t x = c.x;
  c.a = nz(c, x);
  uint64_t k = l + 6;
  if (x != 0) {
    const uint8_t t = c.a = ram_at(g, REGION);
    compare(c, t, HAMMER_REGION);
    if (t != HAMMER_REGION) return add_cycles(g, l + 20);
    k = l + 18;
    if (x == 3) {
      // One place of one region also gets four bytes of code copied.
      c.a = ram_at(g, MAP_ROW);
      const uint8_t row_code = prg_byte(g, HAMMER_ROW);
      compare(c, c.a, row_code);
      if (c.a != row_code) return add_cycles(g, l + 31);
      c.a = ram_at(g, MAP_COLUMN);
      const uint8_t column_code = prg_byte(g, HAMMER_COLUMN);
      compare(c, c.a, column_code);
      if (c.a != column_code) return add_cycles(g, l + 38);
      // Into the PPU buffer's first entry.
      using Copy = std::pair<uint16_t, uint16_t>;
      for (const auto& [to, from] : {Copy{PPU_BUFFER + 3, HAMMER_CODE_1}, Copy{PPU_BUFFER + 4, HAMMER_CODE_2},
                                     Copy{PPU_BUFFER + 8, HAMMER_CODE_3}, Copy{PPU_BUFFER + 9, HAMMER_CODE_4}}) {
        c.a = nz(c, prg_byte(g, from));
        set_ram(g, to, c.a);
      }
      k = l + 55;
    }
    c.a = nz(c, 0x10);
    set_ram(g, MUSIC, 0x10);
    k += 5;
  }
  c.a = nz(c, read(g, abs_index(HAMMER_REPLACEMENTS, x)));
  write(g, cell, c.a);
  const uint64_t replacement_cross = page_cross(HAMMER_REPLACEMENTS, x);
  compare(c, x, 2);
  if (x <= 1) return add_cycles(g, k + 21 + replacement_cross);
  const auto u = static_cast<uint8_t>(x - 2);
  c.x = u;
  const uint8_t w = c.y = read(g, abs_index(HAMMER_RECORDS, u));
  const uint8_t v = c.a = nz(c, read(g, abs_index(HAMMER_RECORD_VALUES, u)));
  write(g, abs_index(AREA_R0, w), v);
  add_cycles(g, k + 37 + replacement_cross + page_cross(HAMMER_RECORDS, u) + page_cross(HAMMER_RECORD_VALUES, u));
}

void ow_chop_in_saved_bank(Game& g) { two_calls(g, 0xDFD4, HAMMER_ENTRY, 0xDFD7); }
void ow_hidden(Game& g) { two_calls(g, 0xDFFA, 0x8368, 0xDFFD); }
void ow_stone(Game& g) { two_calls(g, 0xE01D, 0x879B, 0xE020); }
void ow_saved_bank_call(Game& g) { two_calls(g, 0xE026, 0x83A1, 0xE029); }

}  // namespace qn_core::routines::overworld
