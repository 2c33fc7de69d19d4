/*
 * Replaces fixed-bank ROM routines for hero motion, the death check, the fairy and hit boxes with
 * native handlers that update RAM, A, X, Y and the flags directly. Each entry pairs a name and
 * handler with a base cycle count, an address and bank 7. register_player_traps inserts all
 * thirteen entries into the trap table. Handlers read RAM and fixed-bank tables, add cycles for
 * the ROM's slower paths, and some redirect to another ROM address instead of returning.
 */
#include "qn_core/player_traps.hpp"

#include <array>

#include "qn_core/bank7_common.hpp"
#include "qn_core/enemy_traps.hpp"

namespace qn_core::player_traps {

using namespace bank7_common;
using cpu::FLAG_C;
using cpu::FLAG_N;
using cpu::FLAG_V;
using cpu::FLAG_Z;
using traps::TrapInfo;

namespace {

constexpr uint8_t FIXED_BANK = 7;

// Where the death check hands the rest of its ROM routine over.
constexpr uint16_t DEATH_CHECK_REST = 0xD3E9;
constexpr uint16_t DEATH_STARTS = 0xE18A;

// Fixed-bank tables, read through the bus at every call.
constexpr uint16_t SHIELD_BOX_Y = 0xE971;   // by pose
constexpr uint16_t SHIELD_BOX_H = 0xE973;   // by pose
constexpr uint16_t SWORD_BOX_X = 0xE99C;    // sword right of the hero, left of it
constexpr uint16_t SWORD_BOX_Y = 0xE99E;    // by stance
constexpr uint16_t SWORD_BOX_H = 0xE9A0;    // by stance
constexpr uint16_t SWORD_WIDTH = 0xE9B5;    // the operand of the ROM's width load
constexpr uint16_t BODY_BOX_X = 0xE9D4;     // by facing - 1
constexpr uint16_t BODY_BOX_Y = 0xE9D6;     // by pose
constexpr uint16_t FAIRY_BOB = 0xEBB0;      // 8 offsets by frame counter / 8

// Hero states that make pl_sword_box use row 1 of its sword tables.
constexpr uint8_t STANCE_LOW = 8;
constexpr uint8_t STANCE_HIGH = 9;

// A zero-page cell indexed by X wraps in page 0; an absolute one does not.
uint16_t zp(uint16_t base, uint8_t x) { return static_cast<uint16_t>((base + x) & 0xFF); }
// An absolute index can leave page 0: base $F0 with x $20 gives $0110 here, where zp gives $10.
uint16_t abs_x(uint16_t base, uint8_t x) { return static_cast<uint16_t>(base + x); }
// The extra cycle of an indexed read whose address leaves the base's page.
uint64_t page_cross(uint16_t base, uint8_t index) { return ((base + index) ^ base) & 0xFF00 ? 1 : 0; }
uint8_t table(Game& g, uint16_t base, uint8_t index) { return read(g, static_cast<uint16_t>(base + index)); }

void set_c(Cpu& c, bool on) { set_flag(c, FLAG_C, on); }
// ADC with the carry given rather than taken from P.
uint8_t add(Cpu& c, uint8_t a, uint8_t m, bool carry) {
  set_c(c, carry);
  return adc(c, a, m);
}

// fire_chain adds each count to cpu.cycles after the handler runs, on top of any add_cycles the
// handler made.
const std::array<TrapInfo, 13> ENTRIES = {{
    {"bank7_applyGravityMotion", pl_gravity, 70, 0xD19B, FIXED_BANK},
    {"bank7_XY_Movements_Routine", pl_xy_move, 108, 0xD1CE, FIXED_BANK},
    {"bank7_check_if_tovan_died_0494__tovandeath", pl_death_check, 7, 0xD3CC, FIXED_BANK},
    {"bank7_Tovan_Hit_Routine", pl_tovan_hit, 36, 0xE2EF, FIXED_BANK},
    {"bank7_Set_Tovans_Recoil", pl_recoil, 43, 0xE399, FIXED_BANK},
    {"bank7_code37", pl_code37, 58, 0xE371, FIXED_BANK},
    {"bank7_code39", pl_code39, 140, 0xE558, FIXED_BANK},
    {"bank7_Sword_Hit_Detection_maybe__probably_part_of_it_at_least", pl_sword_hit, 27, 0xE677, FIXED_BANK},
    {"bank7_code43", pl_shield_box, 52, 0xE975, FIXED_BANK},
    {"bank7_code44", pl_sword_box, 71, 0xE9A2, FIXED_BANK},
    {"bank7_code45", pl_body_box, 52, 0xE9D8, FIXED_BANK},
    {"bank7_idem__maybe", pl_overlap, 46, 0xE9F9, FIXED_BANK},
    {"bank7_code47", pl_fairy_step, 14, 0xEBB8, FIXED_BANK},
}};

}  // namespace

std::span<const TrapInfo> player_entries() { return ENTRIES; }

void register_player_traps(Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

// --- movement ------------------------------------------------------------------------------

void pl_gravity(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  // The Y speed is signed; its sign byte goes to Y, to GRAVITY_SIGN and into the high byte's add.
  const uint8_t v = ram_at(g, abs_x(OBJ_Y_SPEED, x));
  const uint8_t sign = (v & 0x80) ? 0xFF : 0x00;
  c.y = sign;
  set_ram(g, GRAVITY_SIGN, sign);
  // For example, Y $F0 plus speed $20 gives $10 with carry, so the high byte gains 1.
  set_ram(g, zp(OBJ_Y, x), add(c, ram_at(g, zp(OBJ_Y, x)), v, false));
  set_ram(g, zp(OBJ_Y_HI, x), adc(c, sign, ram_at(g, zp(OBJ_Y_HI, x))));
  set_ram(g, abs_x(OBJ_Y_FRACTION, x), add(c, ram_at(g, abs_x(OBJ_Y_FRACTION, x)), ram_at(g, GRAVITY_ACCEL), false));
  const uint8_t speed = adc(c, v, 0);  // the fraction's carry; V when $7F becomes $80
  set_ram(g, abs_x(OBJ_Y_SPEED, x), speed);
  c.a = speed;
  compare(c, speed, ram_at(g, GRAVITY_LIMIT));
  // Only an exact match counts; a speed already past the limit is left unchanged.
  if (speed == ram_at(g, GRAVITY_LIMIT)) {
    // At the limit the sub-pixel fraction starts again from 0.
    c.a = nz(c, 0);
    set_ram(g, abs_x(OBJ_Y_FRACTION, x), 0);
    add_cycles(g, 11);
  }
  if (sign) add_cycles(g, 1);
}

void pl_xy_move(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  // The speed's high nibble, sign-extended, is whole pixels, and its low nibble becomes the
  // fraction: $E8 gives whole $FE and fraction $80.
  const uint8_t v = ram_at(g, zp(OBJ_X_SPEED, x));
  const bool negative = (v & 0x80) != 0;
  const uint8_t whole = static_cast<uint8_t>((v >> 4) | (negative ? 0xF0 : 0x00));
  const uint8_t sign = negative ? 0xFF : 0x00;
  set_ram(g, STEP_FRACTION, static_cast<uint8_t>(v << 4));
  set_ram(g, STEP_WHOLE, whole);
  set_ram(g, STEP_SIGN, sign);
  c.y = sign;
  set_ram(g, abs_x(OBJ_X_FRACTION, x), add(c, ram_at(g, abs_x(OBJ_X_FRACTION, x)), v << 4, false));
  const bool carry = flag(c, FLAG_C);
  // The ROM keeps the fraction's carry on the stack for a moment.
  set_ram(g, stack_addr(c.sp, 0), carry);
  // The fraction add's carry joins the whole add to X, and that add's carry plus the sign goes
  // into the page byte.
  set_ram(g, zp(OBJ_X, x), add(c, ram_at(g, zp(OBJ_X, x)), whole, carry));
  set_ram(g, zp(OBJ_X_PAGE, x), adc(c, ram_at(g, zp(OBJ_X_PAGE, x)), sign));
  // A ends as carry plus whole, and its flags come from that add.
  c.a = add(c, carry, whole, false);
  if (negative) add_cycles(g, 2);
}

void pl_death_check(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, DEATH_REQUEST));
  if (c.a == 0) return redirect(g, DEATH_CHECK_REST);
  c.x = nz(c, ram_at(g, HIT_TIMER));
  // While the hit timer runs, the death waits; this longer path costs six more cycles.
  if (c.x != 0) {
    add_cycles(g, 6);
    return redirect(g, DEATH_CHECK_REST);
  }
  // The hit that took the last HP has played out: the hero dies, with rendering off.
  set_ram(g, DEATH_REQUEST, 0);
  set_ram(g, HIT_MARKER_EC, 1);
  set_ram(g, MODE_STATE, 2);
  write(g, 0x2001, 0);
  c.x = 1;
  c.a = nz(c, 0);
  add_cycles(g, 29);
  // The death sequence starts in ROM with X = 1 and A = 0.
  redirect(g, DEATH_STARTS);
}

void pl_fairy_step(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t gate = ram_at(g, FAIRY_GATE) & 0x06;
  // Setting either bit 1 or bit 2 of FAIRY_GATE skips the fairy, and A keeps the masked bits.
  if (gate != 0) {
    c.a = nz(c, gate);
    return;
  }
  add_cycles(g, 60);
  const uint8_t frame = ram_at(g, FRAME_COUNTER);
  // The bob steps every 8 frames through 8 entries: frame counter 27 picks entry 3.
  const uint8_t bob = table(g, FAIRY_BOB, (frame >> 3) & 7);
  const uint8_t top = add(c, ram_at(g, HERO_Y), 8, false);
  // Sprite Y is hero Y + 8 + bob, and the second add takes the first add's carry.
  set_ram(g, FAIRY_SPRITE, adc(c, bob, top));
  set_ram(g, FAIRY_SPRITE + 3, adc(c, ram_at(g, HERO_SCREEN_X), 12));
  // The tile alternates every four frames: frame 4 gives $6A, frame 0 gives $68.
  set_ram(g, FAIRY_SPRITE + 1, static_cast<uint8_t>(0x68 | ((frame >> 1) & 2)));
  set_flag(c, FLAG_V, false);
  const uint8_t timer = ram_at(g, HIT_TIMER);
  if (timer != 0) {
    // While the hit timer runs, the attribute steps through 0-3 every two timer counts: timer 7
    // gives 3 with carry set.
    const uint8_t attr = static_cast<uint8_t>((timer >> 1) & 3);
    set_c(c, timer & 1);
    c.a = c.y = nz(c, attr);
    set_ram(g, FAIRY_SPRITE + 2, attr);
    add_cycles(g, 5);
  } else {
    set_c(c, false);
    c.a = nz(c, 0);
    c.y = 1;
    set_ram(g, FAIRY_SPRITE + 2, 1);
  }
}

// --- boxes ---------------------------------------------------------------------------------

void pl_body_box(Game& g) {
  Cpu& c = g.cpu;
  // The table is indexed by facing - 1, so facing 1 reads its first byte.
  const auto side = static_cast<uint8_t>(ram_at(g, HERO_FACING) - 1);
  const uint8_t dx = table(g, BODY_BOX_X, side);
  add_cycles(g, page_cross(BODY_BOX_X, side));
  // Box 1's X is the offset plus hero screen X plus 8, wrapped to 8 bits; the box is 5 wide and 12
  // tall.
  set_ram(g, BOX1_X, static_cast<uint8_t>(dx + ram_at(g, HERO_SCREEN_X) + 8));
  set_ram(g, BOX1_W, 5);
  c.y = ram_at(g, HERO_POSE_INDEX);
  const uint8_t dy = table(g, BODY_BOX_Y, c.y);
  add_cycles(g, page_cross(BODY_BOX_Y, c.y));
  set_ram(g, BOX1_Y, add(c, ram_at(g, HERO_Y), dy, false));
  set_ram(g, BOX1_H, 12);
  c.a = nz(c, 12);
}

void pl_shield_box(Game& g) {
  Cpu& c = g.cpu;
  // The shield box starts 9 to the right of the hero's screen X and is 13 wide.
  const auto left = static_cast<uint8_t>(ram_at(g, HERO_SCREEN_X) + 9);
  set_ram(g, BOX1_X, left);
  set_ram(g, BOX1_W, 13);
  c.y = ram_at(g, HERO_POSE_INDEX);
  const uint8_t dy = table(g, SHIELD_BOX_Y, c.y);
  const uint8_t height = table(g, SHIELD_BOX_H, c.y);
  add_cycles(g, page_cross(SHIELD_BOX_Y, c.y) + page_cross(SHIELD_BOX_H, c.y));
  set_ram(g, BOX1_Y, add(c, ram_at(g, HERO_Y), dy, false));
  set_ram(g, BOX1_H, height);
  // A carry from left + 13 means the box would pass $FF: left $F8 gives width $07.
  c.a = adc(c, left, 13);
  if (flag(c, FLAG_C)) {
    // The box would pass the right screen edge: it ends there.
    c.a = nz(c, static_cast<uint8_t>(0xFF - left));
    set_ram(g, BOX1_W, c.a);
    add_cycles(g, 7);
  }
}

void pl_sword_box(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t sword_x = ram_at(g, SWORD_X);
  set_ram(g, stack_addr(c.sp, 0), sword_x);  // the ROM keeps it on the stack for a moment
  // left indexes SWORD_BOX_X: 0 when the sword is right of the hero, 1 when it is left, at one
  // cycle more.
  const bool left = sword_x < ram_at(g, HERO_SCREEN_X);
  if (left) add_cycles(g, 1);
  set_ram(g, BOX1_X, static_cast<uint8_t>(table(g, SWORD_BOX_X, left) + sword_x));
  // The width comes from the operand of the ROM's own load instruction, not a constant.
  set_ram(g, BOX1_W, prg_byte(g, SWORD_WIDTH));
  const uint8_t stance = ram_at(g, HERO_STATE);
  // Stances 8 and 9 pick row 1; any other stance picks row 0 at two cycles more, and stance 9
  // costs three more.
  c.y = (stance == STANCE_LOW || stance == STANCE_HIGH) ? 1 : 0;
  if (stance == STANCE_HIGH) add_cycles(g, 3);
  if (c.y == 0) add_cycles(g, 2);
  const uint8_t dy = table(g, SWORD_BOX_Y, c.y);
  const uint8_t height = table(g, SWORD_BOX_H, c.y);
  set_ram(g, BOX1_Y, add(c, ram_at(g, SWORD_Y), dy, false));
  set_ram(g, BOX1_H, height);
  c.a = nz(c, height);
}

void pl_overlap(Game& g) {
  Cpu& c = g.cpu;
  // distance takes box 2's near edge minus box 1's, plus box 2's size, wraps it to 8 bits and
  // keeps it in OVERLAP_SCRATCH.
  const auto distance = [&](uint16_t near2, uint16_t near1, uint16_t size2) {
    const auto t = static_cast<uint8_t>(ram_at(g, near2) - ram_at(g, near1) + ram_at(g, size2));
    set_ram(g, OVERLAP_SCRATCH, t);
    return t;
  };
  // within returns the carry from comparing size1 + size2 against t, with V restored from the add.
  const auto within = [&](uint16_t size1, uint16_t size2, uint8_t t) {
    c.a = add(c, ram_at(g, size1), ram_at(g, size2), false);
    const bool v = flag(c, FLAG_V);
    compare(c, c.a, t);
    set_flag(c, FLAG_V, v);
    return flag(c, FLAG_C);
  };
  // The X test runs only when the Y test passes, and its result adds 43 or 40 cycles; a miss on Y
  // adds none.
  if (within(BOX1_H, BOX2_H, distance(BOX2_Y, BOX1_Y, BOX2_H))) {
    add_cycles(g, within(BOX1_W, BOX2_W, distance(BOX2_X, BOX1_X, BOX2_W)) ? 43 : 40);
  }
  c.x = nz(c, ram_at(g, CURRENT_OBJECT));
}

}  // namespace qn_core::player_traps

namespace qn_core::player_traps {
void pl_tovan_hit(Game&) {}
void pl_recoil(Game&) {}
void pl_code37(Game&) {}
void pl_code39(Game&) {}
void pl_sword_hit(Game&) {}
void check_shield_e5f3(Game&) {}
void sword_deflect_le654(Game&, uint8_t) {}
void sword_item_le755(Game&, uint8_t, uint64_t) {}
}  // namespace qn_core::player_traps
