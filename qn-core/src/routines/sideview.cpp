#include "qn_core/routines/sideview.hpp"

#include <algorithm>
#include <array>

#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::sideview {

using namespace kit;

namespace {

// Where the routines call or go on.
constexpr uint16_t PROBE_LOOP = 0xE1BE;
constexpr uint16_t TILE_CLASS = 0x850C;        // in the switchable bank
constexpr uint16_t ITEM_LOOKUP = 0xC2A6;       // answers the item code in A, 0 for none
constexpr uint16_t BEHAVIOURS_GO_ON = 0xDE40;  // the common end of the enemy behaviours
constexpr uint16_t HERO_SHIELD = 0xE371;
constexpr uint16_t DOOR_OPENS = 0xC295;
constexpr uint16_t REMOVE_ENEMY = 0xDD47;
constexpr uint16_t VERTICAL_MOVE = 0xDEC8;
// The one caller whose spawns are never widened: it returns here.
constexpr uint16_t UNWIDENED_CALLER = 0xD134;

// The tile class routine's compare in the switchable bank, read through the current mapping at
// every call: the routine is done natively only while it is the one it is known by (CMP abs,Y).
constexpr uint16_t TILE_CLASS_OPCODE = 0x8516;
constexpr uint8_t CMP_ABS_Y = 0xD9;
constexpr uint16_t TILE_CLASS_TABLE = 0x8517;  // low, high

// Fixed-bank tables.
constexpr uint16_t PROBE_CONTACT = 0xE04E;     // contact bits by probe index
constexpr uint16_t START_SPEED = 0xD5F9;       // by facing - 1
constexpr uint16_t START_HEIGHT = 0xD5FB;      // by row index
// Cartridge-RAM tables by enemy type.
constexpr uint16_t TYPE_HP = 0x6D21;
constexpr uint16_t TYPE_START = 0x6D45;        // start routine, low and high, 2 bytes a type

constexpr uint8_t BLOCK_STARTED = 0x81;
constexpr uint8_t BLOCK_SLOTS = 5;
constexpr uint8_t ENEMY_SLOTS = 6;
constexpr uint16_t MAX_PROBE_ROUNDS = 256;
constexpr uint8_t MODE_SCROLL_EXIT = 0x10;
constexpr uint8_t MODE_ELEVATOR_EXIT = 0x13;
constexpr uint8_t MODE_HAZARD_EXIT = 0x16;
constexpr uint8_t TYPE_KEPT = 0x13;  // never removed for distance, with types 0-2

// Fixed-bank probe tables, read through the bus at every call.
constexpr uint16_t PROBE_X_OFFSETS = 0xEAA0;  // by probe index
constexpr uint16_t PROBE_Y_OFFSETS = 0xEAC0;  // by probe index
constexpr uint16_t AREA_PAGE_LO = 0xEAE0;     // by page 0-3
constexpr uint16_t AREA_PAGE_HI = 0xEAE4;

// Entering and leaving areas. Area records: four tables of 63 bytes in cartridge RAM, by record.
constexpr uint16_t AREA_R0 = 0x6A00;  // bit 7: a return entry; the outside row
constexpr uint16_t AREA_R1 = 0x6A3F;  // bits 7-6: offset to the record number; 5-0: outside column
constexpr uint16_t AREA_R2 = 0x6A7E;  // entry code: area, entry page, entry flag
constexpr uint16_t AREA_R3 = 0x6ABD;  // region and world of a return; placement and mode bits
constexpr uint8_t KEY_RECORD = 0x3E;
constexpr uint8_t KEY_AREA_ENTRY = 0xFF;  // RAM $0748 when the hero stepped on a key area
// By area x 4 + page: d >= $FC leaves for the overworld, else area d >> 2 at page d & 3.
constexpr uint16_t EXIT_TABLE = 0x6AFC;
constexpr uint8_t EXIT_TO_OVERWORLD = 0xFC;
constexpr uint8_t AREAS_SHARING_0 = 0x1D;  // outside the worlds, these areas use area 0's exits
constexpr uint8_t ELEVATOR_FURTHER = 8;    // RAM $0743: the elevator exit reads one entry on
// Cartridge-RAM tables by exit record (0-6) that the exit bookkeeping fills with where the
// camera was when the area was left, beside the hero's in EXIT_HERO_PAGE and EXIT_HERO_X.
// Columns are 16 pixels wide; the left edge lies $60 pixels left of the camera and the right
// one $160 right of it, as the placement's spawn column pair has them.
constexpr uint16_t EXIT_LEFT_PAGE = 0x697B;           // the left edge's page
constexpr uint16_t EXIT_LEFT_COLUMN = 0x6982;         // the left edge's column, rounded down to even
constexpr uint16_t EXIT_SPAWN_PAGE = 0x6989;          // the spawn column pair: the left edge's page,
constexpr uint16_t EXIT_SPAWN_PAGE_LIMIT = 0x6990;    // the right edge's,
constexpr uint16_t EXIT_SPAWN_COLUMN = 0x6997;        // the left edge's column, made odd,
constexpr uint16_t EXIT_SPAWN_COLUMN_RIGHT = 0x699E;  // the right edge's, rounded down to even
constexpr uint16_t EXIT_CAMERA_PAGE = 0x69A5;
constexpr uint16_t EXIT_CAMERA_X = 0x69AC;            // to its column
constexpr uint16_t EXIT_SCROLL_X = 0x69B3;            // SCROLL_X_SHADOW to its column
constexpr uint16_t EXIT_SPAWN_EDGE_BITS = 0x69BA;     // SPAWN_EDGE_BITS as it was
// Bank tables read under the mapping $FFC9 selected, and code bytes of the fixed bank.
constexpr uint16_t KEY_ENTRY_CODES = 0x8409;
constexpr uint16_t DOOR_EXITS = 0x8817;
constexpr uint16_t KEY_ROW_LIMITS = 0xCB32;       // by region
constexpr uint16_t GO_OUTSIDE_ROW = 0xCCB0;
constexpr uint16_t GO_OUTSIDE_COLUMN = 0xCCC4;
constexpr uint16_t GO_OUTSIDE_ROW_MATCH = 0xCCCB;
// Fixed-bank routines of the first family the entries and exits call.
constexpr uint16_t SWAP_TO_PRG0 = 0xFFC5;
constexpr uint16_t SWAP_TO_SAVED_PRG = 0xFFC9;
constexpr uint16_t HIDE_SPRITES = 0xD24C;
constexpr uint8_t MODE_EXIT_7 = 0x07;
constexpr uint8_t MODE_ENTRY_0C = 0x0C;
constexpr uint8_t MODE_ENTRY_11 = 0x11;
constexpr uint8_t MODE_ENTRY_12 = 0x12;

constexpr uint8_t OUTSIDE_TILE = 0x40;
constexpr uint8_t LAST_PAGE = 3;
constexpr uint8_t FIRST_ROW_OUTSIDE = 0xD0;

uint16_t word_at(const Game& g, uint16_t zp_addr) {
  return static_cast<uint16_t>(ram_at(g, zp_addr) | (ram_at(g, static_cast<uint16_t>((zp_addr + 1) & 0xFF)) << 8));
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

const std::array<TrapInfo, 16> ENTRIES = {{
    {"LC9A5", sv_item_spawn, 0, 0xC9A5, FIXED_BANK},
    {"bank7_code17", sv_key_entry, 0, 0xCB35, FIXED_BANK},
    {"bank7_Get_Area_Code__Enter_Code_and_Direction", sv_get_entry, 0, 0xCC97, FIXED_BANK},
    {"bank7_go_outside", sv_go_outside, 0, 0xCCB3, FIXED_BANK},
    {"bank7_take_elevator_exit", sv_elev_exit, 0, 0xC644, FIXED_BANK},
    {"bank7_take_side_exit", sv_side_exit, 0, 0xCF4C, FIXED_BANK},
    {"bank7_take_door_exit", sv_door_exit, 0, 0xCFFC, FIXED_BANK},
    {"bank7_code22", sv_spawn_gate, 0, 0xD603, FIXED_BANK},
    {"LD625", sv_enemy_spawn, 0, 0xD625, FIXED_BANK},
    {"bank7_Tovan_Collision_Detection", sv_tovan_collision, 0, 0xD6C1, FIXED_BANK},
    {"bank7_Enemy_Routines1_Elevator", sv_elevator, 0, 0xD8C2, FIXED_BANK},
    {"bank7_Enemy_Routines1_Locked_Door", sv_locked_door, 0, 0xD991, FIXED_BANK},
    {"LDE6C", sv_despawn, 0, 0xDE6C, FIXED_BANK},
    {"LE16F", sv_scroll_gate, 0, 0xE16F, FIXED_BANK},
    {"LE1BE", sv_probe, 0, 0xE1BE, FIXED_BANK},
    {"bank7_Related_to_Tovan_falling_in_Lava_Water", sv_lava_check, 0, 0xE079, FIXED_BANK},
}};

// The tile class of the tile in A ($850C, called with return word $E1C5): C set when it is
// solid. Done natively while the bank mapped at $8000 holds the known routine; any other runs as
// ROM code at its own cost.
[[nodiscard]] bool tile_class(Game& g) {
  Cpu& c = g.cpu;
  if (prg_byte(g, TILE_CLASS_OPCODE) != CMP_ABS_Y) {
    c.continue_at.reset();
    return call(g, TILE_CLASS, 0xE1C5);
  }
  push_word(g, 0xE1C5);
  // The tile is pushed and pulled around the class index.
  set_ram(g, stack_addr(c.sp, 0), c.a);
  c.y = static_cast<uint8_t>((c.a >> 6) - 1);
  const auto classes = static_cast<uint16_t>(prg_byte(g, TILE_CLASS_TABLE) | (prg_byte(g, TILE_CLASS_TABLE + 1) << 8));
  add_cycles(g, 31 + page_cross(classes, c.y));
  compare(c, c.a, read(g, abs_index(classes, c.y)));
  drop_word(g);
  return true;
}

// The scroll test of $E16F on A, after `lead` cycles of the caller: a held direction leaves the
// area sideways (to the next page for bit 2), none goes on to the fall check.
void scroll_test(Game& g, uint64_t lead) {
  Cpu& c = g.cpu;
  c.a = nz(c, c.a & 6);
  if (c.a == 0) {
    add_cycles(g, lead + 7);
    return sv_fall_check(g);
  }
  if (c.a & 4) {
    inc_ram(g, HERO_X_PAGE);
    add_cycles(g, lead + 13);
  } else {
    add_cycles(g, lead + 9);
  }
  c.a = 0;
  set_ram(g, HERO_VSTATE, 0);
  set_ram(g, ENCOUNTER_KIND, 0);
  set_ram(g, ENCOUNTER_TYPE, 0);
  set_ram(g, HERO_X_SPEED, 0);
  c.a = nz(c, MODE_SCROLL_EXIT);
  set_ram(g, GAME_MODE, c.a);
  add_cycles(g, 22);
  sv_exit_kill(g);
}

// The breaking-block slot search ($E104's JSR): the last free slot of five, or slot 0 when all
// are busy, receives the broken tile's row and address.
void block_slot(Game& g) {
  Cpu& c = g.cpu;
  uint64_t k = 75;
  c.x = 0;
  for (int slot = BLOCK_SLOTS - 1; slot >= 0; --slot) {
    if (ram_at(g, abs_index(BLOCK_STATE, static_cast<uint8_t>(slot))) == 0) {
      c.x = static_cast<uint8_t>(slot);
      k = 26 + 11 * static_cast<uint64_t>(BLOCK_SLOTS - 1 - slot);
      break;
    }
  }
  add_cycles(g, k);
  c.y = ram_at(g, TERRAIN_ROW);
  set_ram(g, abs_index(BLOCK_ROW, c.x), c.y);
  set_ram(g, abs_index(BLOCK_ADDR_LO, c.x), ram_at(g, TERRAIN_COLUMN_LO));
  c.a = nz(c, ram_at(g, TERRAIN_COLUMN_HI));
  set_ram(g, abs_index(BLOCK_ADDR_HI, c.x), c.a);
  add_cycles(g, 32);
}

// One of the hazard routine's compares of the tile t with an operand byte of the bank.
bool tile_is(Game& g, uint8_t t, uint16_t operand) {
  compare(g.cpu, t, prg_byte(g, operand));
  return t == prg_byte(g, operand);
}

// The spawn columns pushed outward by the widescreen margin: e page and f 16-pixel column of
// edge `edge`, moved by whole columns as a signed position.
void widen(uint8_t& e, uint8_t& f, uint8_t edge, uint8_t margin_px) {
  const int m = margin_px;
  const int d = edge == 0 ? -((std::max(m - 72, 0) + 15) / 16) : (std::max(m - 73, 0) + 15) / 16;
  const int v = static_cast<int8_t>(e) * 16 + (f & 0x0F) + d;
  e = static_cast<uint8_t>(v >> 4);
  f = static_cast<uint8_t>(v & 0x0F);
}

}  // namespace

std::span<const TrapInfo> entries() { return ENTRIES; }

void register_traps(Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

void sv_collision_test(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t n = c.y;
  set_ram(g, TERRAIN_PROBE, n);
  const unsigned s = ram_at(g, zp_index(HERO_X, c.x)) + read_indexed(g, PROBE_X_OFFSETS, n);
  set_ram(g, TERRAIN_COLUMN_LO, static_cast<uint8_t>(s));
  const auto page = static_cast<uint8_t>(ram_at(g, zp_index(HERO_X_PAGE, c.x)) + (s > 0xFF ? 1 : 0));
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
  const uint8_t m = adc(c, ram_at(g, zp_index(HERO_Y, c.x)), read_indexed(g, PROBE_Y_OFFSETS, n));
  const auto row = static_cast<uint8_t>(m & 0xF0);
  set_ram(g, TERRAIN_ROW, row);
  c.y = row;
  if (row >= FIRST_ROW_OUTSIDE) {
    outside_area(g);
    return add_cycles(g, 94);
  }
  const auto column = static_cast<uint16_t>(column_lo | (column_hi << 8));
  c.a = nz(c, read_indexed(g, column, row));
  set_ram(g, TERRAIN_TILE, c.a);
  set_c(c, false);
  add_cycles(g, 94);
}

// --- terrain, hazards and leaving the area ---------------------------------------------------

void sv_probe(Game& g) {
  Cpu& c = g.cpu;
  for (uint16_t round = 0; round < MAX_PROBE_ROUNDS; ++round) {
    c.y = nz(c, ram_at(g, PROBE_NEXT));
    add_cycles(g, 9);
    if (!inner(g, 0xE1C2, sv_collision_test)) return;
    add_cycles(g, 6);
    if (!tile_class(g)) return;
    if (flag(c, FLAG_C)) {
      // Solid: the probe's contact bits.
      c.y = ram_at(g, PROBE_NEXT);
      const uint8_t bits = read_indexed(g, PROBE_CONTACT, c.y);
      const uint16_t contact = zp_x(HERO_FLAGS, c);
      c.a = nz(c, ram_at(g, contact) | bits);
      set_ram(g, contact, c.a);
      return add_cycles(g, 23);
    }
    dec_ram(g, PROBE_NEXT);
    if (dec_ram(g, PROBE_LEFT) & 0x80) return add_cycles(g, 21);
    add_cycles(g, 16);
  }
  record_fault(g, cpu::ExecError::budget_exhausted(PROBE_LOOP));
}

void sv_side_probes(Game& g) {
  Cpu& c = g.cpu;
  set_c(c, false);
  const uint8_t e = adc(c, static_cast<uint8_t>(ram_at(g, PROBE_STEP) >> 1), ram_at(g, HERO_VSTATE));
  set_ram(g, PROBE_NEXT, e);
  push(g, e);
  c.a = nz(c, 0);
  set_ram(g, PROBE_LEFT, 0);
  add_cycles(g, 27);
  if (!inner(g, 0xE13A, sv_probe)) return;
  const uint8_t l = pull(g);
  set_c(c, false);
  const uint8_t m = adc(c, adc(c, l, 2), ram_at(g, HERO_VSTATE));
  set_ram(g, PROBE_NEXT, m);
  c.a = nz(c, 0);
  set_ram(g, PROBE_LEFT, 0);
  add_cycles(g, 25);
  if (!inner(g, 0xE149, sv_probe)) return;
  c.a = ram_at(g, HERO_CONDITION);
  compare(c, c.a, 1);
  if (c.a != 1) return add_cycles(g, 14);
  const uint8_t side = ram_at(g, PLACE_TIMER);
  if (side != 0) {
    nz(c, side);
    add_cycles(g, 14);
    return sv_fall_check(g);
  }
  if (ram_at(g, BOSS_PRESENT) == 0) {
    c.a = ram_at(g, HERO_INPUT);
    return scroll_test(g, 23);
  }
  const auto q = static_cast<uint8_t>(ram_at(g, HERO_INPUT) & 9);
  c.a = nz(c, q);
  if (q == 0) return add_cycles(g, 33);
  // The shifts leave C clear (bit 2 of q), so the increment is an addition: V ends clear.
  set_c(c, false);
  c.a = c.y = adc(c, static_cast<uint8_t>(q >> 3), 1);
  const uint8_t step = ram_at(g, PROBE_STEP);
  compare(c, c.a, step);
  if (c.a != step) return add_cycles(g, 48);
  c.a = nz(c, static_cast<uint8_t>(ram_at(g, HERO_FLAGS) | step));
  set_ram(g, HERO_FLAGS, c.a);
  add_cycles(g, 55);
}

void sv_scroll_gate(Game& g) { scroll_test(g, 0); }

void sv_fall_check(Game& g) {
  Cpu& c = g.cpu;
  const auto leave = [&] {
    c.a = 0;
    set_ram(g, HERO_VSTATE, 0);
    inc_ram(g, GAME_MODE);
    add_cycles(g, 14);
    sv_exit_kill(g);
  };
  if (ram_at(g, HERO_VSTATE) != 0) {
    const uint8_t y = ram_at(g, HERO_Y);
    c.a = y;
    compare(c, y, 0xE4);
    if (y > 0xE3) {
      add_cycles(g, 13);
      return leave();
    }
    add_cycles(g, 12);
  } else {
    add_cycles(g, 6);
  }
  // Below the area by the high byte of Y.
  const uint8_t a = ram_at(g, HERO_Y_HI);
  c.a = a;
  compare(c, a, 2);
  if (a < 2) return add_cycles(g, 14);
  add_cycles(g, 7);
  leave();
}

void sv_exit_kill(Game& g) {
  Cpu& c = g.cpu;
  inc_ram(g, READY_FLAG);
  c.x = nz(c, ENEMY_SLOTS - 1);
  add_cycles(g, 8);
  enemy::en_kill_all(g);
}

void sv_lava_check(Game& g) {
  Cpu& c = g.cpu;
  // Two probes under the hero, then the tile at probe $1D.
  set_ram(g, HERO_FLAGS, 0);
  for (const auto& [offset, cost, ret] : {std::array<uint16_t, 3>{7, 28, 0xE085}, std::array<uint16_t, 3>{5, 29, 0xE092}}) {
    if (offset == 5) set_ram(g, HAZARD_TILE, ram_at(g, TERRAIN_TILE));
    set_c(c, false);
    c.y = adc(c, ram_at(g, HERO_VSTATE), static_cast<uint8_t>(offset));
    set_ram(g, PROBE_NEXT, c.y);
    c.a = nz(c, 1);
    if (offset == 7) c.x = 0;
    set_ram(g, PROBE_LEFT, 1);
    add_cycles(g, cost);
    if (!inner(g, ret, sv_probe)) return;
  }
  c.y = nz(c, 0x1D);
  add_cycles(g, 8);
  if (!inner(g, 0xE097, sv_collision_test)) return;
  set_ram(g, HIGH_HAZARD, 0);
  const uint8_t t = c.a = nz(c, ram_at(g, TERRAIN_TILE));
  add_cycles(g, 9);

  if (tile_is(g, t, HURT_TILE)) {
    set_ram(g, SOUND_HERO_HURT, 1);
    c.a = 0x10;
    set_ram(g, HIT_TIMER, 0x10);
    inc_ram(g, HERO_CONDITION);
    return add_cycles(g, 28);
  }
  // A tile that hurts only high up marks it.
  add_cycles(g, 7);
  bool high = tile_is(g, t, HIGH_TILE_1);
  if (high) {
    add_cycles(g, 7);
  } else {
    add_cycles(g, 6);
    high = tile_is(g, t, HIGH_TILE_2);
    add_cycles(g, high ? 6 : 7);
  }
  if (high) {
    c.y = ram_at(g, HERO_Y);
    compare(c, c.y, 0xA5);
    if (c.y > 0xA4) {
      c.y = nz(c, 0x20);
      set_ram(g, HIGH_HAZARD, 0x20);
      add_cycles(g, 13);
    } else {
      add_cycles(g, 8);
    }
  }

  if (tile_is(g, t, CRUMBLE_TILE)) {
    add_cycles(g, 7);
    c.a = BROKEN_TILE;
    c.y = nz(c, ram_at(g, TERRAIN_ROW));
    write(g, static_cast<uint16_t>(word_at(g, TERRAIN_COLUMN_LO) + c.y), BROKEN_TILE);
    if (!inner(g, 0xE104, block_slot)) return;
    set_ram(g, abs_index(BLOCK_STATE, c.x), BLOCK_STARTED);
    set_ram(g, SOUND_STRIKE, 2);
    set_ram(g, abs_index(BLOCK_Y, c.x), static_cast<uint8_t>((ram_at(g, HERO_Y) & 0xF0) + 0x20));
    const unsigned right = ram_at(g, HERO_X) + 0x0Fu;
    set_ram(g, abs_index(BLOCK_X, c.x), static_cast<uint8_t>(right & 0xF0));
    set_c(c, right > 0xFF);
    c.a = adc(c, ram_at(g, HERO_X_PAGE), 0);
    set_ram(g, abs_index(BLOCK_PAGE, c.x), c.a);
    c.x = nz(c, 0);
    add_cycles(g, 52);
    return sv_side_probes(g);
  }
  add_cycles(g, 6);

  // Tiles that end the area, while up is held and nothing holds the hero up.
  for (const uint16_t operand : {EXIT_TILE_1, EXIT_TILE_3, EXIT_TILE_2}) {
    if (!tile_is(g, t, operand)) {
      add_cycles(g, 6);
      continue;
    }
    c.a = nz(c, ram_at(g, PAD1_HELD) & BUTTON_UP);
    if (c.a == 0) {
      add_cycles(g, 18);
      return sv_side_probes(g);
    }
    const uint8_t w = c.a = nz(c, ram_at(g, AIRBORNE));
    if (w != 0) return add_cycles(g, 27);
    add_cycles(g, 18);
    inc_ram(g, HOUSE);
    c.a = nz(c, MODE_HAZARD_EXIT);
    set_ram(g, GAME_MODE, c.a);
    add_cycles(g, 17);
    return sv_exit_kill(g);
  }

  if (!tile_is(g, t, HAZARD_COUNT_TILE)) {
    add_cycles(g, 10);
    return sv_side_probes(g);
  }
  c.a = nz(c, ram_at(g, HERO_POSE_INDEX));
  if (c.a != 0) {
    add_cycles(g, 15);
    return sv_side_probes(g);
  }
  add_cycles(g, 9);
  inc_ram(g, HAZARD_COUNT);
  add_cycles(g, 14);
}

// --- spawning and removal -----------------------------------------------------------------

void sv_spawn_gate(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, ENCOUNTER_KIND));
  if (c.a != 0) return add_cycles(g, 13);
  const auto k = static_cast<uint8_t>(ram_at(g, SPAWN_EDGE_BITS) >> 1);
  c.x = static_cast<uint8_t>(k ^ 1);
  const uint8_t a = c.a = ram_at(g, SPAWN_PAGE);
  compare(c, a, ram_at(g, SPAWN_PAGE_LIMIT));
  if (!flag(c, FLAG_C)) {
    add_cycles(g, 27);
    return sv_enemy_spawn(g);
  }
  if (a == 2) {
    compare(c, c.x, 0);
    if (c.x == 0) {
      add_cycles(g, 36);
      return sv_enemy_spawn(g);
    }
    return add_cycles(g, 41);
  }
  compare(c, c.x, 1);
  if (c.x == 1) {
    add_cycles(g, 35);
    return sv_enemy_spawn(g);
  }
  add_cycles(g, 40);
}

void sv_enemy_spawn(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t edge = c.x;
  uint8_t e = read(g, abs_index(SPAWN_PAGE, edge));
  uint8_t f = read(g, abs_index(SPAWN_COLUMN, edge));
  const auto caller = static_cast<uint16_t>(ram_at(g, stack_addr(c.sp, 1)) | (ram_at(g, stack_addr(c.sp, 2)) << 8));
  const std::optional<uint8_t> margin = g.sideview_spawn_margin();
  if (edge <= 1 && margin && caller != UNWIDENED_CALLER) widen(e, f, edge, *margin);
  set_ram(g, SPAWN_SEARCH_PAGE, e);
  set_ram(g, SPAWN_SEARCH_COLUMN, f);
  c.x = ram_at(g, CURRENT_OBJECT);
  add_cycles(g, 19);

  const uint16_t p = word_at(g, AREA_TABLE_PTR);
  for (unsigned i = 1;; i += 2) {
    c.a = static_cast<uint8_t>(i);
    c.y = 0;
    const uint8_t n = read(g, p);
    compare(c, c.a, n);
    if (c.a >= n) return add_cycles(g, 18);
    add_cycles(g, 11);
    c.y = static_cast<uint8_t>(i + 1);
    add_cycles(g, 20 + page_cross(p, c.y));
    c.a = static_cast<uint8_t>(read(g, abs_index(p, c.y)) >> 6);
    compare(c, c.a, e);
    if (c.a != e) {
      add_cycles(g, 7);
      continue;
    }
    add_cycles(g, 3);
    c.y = static_cast<uint8_t>(i);
    add_cycles(g, 14 + page_cross(p, c.y));
    c.a = static_cast<uint8_t>(read(g, abs_index(p, c.y)) & 0x0F);
    compare(c, c.a, f);
    if (c.a != f) {
      add_cycles(g, 10);
      continue;
    }
    const uint8_t v = read_indexed(g, p, c.y);
    c.a = asl(c, v);
    add_cycles(g, 10);
    if (v & 0x80) return add_cycles(g, 7);  // already spawned

    // The entry's enemy into slot x.
    const uint8_t x = c.x;
    inc_ram(g, zp_x(ENEMY_SLOT_STATE, c));
    set_ram(g, stack_addr(c.sp, 0), c.a);
    write(g, abs_index(p, c.y), nz(c, static_cast<uint8_t>(v | 0x80)));
    set_ram(g, SPAWN_INDEX, c.y);
    const auto row = static_cast<uint8_t>((v >> 4) & 7);
    set_c(c, v & 0x08);
    c.a = c.y = nz(c, row);
    set_ram(g, zp_index(ENEMY_Y, x), read_indexed(g, START_HEIGHT, row));
    set_ram(g, zp_index(ENEMY_TABLE_INDEX, x), static_cast<uint8_t>(i));
    set_ram(g, zp_index(ENEMY_X_PAGE, x), e);
    c.a = asl(c, asl(c, asl(c, asl(c, f))));
    set_ram(g, zp_index(ENEMY_X, x), c.a);
    c.y = nz(c, static_cast<uint8_t>(i + 1));
    const uint8_t type = c.a = nz(c, read_indexed(g, p, c.y) & 0x3F);
    set_ram(g, zp_index(ENEMY_TYPE, x), type);
    add_cycles(g, 96);
    if (!inner(g, 0xD68D, enemy::en_facing)) return;
    set_ram(g, zp_index(ENEMY_X_SPEED, x), read_indexed(g, START_SPEED, c.y));
    set_ram(g, zp_index(ENEMY_Y_HI, x), 1);
    c.a = 0;
    set_c(c, true);
    for (const uint16_t cell : {zp_index(ENEMY_CODE, x), zp_index(ENEMY_ATTACK, x), abs_index(ENEMY_STUN, x), abs_index(ENEMY_PUSH, x),
                                abs_index(ENEMY_Y_SPEED, x), abs_index(ENEMY_KNOCKBACK, x), abs_index(ENEMY_SPAWN_CLEARED, x)})
      set_ram(g, cell, 0);
    c.y = nz(c, type);
    set_ram(g, zp_index(ENEMY_HP, x), read(g, abs_index(TYPE_HP, type)));
    c.a = c.y = asl(c, type);
    const uint8_t lo = read(g, abs_index(TYPE_START, c.y));
    set_ram(g, JUMP_TARGET_LO, lo);
    const uint8_t hi = c.a = nz(c, read(g, abs_index(TYPE_START + 1, c.y)));
    set_ram(g, JUMP_TARGET_HI, hi);
    add_cycles(g, 89);
    return redirect(g, static_cast<uint16_t>(lo | (hi << 8)));
  }
}

void sv_item_spawn(Game& g) {
  Cpu& c = g.cpu;
  uint8_t slot = 0;
  uint64_t k = 69;
  for (int s = ENEMY_SLOTS - 1; s >= 0; --s) {
    if (ram_at(g, zp_index(ENEMY_SLOT_STATE, static_cast<uint8_t>(s))) == 0) {
      slot = static_cast<uint8_t>(s);
      k = 9 + 11 * static_cast<uint64_t>(ENEMY_SLOTS - 1 - s);
      break;
    }
  }
  add_cycles(g, k);
  set_ram(g, CURRENT_OBJECT, slot);
  c.a = c.x = nz(c, ram_at(g, ITEM_PAGE));
  set_ram(g, zp_index(ENEMY_X_PAGE, slot), c.a);
  add_cycles(g, 19);
  if (!call(g, ITEM_LOOKUP, 0xC9B9)) return;
  slot = c.x = ram_at(g, CURRENT_OBJECT);
  compare(c, c.a, 0);
  if (c.a == 0) return add_cycles(g, 14);
  add_cycles(g, 7);
  const uint16_t index = zp_index(ENEMY_TABLE_INDEX, slot);
  set_ram(g, index, static_cast<uint8_t>((ram_at(g, index) >> 1) | 0x80));
  const uint8_t h = ram_at(g, ITEM_POSITION);
  set_ram(g, stack_addr(c.sp, 0), h);
  set_ram(g, zp_index(ENEMY_X, slot), static_cast<uint8_t>((h << 4) | 3));
  set_c(c, false);
  set_ram(g, zp_index(ENEMY_Y, slot), adc(c, h & 0xF0, 0x20));
  c.a = 1;
  for (const uint16_t cell : {zp_index(ENEMY_Y_HI, slot), zp_index(ENEMY_SLOT_STATE, slot), zp_index(ENEMY_TYPE, slot), abs_index(ENEMY_Y_SPEED, slot)})
    set_ram(g, cell, 1);
  c.y = ram_at(g, ITEM_INDEX);
  const uint16_t items = word_at(g, ITEM_TABLE_PTR);
  c.a = nz(c, read_indexed(g, items, c.y));
  set_ram(g, zp_index(ENEMY_CODE, slot), c.a);
  add_cycles(g, 81);
}

void sv_despawn(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t t = c.a = ram_at(g, zp_x(ENEMY_TYPE, c));
  if (t == TYPE_KEPT) {
    compare(c, t, TYPE_KEPT);
    return add_cycles(g, 15);
  }
  compare(c, t, 3);
  if (t < 3) return add_cycles(g, 19);
  // The keep window: $160 pixels either side of the two scroll positions.
  set_ram(g, KEEP_RESULT, 1);
  const unsigned left = ((ram_at(g, CAMERA_X_PAGE) << 8) | ram_at(g, CAMERA_X)) - 0x60u;
  set_ram(g, KEEP_LEFT_X, static_cast<uint8_t>(left));
  set_ram(g, KEEP_LEFT_PAGE, static_cast<uint8_t>(left >> 8));
  const unsigned right_lo = ram_at(g, SCROLL_B_X) + 0x60u;
  set_ram(g, KEEP_RIGHT_X, static_cast<uint8_t>(right_lo));
  set_ram(g, KEEP_RIGHT_PAGE, static_cast<uint8_t>(ram_at(g, SCROLL_B_PAGE) + 2 + (right_lo > 0xFF ? 1 : 0)));
  // Page differences of the position P + 256 against each bound, decided on their bit 7.
  const uint8_t x = ram_at(g, zp_x(ENEMY_X, c));
  const auto q = static_cast<uint8_t>(ram_at(g, zp_x(ENEMY_X_PAGE, c)) + 1);
  set_c(c, x >= ram_at(g, KEEP_LEFT_X));
  c.a = sbc(c, q, ram_at(g, KEEP_LEFT_PAGE));
  if (c.a & 0x80) {
    add_cycles(g, 90);
  } else {
    c.y = q;
    set_c(c, x >= ram_at(g, KEEP_RIGHT_X));
    c.a = sbc(c, q, ram_at(g, KEEP_RIGHT_PAGE));
    if (c.a & 0x80) return add_cycles(g, 116);
    add_cycles(g, 109);
  }
  add_cycles(g, 6);
  if (!inner(g, 0xDEB6, enemy::forget_and_free_slot)) return;
  add_cycles(g, 6);
}

// --- the handlers the enemy family replaces -------------------------------------------------

void sv_tovan_collision(Game& g) { enemy::en_tovan_collision(g); }

void sv_elevator(Game& g) {
  Cpu& c = g.cpu;
  const std::optional<uint8_t> ride = enemy::elevator_start(g);
  if (!ride) return;
  const uint8_t control = *ride;
  bool carried = true;
  if (control == 0) {
    add_cycles(g, 42);
  } else if ((ram_at(g, HERO_FLAGS) & 0x0C) == control) {
    add_cycles(g, 53);
    carried = false;
  } else {
    c.a = nz(c, 0x20);
    set_ram(g, SOUND_EVENT, 0x20);
    add_cycles(g, 63);
    if (!call(g, VERTICAL_MOVE, 0xD8F3)) return;
  }
  if (carried) {
    set_c(c, false);
    set_ram(g, HERO_Y, adc(c, ram_at(g, zp_x(ENEMY_Y, c)), 8));
    add_cycles(g, 11);
  }
  const uint8_t h = c.a = ram_at(g, zp_x(ENEMY_Y, c));
  compare(c, h, 0xD8);
  if (h < 0xD8) {
    add_cycles(g, 13);
    return redirect(g, BEHAVIOURS_GO_ON);
  }
  set_ram(g, HERO_X, 0x70);
  set_ram(g, SPAWN_COLUMN, 0x0B);
  set_ram(g, SPAWN_COLUMN_RIGHT, 0x06);
  set_ram(g, SCROLL_X_SHADOW, 0);
  set_ram(g, CAMERA_X, 0);
  c.a = nz(c, MODE_ELEVATOR_EXIT);
  set_ram(g, GAME_MODE, c.a);
  add_cycles(g, 43);
  sv_exit_kill(g);
}

void sv_locked_door(Game& g) {
  Cpu& c = g.cpu;
  add_cycles(g, 6);
  if (!call(g, BEHAVIOURS_GO_ON, 0xD993)) return;
  const uint16_t code = zp_x(ENEMY_CODE, c);
  const uint8_t b = c.y = ram_at(g, code);
  if (b != 0) {
    // Opening: at $11 the door turns into a falling projectile and leaves.
    set_ram(g, code, static_cast<uint8_t>(b + 1));
    compare(c, b, 0x11);
    if (b != 0x11) return add_cycles(g, 23);
    set_ram(g, PROJ_STATE, 0xF0);
    set_ram(g, PROJ_X, ram_at(g, zp_x(ENEMY_X, c)));
    set_ram(g, PROJ_X_PAGE, ram_at(g, zp_x(ENEMY_X_PAGE, c)));
    set_ram(g, PROJ_Y, 0xAC);
    set_ram(g, PROJ_FLAG, 1);
    set_ram(g, SOUND_EVENT, 1);
    c.a = nz(c, 0);
    set_c(c, true);
    set_ram(g, CRYSTAL_PLACED, 0);
    add_cycles(g, 56);
    return redirect(g, REMOVE_ENEMY);
  }
  c.a = nz(c, ram_at(g, zp_x(ENEMY_FLAGS, c)) & 0x10);
  set_ram(g, DOOR_PUSH, c.a);
  if (c.a == 0) return add_cycles(g, 26);
  const uint8_t vstate = c.a = nz(c, ram_at(g, HERO_VSTATE));
  if (vstate != 0) {
    add_cycles(g, 25);
  } else {
    c.a = nz(c, 0);
    set_ram(g, DOOR_SCRATCH, 0);
    set_ram(g, BLOCK_FLAG, 0);
    add_cycles(g, 38);
    if (!call(g, HERO_SHIELD, 0xD9CF)) return;
  }
  add_cycles(g, 6);
  if (!inner(g, 0xD9D2, enemy::en_facing)) return;
  c.y = static_cast<uint8_t>(c.y + 1);
  c.a = nz(c, static_cast<uint8_t>(c.y ^ 3));
  set_ram(g, DOOR_PUSH, c.a);
  uint64_t k = 17;
  c.a = nz(c, ram_at(g, DOOR_KEY_FREE));
  if (c.a == 0) {
    const uint8_t keys = c.a = nz(c, ram_at(g, KEYS));
    if (keys == 0) return add_cycles(g, 29);
    dec_ram(g, KEYS);
    k = 28;
  }
  c.a = c.x = nz(c, ram_at(g, zp_x(ENEMY_X_PAGE, c)));
  add_cycles(g, k + 12);
  if (!call(g, DOOR_OPENS, 0xD9EC)) return;
  c.x = ram_at(g, CURRENT_OBJECT);
  set_ram(g, SOUND_HERO_EVENT, 0x80);
  set_ram(g, CRYSTAL_PLACED, 0x80);
  c.a = 0;
  set_ram(g, HERO_X_SPEED, 0);
  set_ram(g, HERO_Y_SPEED, 0);
  inc_ram(g, zp_x(ENEMY_CODE, c));
  set_c(c, true);
  add_cycles(g, 32);
}

// --- entering and leaving areas -------------------------------------------------------------

namespace {

uint8_t record(Game& g, uint16_t table, uint8_t y) { return read(g, abs_index(table, y)); }

// The entry code of record Y: area, entry page, entry flag; C = bit 5 (the steps of $CC97).
void entry_code(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t v = record(g, AREA_R2, c.y);
  set_ram(g, stack_addr(c.sp, 0), v);
  set_ram(g, SCENE, v & 0x3F);
  set_ram(g, ENTRY_PAGE, static_cast<uint8_t>(v >> 6));
  c.a = nz(c, (v >> 6) & 1);
  set_ram(g, ENTRY_FLAG, c.a);
  set_c(c, v & 0x20);
  add_cycles(g, 41 + page_cross(AREA_R2, c.y));
}

// The hero at X $70 of page l with the spawn columns around it, then the mode of record Y's R3:
// $0C when its bit 7 is set, $12 otherwise.
void place_hero(Game& g, uint8_t l) {
  Cpu& c = g.cpu;
  set_ram(g, ENTRY_FLAG, l & 1);
  c.a = 0x70;
  set_ram(g, HERO_X, 0x70);
  set_ram(g, SPAWN_COLUMN, 0x0B);
  set_ram(g, SPAWN_COLUMN + 1, 0x06);
  set_ram(g, SCROLL_X_SHADOW, 0);
  set_ram(g, CAMERA_X, 0);
  set_ram(g, HERO_X_PAGE, l);
  set_ram(g, CAMERA_X_PAGE, l);
  set_ram(g, SPAWN_PAGE, static_cast<uint8_t>(l - 1));
  c.x = static_cast<uint8_t>(l + 1);
  set_ram(g, SPAWN_PAGE_LIMIT, c.x);
  const uint8_t b = record(g, AREA_R3, c.y);
  const bool bit7 = b & 0x80;
  set_c(c, bit7);
  c.a = bit7 ? MODE_ENTRY_0C : MODE_ENTRY_12;
  set_ram(g, GAME_MODE, c.a);
  set_n(c, false);
  set_z(c, false);
  add_cycles(g, 77 + page_cross(AREA_R3, c.y) + (bit7 ? 2 : 1));
}
void place_on_page_1(Game& g) { place_hero(g, 1); }

// RAM $EB = $80 in a subroutine of its own.
void mark_eb(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 0x80);
  set_ram(g, MUSIC, 0x80);
}

// The first step of every exit: the saved bank back at $8000; answers the area a and the
// carry c of shifting it left twice.
[[nodiscard]] bool exit_start(Game& g, uint16_t ret, uint8_t& a, uint8_t& c6) {
  add_cycles(g, 6);
  if (!call(g, SWAP_TO_SAVED_PRG, ret)) return false;
  a = ram_at(g, SCENE);
  c6 = (a >> 6) & 1;
  return true;
}

// A = Y = a x 4 + RAM $3B + c: the exit table index of the hero's page in area a.
void exit_index(Game& g, uint8_t a, uint8_t c6) {
  Cpu& c = g.cpu;
  set_c(c, c6);
  c.a = c.y = adc(c, static_cast<uint8_t>(a << 2), ram_at(g, HERO_X_PAGE));
}

// The mode step the door and side exits share: 7, and the entry kind cleared unless RAM $0704
// keeps it; answers the cost of its path.
uint64_t to_mode_7(Game& g) {
  Cpu& c = g.cpu;
  c.x = ram_at(g, EXIT_KEEP_KIND);
  uint64_t m = 7;
  if (c.x == 0) {
    set_ram(g, RESPAWN_KIND, 0);
    m = 12;
  }
  c.a = MODE_EXIT_7;
  set_ram(g, GAME_MODE, c.a);
  set_n(c, false);
  set_z(c, false);
  return m;
}

}  // namespace

void sv_get_entry(Game& g) { entry_code(g); }

void sv_key_entry(Game& g) {
  Cpu& c = g.cpu;
  add_cycles(g, 6);
  if (!call(g, SWAP_TO_SAVED_PRG, 0xCB37)) return;
  const uint8_t a = c.y = ram_at(g, LOCATION);
  if (a != KEY_AREA_ENTRY) {
    c.a = ram_at(g, REGION);
    set_n(c, false);
    set_z(c, false);
    set_c(c, false);
    if (a == 0 && c.a == 0) {
      set_c(c, true);
      set_z(c, true);
      add_cycles(g, 20);
      return sv_entry_body(g);
    }
    if (c.a != 0) {
      add_cycles(g, 16);
    } else {
      set_c(c, true);
      add_cycles(g, 19);
    }
    const uint8_t f = c.a = nz(c, static_cast<uint8_t>(ram_at(g, ENCOUNTER_COUNT) | ram_at(g, MUSIC_KEEP_A) | ram_at(g, MUSIC_KEEP_B)));
    if (f != 0) {
      add_cycles(g, 15);
    } else {
      if (!inner(g, 0xCB58, mark_eb)) return;
      add_cycles(g, 31);
    }
    return sv_entry_body(g);
  }
  // The key area: record $3E takes the outside position and the bank's entry code for it.
  set_c(c, true);
  add_cycles(g, 11);
  const uint8_t s = c.y = ram_at(g, REGION);
  const uint8_t t = c.a = nz(c, ram_at(g, OW_ROW));
  const uint8_t limit = prg_byte(g, abs_index(KEY_ROW_LIMITS, s));
  set_ram(g, SCRATCH_0, t >= limit ? 1 : 0);
  const auto h = static_cast<uint8_t>(ram_at(g, OW_TERRAIN) - 4);
  set_c(c, h & 0x80);
  c.a = c.y = adc(c, static_cast<uint8_t>((h << 1) | ram_at(g, SCRATCH_0)), 0);
  const uint8_t i = c.y;
  write(g, abs_index(AREA_R2, KEY_RECORD), prg_byte(g, abs_index(KEY_ENTRY_CODES, i)));
  c.y = KEY_RECORD;
  c.a = t;
  write(g, abs_index(AREA_R0, KEY_RECORD), t);
  c.a = nz(c, ram_at(g, OW_COLUMN));
  write(g, abs_index(AREA_R1, KEY_RECORD), c.a);
  add_cycles(g, 66 + page_cross(KEY_ROW_LIMITS, s) + page_cross(KEY_ENTRY_CODES, i));
  if (!inner(g, 0xCC3A, sv_entry_body)) return;
  c.a = nz(c, 0);
  set_ram(g, RESPAWN_KIND, 0);
  add_cycles(g, 6);
  sv_entry_finish(g);
}

void sv_entry_body(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t y = c.y;
  const auto e = static_cast<uint8_t>(record(g, AREA_R1, y) >> 6);
  set_ram(g, SCRATCH_0, e);
  set_c(c, true);
  c.a = sbc(c, y, e);
  set_ram(g, LOCATION, c.a);
  const uint64_t k = 34 + page_cross(AREA_R1, y);

  if (record(g, AREA_R0, y) & 0x80) {
    // A return entry: back to the region and world the record names, in mode 0.
    c.a = nz(c, 0);
    set_c(c, true);
    set_ram(g, ENTRY_CLEARED, 0);
    add_cycles(g, k + 12);
    if (!inner(g, 0xCB77, entry_code)) return;
    const uint8_t w = ram_at(g, LOCATION);
    set_ram(g, SCENE_KIND, static_cast<uint8_t>(static_cast<uint8_t>(w - 0x2C) >> 1));
    set_c(c, true);
    set_ram(g, PALACE_INDEX, sbc(c, w, 0x34));
    c.a = nz(c, ram_at(g, REGION));
    set_ram(g, MAP_BYTE, c.a);
    const uint8_t b = record(g, AREA_R3, y);
    set_ram(g, stack_addr(c.sp, 0), b);
    add_cycles(g, 49 + page_cross(AREA_R3, y));
    set_ram(g, REGION, b & 3);
    if (b & 3) {
      set_c(c, false);
      set_ram(g, SCENE_KIND, adc(c, ram_at(g, SCENE_KIND), 4));
      set_n(c, false);
      add_cycles(g, 12);
    } else {
      add_cycles(g, 1);
    }
    set_c(c, b & 2);
    c.a = (b >> 2) & 7;
    set_ram(g, WORLD, c.a);
    if (c.a != 0) {
      add_cycles(g, 17);
    } else {
      add_cycles(g, 16);
      inc_ram(g, EXIT_COUNT);
      add_cycles(g, 6);
    }
    c.a = nz(c, 0);
    set_ram(g, GAME_MODE, 0);
    return add_cycles(g, 12);
  }

  const auto o = static_cast<uint8_t>(ram_at(g, REGION) | ram_at(g, WORLD) | ram_at(g, LOCATION));
  c.a = o;
  set_c(c, false);
  uint64_t r = 16;
  if (o == 0) {
    set_z(c, true);
    set_n(c, false);
  } else {
    c.a = nz(c, ram_at(g, ENCOUNTER_COUNT));
    r = 22;
    if (c.a == 0) {
      c.a = nz(c, 4);
      set_ram(g, RESPAWN_KIND, 4);
      r = 27;
    }
  }
  add_cycles(g, k + r + 6);
  if (!inner(g, 0xCBCF, entry_code)) return;
  const uint8_t b = record(g, AREA_R3, y);
  c.a = b & 0x60;
  add_cycles(g, 8 + page_cross(AREA_R3, y));
  if (c.a == 0) {
    set_n(c, false);
    set_z(c, true);
    add_cycles(g, 1);
  } else if (b & 0x20) {
    set_ram(g, ENTRY_FLAG, 1);
    const uint8_t s = c.a = ram_at(g, RESPAWN_KIND);
    compare(c, s, 1);
    if (s == 1) {
      set_ram(g, ENTRY_PAGE, 1);
      add_cycles(g, 29);
      if (!inner(g, 0xCC09, place_on_page_1)) return;
      c.a = MODE_ENTRY_11;
      set_ram(g, GAME_MODE, c.a);
      set_n(c, false);
      set_z(c, false);
      return add_cycles(g, 15);
    }
    add_cycles(g, 21);
  } else {
    // Bit 6: the entry page by the parity of the terrain (its high bits when it is 4 or more).
    const uint8_t u = ram_at(g, OW_WAY);
    uint8_t q = u;
    uint64_t cost = 13;
    set_c(c, false);
    if (u >= 4) {
      q = static_cast<uint8_t>(u >> 2);
      set_c(c, u & 2);
      cost = 16;
    }
    if (q & 1) {
      set_ram(g, ENTRY_FLAG, 0);
      c.a = 0;
      set_ram(g, ENTRY_PAGE, 0);
      set_z(c, true);
      add_cycles(g, 11);
    } else {
      c.a = 3;
      set_ram(g, ENTRY_PAGE, 3);
      set_ram(g, ENTRY_FLAG, 1);
      set_z(c, false);
      add_cycles(g, 12);
    }
    set_n(c, false);
    add_cycles(g, cost + 4);
  }
  inc_ram(g, GAME_MODE);
  add_cycles(g, 9);
  sv_entry_finish(g);
}

void sv_entry_finish(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t b = record(g, AREA_R3, c.y);
  const uint64_t j = 8 + page_cross(AREA_R3, c.y);
  uint64_t k = 0;
  if (!(b & 0x20)) {
    const uint8_t u = ram_at(g, ENTRY_PAGE);
    if (u != 0 && u != 3) {
      add_cycles(g, j + 10);
      return place_hero(g, u);
    }
    k = u == 0 ? 6 : 10;
  }
  c.a = static_cast<uint8_t>(b << 1);
  set_c(c, b & 0x80);
  set_n(c, b & 0x40);
  set_z(c, c.a == 0);
  add_cycles(g, 2 * j + k + 1);
  if (!(b & 0x80)) return add_cycles(g, 7);
  set_ram(g, ENTRY_PAGE, 1);
  add_cycles(g, 9);
  place_hero(g, 1);
}

void sv_go_outside(Game& g) {
  Cpu& c = g.cpu;
  c.a = 0;
  set_ram(g, EXIT_COUNT, 0);
  set_ram(g, HOUSE, 0);
  const uint8_t b = c.y = nz(c, ram_at(g, LOCATION));
  const uint8_t row = c.a = nz(c, record(g, AREA_R0, b));
  add_cycles(g, 20);
  uint8_t outside = row;
  if (row != 0) {
    add_cycles(g, 1);
  } else {
    // A record without a row of its own: one of two rows from the code, by its column byte.
    c.a = prg_byte(g, GO_OUTSIDE_COLUMN);
    const uint8_t e = record(g, AREA_R1, b);
    compare(c, c.a, e);
    add_cycles(g, 8 + page_cross(AREA_R1, b));
    if (c.a == e) {
      outside = c.a = prg_byte(g, GO_OUTSIDE_ROW_MATCH);
      add_cycles(g, 2);
    } else {
      outside = c.a = prg_byte(g, GO_OUTSIDE_ROW);
      add_cycles(g, 6);
    }
  }
  set_ram(g, OW_ROW, outside & 0x7F);
  c.a = nz(c, record(g, AREA_R1, b) & 0x3F);
  set_ram(g, OW_COLUMN, c.a);
  const uint8_t h = record(g, AREA_R3, b);
  c.a = nz(c, h & 0x40);
  add_cycles(g, 22 + page_cross(AREA_R1, b) + page_cross(AREA_R3, b));
  if (c.a == 0) {
    add_cycles(g, 1);
  } else {
    // Beside the area's entrance on the map, on the side the hero left by.
    const uint8_t o = c.x = ram_at(g, OW_WAY);
    const bool t = row & 0x80;
    c.a = static_cast<uint8_t>(row << 1);
    set_c(c, t);
    if (o < 4) {
      add_cycles(g, 8);
      inc_ram(g, OW_COLUMN);
      c.x = nz(c, static_cast<uint8_t>((t ? o : ram_at(g, PROBE_STEP)) - 1));
      add_cycles(g, t ? 20 : 17);
      if (c.x == 0) {
        add_cycles(g, 5);
      } else {
        dec_ram(g, OW_COLUMN);
        dec_ram(g, OW_COLUMN);
        add_cycles(g, 14);
      }
    } else {
      add_cycles(g, 9);
      inc_ram(g, OW_ROW);
      if (t) {
        c.a = static_cast<uint8_t>(o >> 2);
        set_c(c, o & 2);
        c.x = nz(c, static_cast<uint8_t>(c.a - 1));
        add_cycles(g, 26);
      } else {
        c.x = nz(c, static_cast<uint8_t>(ram_at(g, PROBE_STEP) - 1));
        add_cycles(g, 17);
      }
      if (c.x == 0) {
        add_cycles(g, 6);
      } else {
        dec_ram(g, OW_ROW);
        dec_ram(g, OW_ROW);
        add_cycles(g, 17);
      }
    }
  }
  add_cycles(g, 6);
  if (!call(g, SWAP_TO_PRG0, 0xCCFB)) return;
  inc_ram(g, GAME_MODE);
  add_cycles(g, 15);
}

void sv_side_exit(Game& g) {
  Cpu& c = g.cpu;
  add_cycles(g, 6);
  if (!call(g, HIDE_SPRITES, 0xCF4E)) return;
  uint8_t a = 0;
  uint8_t c6 = 0;
  if (!exit_start(g, 0xCF51, a, c6)) return;
  const uint8_t r7 = ram_at(g, WORLD);
  if (r7 != 0) {
    add_cycles(g, 11);
  } else if (a >= AREAS_SHARING_0) {
    // Outside the worlds the high areas share area 0's exits.
    a = 0;
    c6 = 0;
    add_cycles(g, 16);
  } else {
    add_cycles(g, 15);
  }
  exit_index(g, a, c6);
  const uint8_t d = read(g, abs_index(EXIT_TABLE, c.y));
  set_ram(g, stack_addr(c.sp, 0), d);
  add_cycles(g, 22 + (c.y >= 4 ? 1 : 0));

  if (d >= EXIT_TO_OVERWORLD) {
    set_c(c, false);
    c.a = adc(c, d & 3, ram_at(g, LOCATION));
    set_ram(g, LOCATION, c.a);
    set_ram(g, SFX_PULSE1, 0);
    set_ram(g, SIDE_EXIT_CODE, 0);
    c.y = 0x90;
    write(g, 0x4000, 0x90);
    c.a = nz(c, 1);
    if (r7 != 0) {
      if (!inner(g, 0xCF8F, mark_eb)) return;
      add_cycles(g, 57);
      c.y = 0;
      set_ram(g, WORLD, 0);
      inc_ram(g, EXIT_COUNT);
      c.a = nz(c, 0);
      set_ram(g, GAME_MODE, 0);
      return add_cycles(g, 27);
    }
    set_ram(g, SIDE_EXIT_CODE, 4);
    set_ram(g, GAME_MODE, 1);
    c.y = nz(c, ram_at(g, REGION));
    if (c.y != 0) return add_cycles(g, 67);
    c.y = nz(c, ram_at(g, SCENE));
    if (c.y != 0) return add_cycles(g, 73);
    set_ram(g, SIDE_EXIT_CODE, 0);
    return add_cycles(g, 76);
  }

  set_ram(g, SCENE, static_cast<uint8_t>(d >> 2));
  const uint8_t x = c.x = ram_at(g, EXIT_KEEP_KIND);
  set_ram(g, ENTRY_FLAG, d & 1);
  uint64_t k = 20;
  if (x == 0) {
    set_ram(g, ENTRY_PAGE, d & 3);
    k = 25;
  }
  uint64_t w = 15;
  if (d < 0x90) {
    const uint8_t n = ram_at(g, HOUSE);
    w = 21;
    if (n != 0) {
      set_c(c, false);
      set_ram(g, ENTRY_PAGE, adc(c, n, 4));
      set_ram(g, HOUSE, static_cast<uint8_t>(n - 1));
      w = 37;
      if (n == 1) {
        const uint8_t q = c.a = ram_at(g, SCENE_KIND);
        compare(c, q, 7);
        w = 45;
        if (q != 7) {
          if (!inner(g, 0xCFE7, mark_eb)) return;
          add_cycles(g, k + 61);
          set_ram(g, RESPAWN_KIND, 2);
          c.a = MODE_EXIT_7;
          set_ram(g, GAME_MODE, c.a);
          set_n(c, false);
          set_z(c, false);
          return add_cycles(g, 21);
        }
      }
    }
  }
  // The entry-kind test before the mode leaves C set.
  set_c(c, true);
  const uint64_t m = to_mode_7(g);
  add_cycles(g, k + w + m + 12);
}

void sv_door_exit(Game& g) {
  Cpu& c = g.cpu;
  uint8_t a = 0;
  uint8_t c6 = 0;
  if (!exit_start(g, 0xCFFE, a, c6)) return;
  exit_index(g, a, c6);
  // The door's target comes from the bank the first step selected.
  const uint8_t y = c.y;
  const uint8_t d = prg_byte(g, abs_index(DOOR_EXITS, y));
  set_ram(g, SCENE, static_cast<uint8_t>(d >> 2));
  set_ram(g, ENTRY_PAGE, d & 3);
  set_ram(g, ENTRY_FLAG, d & 1);
  set_c(c, false);
  c.a = c.x = adc(c, ram_at(g, HOUSE), 4);
  add_cycles(g, page_cross(DOOR_EXITS, y) ? 61 : 59);
  if (!inner(g, 0xD027, sv_exit_bookkeeping)) return;
  if (!inner(g, 0xD02A, [](Game& game) { add_cycles(game, to_mode_7(game) + 18); })) return;
  const uint8_t n = ram_at(g, HOUSE);
  c.x = nz(c, static_cast<uint8_t>(n - 1));
  if (n != 1) return add_cycles(g, 15);
  const uint8_t q = c.a = ram_at(g, SCENE_KIND);
  compare(c, q, 7);
  if (q == 7) return add_cycles(g, 23);
  set_ram(g, RESPAWN_KIND, 8);
  c.a = nz(c, 0x80);
  set_ram(g, MUSIC, 0x80);
  add_cycles(g, 33);
}

void sv_elev_exit(Game& g) {
  Cpu& c = g.cpu;
  uint8_t a = 0;
  uint8_t c6 = 0;
  if (!exit_start(g, 0xC646, a, c6)) return;
  const uint8_t e = ram_at(g, ELEVATOR_CONTROL);
  set_c(c, c6);
  c.a = c.y = adc(c, static_cast<uint8_t>(a << 2), 1);
  if (e == ELEVATOR_FURTHER) c.a = c.y = nz(c, static_cast<uint8_t>(c.y + 1));
  add_cycles(g, e == ELEVATOR_FURTHER ? 20 : 19);

  const uint8_t d = read(g, abs_index(EXIT_TABLE, c.y));
  set_ram(g, SCENE, static_cast<uint8_t>(d >> 2));
  const auto p = static_cast<uint8_t>(d & 3);
  set_ram(g, HERO_X_PAGE, p);
  set_ram(g, CAMERA_X_PAGE, p);
  set_ram(g, SPAWN_PAGE_LIMIT, static_cast<uint8_t>(p + 1));
  set_ram(g, SPAWN_PAGE, p == 0 ? 3 : static_cast<uint8_t>(p - 1));
  c.x = 4;
  set_ram(g, ENTRY_PAGE, 4);
  add_cycles(g, (page_cross(EXIT_TABLE, c.y) ? 61 : 59) + (p == 0 ? 2 : 1));
  if (!inner(g, 0xC683, sv_exit_bookkeeping)) return;
  inc_ram(g, ELEVATOR_EXITS);
  add_cycles(g, 9);
  c.a = 0;
  set_ram(g, ROUTINE_INDEX, 0);
  inc_ram(g, READY_FLAG);
  inc_ram(g, GAME_MODE);
  add_cycles(g, 27);
}

void sv_exit_bookkeeping(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  const uint8_t f = ram_at(g, CAMERA_X);
  const uint8_t m = ram_at(g, CAMERA_X_PAGE);
  const auto f16 = static_cast<uint8_t>(f & 0xF0);
  write(g, abs_index(EXIT_SCROLL_X, x), ram_at(g, SCROLL_X_SHADOW) & 0xF0);
  write(g, abs_index(EXIT_SPAWN_EDGE_BITS, x), ram_at(g, SPAWN_EDGE_BITS));
  write(g, abs_index(EXIT_CAMERA_X, x), f16);

  // The scroll X less $60, its flags pushed under it.
  const uint8_t entry_p = c.p;
  set_c(c, true);
  sbc(c, f16, 0x60);
  const uint8_t p1 = c.p;
  set_ram(g, stack_addr(c.sp, 0), f16);
  set_ram(g, stack_addr(c.sp, -1), p1 | 0x30);
  const bool past_60 = f16 >= 0x60;
  const auto l = static_cast<uint8_t>(((f >> 4) - 6) & 0x0F);
  write(g, abs_index(EXIT_SPAWN_COLUMN, x), l | 1);
  write(g, abs_index(EXIT_LEFT_COLUMN, x), l & 0x0E);
  write(g, abs_index(EXIT_CAMERA_PAGE, x), m);
  const auto left = static_cast<uint8_t>((m + (past_60 ? 1 : 0) - 1) & 3);
  write(g, abs_index(EXIT_SPAWN_PAGE, x), left);
  write(g, abs_index(EXIT_LEFT_PAGE, x), left);

  // The scroll X plus $60, with its flags in the same stack cell.
  c.p = entry_p;
  set_c(c, false);
  const uint8_t sum = adc(c, f16, 0x60);
  set_ram(g, stack_addr(c.sp, 0), c.p | 0x30);
  write(g, abs_index(EXIT_SPAWN_COLUMN_RIGHT, x), static_cast<uint8_t>((sum & 0xE0) >> 4));
  write(g, abs_index(EXIT_SPAWN_PAGE_LIMIT, x), adc(c, m, 1) & 3);
  c.p = static_cast<uint8_t>((c.p & ~0x10) | 0x20);

  set_ram(g, abs_index(EXIT_HERO_PAGE, x), ram_at(g, HERO_X_PAGE));
  c.a = nz(c, ram_at(g, HERO_X) & 0xF0);
  set_ram(g, abs_index(EXIT_HERO_X, x), c.a);
  add_cycles(g, 156);
}

}  // namespace qn_core::routines::sideview
