#include "qn_core/routines/player.hpp"

#include <array>

#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::player {

using namespace kit;

namespace {

// Where the death check hands the rest of its ROM routine over.
constexpr uint16_t DEATH_CHECK_REST = 0xD3E9;
constexpr uint16_t DEATH_STARTS = 0xE18A;

// Fixed-bank tables, read through the bus at every call.
constexpr uint16_t BODY_BOX_Y = 0xE971;     // by pose
constexpr uint16_t BODY_BOX_H = 0xE973;     // by pose
constexpr uint16_t SWORD_BOX_X = 0xE99C;    // sword right of the hero, left of it
constexpr uint16_t SWORD_BOX_Y = 0xE99E;    // by stance
constexpr uint16_t SWORD_BOX_H = 0xE9A0;    // by stance
constexpr uint16_t SWORD_WIDTH = 0xE9B5;    // the operand of the ROM's width load
constexpr uint16_t SHIELD_BOX_X = 0xE9D4;   // by facing - 1
constexpr uint16_t SHIELD_BOX_Y = 0xE9D6;   // by pose
constexpr uint16_t FAIRY_BOB = 0xEBB0;      // 8 offsets by frame counter / 8

// Combat tables: cartridge RAM by enemy type, fixed-bank tables by the values named.
constexpr uint16_t TYPE_ATTRIBUTES = 0x6DD5;  // bit 4: the hit's operand path, bit 5: deflects the sword
constexpr uint16_t TYPE_DAMAGE_CLASS = 0x6DF9;  // low nibble
constexpr uint16_t TYPE_BOX = 0x6E1D;           // index into ENEMY_BOXES
constexpr uint16_t TYPE_SWORD_PROOF = 0x6E41;   // bit 4: the sword cannot hit
constexpr uint16_t DAMAGE_TABLE = 0xE2AE;       // 8 columns (life level) per class
constexpr uint16_t BLOCK_PUSH = 0xE369;         // by facing side + 2
constexpr uint16_t RECOIL_SPEED = 0xE36C;       // by side + 1, strong recoil + 2 more
constexpr uint16_t KNOCKBACK_SPEED = 0xE556;    // by side
constexpr uint16_t SWORD_DAMAGE = 0xE66C;       // by attack level
constexpr uint16_t ENEMY_BOXES = 0xE8FA;        // X offset, width, Y offset, height
// The hit routine's operands: the effect byte, the type it singles out and that type's effect.
constexpr uint16_t HIT_EFFECT_OPERAND = 0xE2FE;
constexpr uint16_t HIT_SPECIAL_TYPE = 0xE300;
constexpr uint16_t HIT_SPECIAL_EFFECT = 0xE304;

// Where the combat routines go on.
constexpr uint16_t ENEMY_DEFEATED = 0xE880;
constexpr uint16_t ITEM_DROP = 0xE771;

constexpr uint8_t FIRST_HERO_ONLY_TYPE = 23;  // types from here on skip the front test
constexpr uint8_t TYPE_NO_SWORD_BOX_13 = 0x13;
constexpr uint8_t TYPE_NO_SWORD_BOX_2 = 2;
constexpr uint8_t TYPE_ONE = 1;

constexpr uint8_t STANCE_LOW = 8;
constexpr uint8_t STANCE_HIGH = 9;

// The facing computation where the ROM saves the enemy's facing around it: the hero's side
// stays in Y, the enemy's facing is put back.
[[nodiscard]] bool side_of_hero(Game& g, uint16_t ret) {
  const uint16_t facing = zp_index(ENEMY_FACING, g.cpu.x);
  push(g, ram_at(g, facing));
  if (!inner(g, ret, enemy::en_facing)) return false;
  set_ram(g, facing, pull(g));
  return true;
}

// A signed cycle term, once the path is known.
void add_signed(Game& g, int64_t n) { add_cycles(g, static_cast<uint64_t>(n)); }

// The enemy's sword-overlap bit cleared: the end of every sword path that does not hit.
void sword_misses(Game& g) {
  Cpu& c = g.cpu;
  const uint16_t flags = zp_index(ENEMY_FLAGS, c.x);
  c.a = nz(c, ram_at(g, flags) & 0xDF);
  set_ram(g, flags, c.a);
  set_c(c, false);
}
// ADC with the carry given rather than taken from P.
uint8_t add(Cpu& c, uint8_t a, uint8_t m, bool carry) {
  set_c(c, carry);
  return adc(c, a, m);
}

const std::array<TrapInfo, 13> ENTRIES = {{
    {"bank7_applyGravityMotion", pl_gravity, 70, 0xD19B, FIXED_BANK},
    {"bank7_XY_Movements_Routine", pl_xy_move, 108, 0xD1CE, FIXED_BANK},
    {"bank7_check_if_tovan_died_0494__tovandeath", pl_death_check, 7, 0xD3CC, FIXED_BANK},
    {"bank7_Tovan_Hit_Routine", pl_tovan_hit, 36, 0xE2EF, FIXED_BANK},
    {"bank7_Set_Tovans_Recoil", pl_recoil, 43, 0xE399, FIXED_BANK},
    {"bank7_code37", pl_shield_block, 58, 0xE371, FIXED_BANK},
    {"bank7_code39", pl_enemy_contact, 140, 0xE558, FIXED_BANK},
    {"bank7_Sword_Hit_Detection_maybe__probably_part_of_it_at_least", pl_sword_hit, 27, 0xE677, FIXED_BANK},
    {"bank7_code43", pl_body_box, 52, 0xE975, FIXED_BANK},
    {"bank7_code44", pl_sword_box, 71, 0xE9A2, FIXED_BANK},
    {"bank7_code45", pl_shield_box, 52, 0xE9D8, FIXED_BANK},
    {"bank7_idem__maybe", pl_overlap, 46, 0xE9F9, FIXED_BANK},
    {"bank7_code47", pl_fairy_step, 14, 0xEBB8, FIXED_BANK},
}};

}  // namespace

std::span<const TrapInfo> entries() { return ENTRIES; }

void register_traps(Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

// --- movement ------------------------------------------------------------------------------

void pl_gravity(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  const uint8_t v = ram_at(g, abs_index(HERO_Y_SPEED, x));
  const uint8_t sign = (v & 0x80) ? 0xFF : 0x00;
  c.y = sign;
  set_ram(g, GRAVITY_SIGN, sign);
  set_ram(g, zp_index(HERO_Y, x), add(c, ram_at(g, zp_index(HERO_Y, x)), v, false));
  set_ram(g, zp_index(HERO_Y_HI, x), adc(c, sign, ram_at(g, zp_index(HERO_Y_HI, x))));
  set_ram(g, abs_index(OBJ_Y_FRACTION, x), add(c, ram_at(g, abs_index(OBJ_Y_FRACTION, x)), ram_at(g, GRAVITY_ACCEL), false));
  const uint8_t speed = adc(c, v, 0);  // the fraction's carry; V when $7F becomes $80
  set_ram(g, abs_index(HERO_Y_SPEED, x), speed);
  c.a = speed;
  compare(c, speed, ram_at(g, GRAVITY_LIMIT));
  if (speed == ram_at(g, GRAVITY_LIMIT)) {
    // At the limit the sub-pixel fraction starts again from 0.
    c.a = nz(c, 0);
    set_ram(g, abs_index(OBJ_Y_FRACTION, x), 0);
    add_cycles(g, 11);
  }
  if (sign) add_cycles(g, 1);
}

void pl_xy_move(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  const auto [negative, whole, fraction, sign] = split_velocity(g, ram_at(g, zp_index(HERO_X_SPEED, x)));
  set_ram(g, abs_index(OBJ_X_FRACTION, x), add(c, ram_at(g, abs_index(OBJ_X_FRACTION, x)), fraction, false));
  const bool carry = flag(c, FLAG_C);
  // The ROM keeps the fraction's carry on the stack for a moment.
  set_ram(g, stack_addr(c.sp, 0), carry);
  set_ram(g, zp_index(HERO_X, x), add(c, ram_at(g, zp_index(HERO_X, x)), whole, carry));
  set_ram(g, zp_index(HERO_X_PAGE, x), adc(c, ram_at(g, zp_index(HERO_X_PAGE, x)), sign));
  c.a = add(c, carry, whole, false);
  if (negative) add_cycles(g, 2);
}

void pl_death_check(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, DEATH_REQUEST));
  if (c.a == 0) return redirect(g, DEATH_CHECK_REST);
  c.x = nz(c, ram_at(g, HIT_TIMER));
  if (c.x != 0) {
    add_cycles(g, 6);
    return redirect(g, DEATH_CHECK_REST);
  }
  // The hit that took the last HP has played out: the hero dies, with rendering off.
  set_ram(g, DEATH_REQUEST, 0);
  set_ram(g, SOUND_HERO_EVENT, 1);
  set_ram(g, MODE_STATE, 2);
  write(g, 0x2001, 0);
  c.x = 1;
  c.a = nz(c, 0);
  add_cycles(g, 29);
  redirect(g, DEATH_STARTS);
}

void pl_fairy_step(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t gate = ram_at(g, HERO_INPUT) & 0x06;
  if (gate != 0) {
    c.a = nz(c, gate);
    return;
  }
  add_cycles(g, 60);
  const uint8_t frame = ram_at(g, FRAME_COUNTER);
  const uint8_t bob = read_offset(g, FAIRY_BOB, (frame >> 3) & 7);
  const uint8_t top = add(c, ram_at(g, HERO_Y), 8, false);
  set_ram(g, HERO_SPRITES, adc(c, bob, top));
  set_ram(g, HERO_SPRITES + 3, adc(c, ram_at(g, HERO_SCREEN_X), 12));
  set_ram(g, HERO_SPRITES + 1, static_cast<uint8_t>(0x68 | ((frame >> 1) & 2)));
  set_flag(c, FLAG_V, false);
  const uint8_t timer = ram_at(g, HIT_TIMER);
  if (timer != 0) {
    const uint8_t attr = static_cast<uint8_t>((timer >> 1) & 3);
    set_c(c, timer & 1);
    c.a = c.y = nz(c, attr);
    set_ram(g, HERO_SPRITES + 2, attr);
    add_cycles(g, 5);
  } else {
    set_c(c, false);
    c.a = nz(c, 0);
    c.y = 1;
    set_ram(g, HERO_SPRITES + 2, 1);
  }
}

// --- boxes ---------------------------------------------------------------------------------

// The narrow box at the hero's front, on the side it faces: the shield. An enemy that meets
// it in the contact's front test is blocked.
void pl_shield_box(Game& g) {
  Cpu& c = g.cpu;
  const auto side = static_cast<uint8_t>(ram_at(g, HERO_FACING) - 1);
  const uint8_t dx = read_indexed(g, SHIELD_BOX_X, side);
  set_ram(g, BOX1_X, static_cast<uint8_t>(dx + ram_at(g, HERO_SCREEN_X) + 8));
  set_ram(g, BOX1_W, 5);
  c.y = ram_at(g, HERO_POSE_INDEX);
  const uint8_t dy = read_indexed(g, SHIELD_BOX_Y, c.y);
  set_ram(g, BOX1_Y, add(c, ram_at(g, HERO_Y), dy, false));
  set_ram(g, BOX1_H, 12);
  c.a = nz(c, 12);
}

// The box around the hero's body, whichever way it faces: an enemy the shield did not block
// that meets it hurts the hero.
void pl_body_box(Game& g) {
  Cpu& c = g.cpu;
  const auto left = static_cast<uint8_t>(ram_at(g, HERO_SCREEN_X) + 9);
  set_ram(g, BOX1_X, left);
  set_ram(g, BOX1_W, 13);
  c.y = ram_at(g, HERO_POSE_INDEX);
  const uint8_t dy = read_indexed(g, BODY_BOX_Y, c.y);
  const uint8_t height = read_indexed(g, BODY_BOX_H, c.y);
  set_ram(g, BOX1_Y, add(c, ram_at(g, HERO_Y), dy, false));
  set_ram(g, BOX1_H, height);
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
  const bool left = sword_x < ram_at(g, HERO_SCREEN_X);
  if (left) add_cycles(g, 1);
  set_ram(g, BOX1_X, static_cast<uint8_t>(read_offset(g, SWORD_BOX_X, left) + sword_x));
  set_ram(g, BOX1_W, prg_byte(g, SWORD_WIDTH));
  const uint8_t stance = ram_at(g, HERO_STATE);
  c.y = (stance == STANCE_LOW || stance == STANCE_HIGH) ? 1 : 0;
  if (stance == STANCE_HIGH) add_cycles(g, 3);
  if (c.y == 0) add_cycles(g, 2);
  const uint8_t dy = read_offset(g, SWORD_BOX_Y, c.y);
  const uint8_t height = read_offset(g, SWORD_BOX_H, c.y);
  set_ram(g, BOX1_Y, add(c, ram_at(g, SWORD_Y), dy, false));
  set_ram(g, BOX1_H, height);
  c.a = nz(c, height);
}

void pl_overlap(Game& g) {
  Cpu& c = g.cpu;
  const auto distance = [&](uint16_t near2, uint16_t near1, uint16_t size2) {
    const auto t = static_cast<uint8_t>(ram_at(g, near2) - ram_at(g, near1) + ram_at(g, size2));
    set_ram(g, OVERLAP_SCRATCH, t);
    return t;
  };
  const auto within = [&](uint16_t size1, uint16_t size2, uint8_t t) {
    c.a = add(c, ram_at(g, size1), ram_at(g, size2), false);
    const bool v = flag(c, FLAG_V);
    compare(c, c.a, t);
    set_flag(c, FLAG_V, v);
    return flag(c, FLAG_C);
  };
  if (within(BOX1_H, BOX2_H, distance(BOX2_Y, BOX1_Y, BOX2_H))) {
    add_cycles(g, within(BOX1_W, BOX2_W, distance(BOX2_X, BOX1_X, BOX2_W)) ? 43 : 40);
  }
  c.x = nz(c, ram_at(g, CURRENT_OBJECT));
}

// --- combat ----------------------------------------------------------------------------------

void pl_tovan_hit(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t type = ram_at(g, zp_index(ENEMY_TYPE, c.x));
  const uint8_t flashing = ram_at(g, INVULNERABLE);
  if (flashing != 0) {
    // Still invulnerable: only the damage class is looked up.
    set_ram(g, DAMAGE, read_indexed(g, TYPE_DAMAGE_CLASS, type) & 0x0F);
    c.a = nz(c, flashing);
    c.y = type;
    set_z(c, false);
    set_c(c, false);
    return;
  }
  int64_t k = 37;
  const uint8_t attributes = read_indexed(g, TYPE_ATTRIBUTES, type);
  if (attributes & 0x10) {
    const uint8_t special = prg_byte(g, HIT_SPECIAL_TYPE);
    if (type != special) {
      set_ram(g, HIT_EFFECT, prg_byte(g, HIT_EFFECT_OPERAND));
      set_c(c, type >= special);
      set_z(c, false);
      k = 42;
    } else {
      const uint8_t effect = prg_byte(g, HIT_SPECIAL_EFFECT);
      set_ram(g, HIT_EFFECT, effect);
      set_c(c, true);
      set_z(c, effect == 0);
      k = 43;
    }
  } else {
    set_ram(g, HIT_EFFECT, 0);
  }
  set_ram(g, DAMAGE, read_indexed(g, TYPE_DAMAGE_CLASS, type) & 0x0F);
  set_ram(g, SOUND_HERO_HURT, 1);
  set_ram(g, RECOIL_STRONG, 1);
  c.a = nz(c, 1);
  if (!inner(g, 0xE31C, pl_recoil)) return;

  const uint8_t dclass = ram_at(g, DAMAGE);
  const auto column = static_cast<uint8_t>((dclass << 3) + ((dclass >> 5) & 1) + ram_at(g, LIFE_LEVEL));
  uint8_t damage = read_indexed(g, DAMAGE_TABLE, column);
  int64_t k2 = 85;
  if (ram_at(g, HALF_DAMAGE) != 0) {
    damage >>= 1;
    k2 = 86;
  }
  set_ram(g, DAMAGE, damage);
  const uint8_t hp = ram_at(g, HP);
  set_c(c, true);
  set_ram(g, HP, sbc(c, hp, damage));
  set_ram(g, HIT_SPELL_FLAGS, ram_at(g, HIT_SPELL_FLAGS) | 0x40);
  int64_t k3 = 29;
  if (hp < damage) {
    // The hit took more than was left: HP stops at 0 and the death check is asked for.
    set_ram(g, HP, 0);
    set_ram(g, DEATH_REQUEST, static_cast<uint8_t>(ram_at(g, DEATH_REQUEST) + 1));
    k3 = 40;
  }
  set_ram(g, HIT_TIMER, 0x20);
  set_ram(g, INVULNERABLE, 4);
  set_ram(g, ACTION_TIMER, 0);
  set_ram(g, HERO_FLAGS, ram_at(g, HERO_FLAGS) & 0xFB);
  set_ram(g, HERO_Y_SPEED, 0xFE);
  c.a = 0xFE;
  c.y = ram_at(g, HALF_DAMAGE);
  set_n(c, true);
  set_z(c, false);
  set_c(c, true);
  add_signed(g, k + k2 + k3 + 4);
}

void pl_recoil(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t blocked = ram_at(g, HERO_FLAGS) & 3;
  set_ram(g, RECOIL_BLOCKED, blocked);
  if (!side_of_hero(g, 0xE3A4)) return;
  const uint8_t facing = ram_at(g, zp_index(ENEMY_FACING, c.x));
  const auto next = static_cast<uint8_t>(c.y + 1);
  if (next == blocked) {
    // Pushed towards the blocked side: no recoil.
    c.a = facing;
    c.y = next;
    compare(c, next, blocked);
    return;
  }
  const bool strong = ram_at(g, RECOIL_STRONG) != 0;
  const auto side = static_cast<uint8_t>(c.y + (strong ? 3 : 1));
  add_cycles(g, strong ? 15 : 12);
  const uint8_t speed = read_indexed(g, RECOIL_SPEED, side);
  set_ram(g, HERO_X_SPEED, speed);
  c.a = nz(c, speed);
  c.y = side;
  set_c(c, next > blocked);
}

void pl_shield_block(Game& g) {
  Cpu& c = g.cpu;
  set_ram(g, RECOIL_STRONG, 0);
  int64_t k = -3;
  if (ram_at(g, BLOCK_FLAG) == 0) {
    c.a = nz(c, 0x18);
    set_ram(g, BLOCK_TIMER, 0x18);
    if (!inner(g, 0xE380, pl_recoil)) return;
    k = 51;
  }
  set_n(c, false);
  set_z(c, false);
  if (!side_of_hero(g, 0xE386)) return;
  const auto side = static_cast<uint8_t>(c.y + 2);
  const uint8_t push_speed = read_indexed(g, BLOCK_PUSH, side);
  const uint8_t stun = ram_indexed(g, ENEMY_STUN, c.x);
  c.y = stun;
  if (stun == 0) {
    c.a = push_speed;
    set_z(c, true);
    set_n(c, false);
    add_signed(g, k + 3);
  } else {
    // A stunned enemy is pushed twice as far.
    c.a = asl(c, push_speed);
    add_signed(g, k + 4);
  }
  set_ram(g, abs_index(ENEMY_PUSH, c.x), c.a);
}

void pl_enemy_box(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t offset = ram_at(g, zp_index(ENEMY_OAM_OFFSET, c.x));
  c.y = offset;
  const uint8_t top = ram_indexed(g, ENEMY_SPRITES, offset);
  const uint8_t left = ram_indexed(g, ENEMY_SPRITES + 3, offset);
  set_ram(g, BOX2_Y, add(c, top, 9, false));
  set_ram(g, BOX2_H, 1);
  set_ram(g, BOX2_X, left);
  c.a = adc(c, left, 14);
  if (!flag(c, FLAG_C)) {
    set_ram(g, BOX2_W, 14);
    add_cycles(g, 47);
  } else {
    // Past the right screen edge: the box ends there.
    c.a = nz(c, static_cast<uint8_t>(0xFF - left));
    set_ram(g, BOX2_W, c.a);
    add_cycles(g, 54);
  }
}

void pl_enemy_contact(Game& g) {
  Cpu& c = g.cpu;
  int64_t k = 0;
  bool front_test = true;
  const uint8_t all_types = ram_at(g, FRONT_TEST_ALL);
  if (all_types != 0) {
    c.a = nz(c, all_types);
    k = 123;
  } else {
    c.a = ram_at(g, zp_index(ENEMY_TYPE, c.x));
    compare(c, c.a, FIRST_HERO_ONLY_TYPE);
    front_test = c.a < FIRST_HERO_ONLY_TYPE;
    k = front_test ? 130 : 131;
  }
  if (front_test) {
    // The enemy's front against the hero's shield side: a block.
    if (!inner(g, 0xE565, pl_enemy_box) || !inner(g, 0xE568, pl_shield_box) || !inner(g, 0xE56B, pl_overlap)) return;
    if (flag(c, FLAG_C)) {
      set_ram(g, SOUND_HERO_EVENT, 2);
      set_ram(g, BLOCK_FLAG, 0);
      c.a = nz(c, 0);
      add_signed(g, k - 67);
      return pl_shield_block(g);
    }
    k += 119;
  }
  if (!inner(g, 0xE57B, pl_enemy_box) || !inner(g, 0xE57E, pl_body_box) || !inner(g, 0xE581, pl_overlap)) return;
  if (!flag(c, FLAG_C)) return add_signed(g, k - 131);
  if (!inner(g, 0xE586, pl_tovan_hit)) return;
  if (!flag(c, FLAG_C)) return add_signed(g, k - 87);
  const uint8_t knockback = ram_indexed(g, ENEMY_KNOCKBACK, c.x);
  c.a = knockback;
  if (knockback < 2) {
    set_n(c, true);
    set_z(c, false);
    set_c(c, false);
    return add_signed(g, k - 79);
  }
  const uint8_t fall = ram_at(g, HERO_Y_SPEED);
  set_ram(g, HERO_Y_SPEED, static_cast<uint8_t>(fall << 1));
  set_c(c, fall & 0x80);
  // The enemy keeps the facing the computation gives it.
  if (!inner(g, 0xE595, enemy::en_facing)) return;
  const uint8_t speed = read_indexed(g, KNOCKBACK_SPEED, c.y);
  set_ram(g, HERO_X_SPEED, speed);
  c.a = nz(c, speed);
  add_signed(g, k - 61);
}

void pl_sword_hit(Game& g) {
  Cpu& c = g.cpu;
  c.a = ram_at(g, SWORD_Y);
  if (c.a == 0xF8) return sword_misses(g);
  uint8_t type = ram_at(g, zp_index(ENEMY_TYPE, c.x));
  c.y = type;
  const uint8_t proof = read_indexed(g, TYPE_SWORD_PROOF, type);
  if (proof & 0x10) {
    sword_misses(g);
    return add_cycles(g, 12);
  }
  c.a = ram_at(g, zp_index(ENEMY_SLOT_STATE, c.x));
  if (c.a != 1) {
    sword_misses(g);
    return add_cycles(g, 20);
  }
  if (!inner(g, 0xE68F, pl_sword_box)) return;
  set_ram(g, BLOCK_FLAG, 0);
  c.a = 0;
  type = ram_at(g, zp_index(ENEMY_TYPE, c.x));
  c.y = type;
  if (type == TYPE_NO_SWORD_BOX_13 || type == TYPE_NO_SWORD_BOX_2) {
    set_z(c, true);
    set_n(c, false);
    set_c(c, false);
    return add_cycles(g, type == TYPE_NO_SWORD_BOX_13 ? 100 : 104);
  }
  set_c(c, type > 1);
  set_z(c, false);
  set_n(c, static_cast<uint8_t>(type - 2) & 0x80);

  // The enemy's box from its type, written by a subroutine whose return word the ROM leaves.
  set_ram(g, stack_addr(c.sp, 0), 0xE6);
  set_ram(g, stack_addr(c.sp, -1), 0xA0);
  const uint8_t box = read_indexed(g, TYPE_BOX, type);
  const auto j = static_cast<uint8_t>(box << 2);
  uint8_t b[4];
  for (int n = 0; n < 4; ++n) {
    const auto base = static_cast<uint16_t>(ENEMY_BOXES + n);
    b[n] = read_offset(g, base, j);
    add_cycles(g, (base + j) >= 0xE900 ? 1 : 0);
  }
  const auto left = static_cast<uint8_t>(ram_at(g, ENEMY_SCREEN_X) + b[0]);
  set_ram(g, BOX2_X, left);
  set_ram(g, BOX2_W, b[1]);
  set_ram(g, BOX2_Y, add(c, ram_at(g, zp_index(ENEMY_Y, c.x)), b[2], false));
  set_ram(g, BOX2_H, b[3]);
  c.a = adc(c, left, b[1]);
  if (!flag(c, FLAG_C)) {
    add_cycles(g, 68);
  } else {
    c.a = nz(c, static_cast<uint8_t>(0xFF - left));
    set_ram(g, BOX2_W, c.a);
    add_cycles(g, 75);
  }
  c.y = j;

  if (!inner(g, 0xE6A3, pl_overlap)) return;
  if (!flag(c, FLAG_C)) {
    sword_misses(g);
    return add_cycles(g, 173);
  }
  type = ram_at(g, zp_index(ENEMY_TYPE, c.x));
  c.y = type;
  const uint8_t attributes = read_indexed(g, TYPE_ATTRIBUTES, type);
  if (attributes & 0x20) {
    c.a = 0x20;
    return pl_sword_deflect(g, static_cast<uint8_t>(c.p & ~(FLAG_N | FLAG_Z)));
  }
  c.a = 0;
  uint64_t b_cycles = 222;
  if (type == TYPE_ONE) {
    const uint8_t stun = ram_indexed(g, ENEMY_STUN, c.x);
    if (stun != 0) {
      c.a = stun;
      set_n(c, stun & 0x80);
      set_z(c, false);
      set_c(c, false);
      return add_cycles(g, 198);
    }
    b_cycles = 227;
  }
  const uint8_t stance = ram_at(g, HERO_STATE);
  if (stance == STANCE_LOW) {
    if (ram_at(g, HERO_Y) < ram_at(g, zp_index(ENEMY_Y, c.x))) {
      sword_misses(g);
      return add_cycles(g, b_cycles + 9);
    }
    set_ram(g, HERO_Y_SPEED, 0);
    set_c(c, true);
    b_cycles += 22;
  } else {
    set_c(c, stance > 7);
    b_cycles += 4;
  }
  set_n(c, false);
  const uint16_t flags = zp_index(ENEMY_FLAGS, c.x);
  if (ram_at(g, flags) & 0x20) {
    // The sword was already in the enemy last frame: one hit per swing.
    c.a = 0x20;
    set_z(c, false);
    set_n(c, false);
    return add_cycles(g, b_cycles - 11);
  }
  set_ram(g, flags, ram_at(g, flags) | 0x20);
  c.a = stance;
  uint64_t m = 26;
  if (stance == STANCE_HIGH) {
    set_ram(g, HERO_Y_SPEED, 0xFE);
    c.a = 0xFE;
    m = 36;
  }
  c.y = ram_at(g, ATTACK_LEVEL);
  set_ram(g, abs_index(ENEMY_STUN, c.x), 0x30);
  set_ram(g, SOUND_STRIKE, 0x10);
  const uint16_t hp_cell = zp_index(ENEMY_HP, c.x);
  const uint8_t damage = read_offset(g, SWORD_DAMAGE, c.y);
  add_cycles(g, (SWORD_DAMAGE + c.y) >= 0xE700 ? 1 : 0);
  set_c(c, true);
  const uint8_t hp = sbc(c, ram_at(g, hp_cell), damage);
  set_ram(g, hp_cell, hp);
  c.a = hp;
  const uint64_t c0 = b_cycles + m;
  type = ram_at(g, zp_index(ENEMY_TYPE, c.x));
  if (hp == 0 || !flag(c, FLAG_C)) {
    const uint64_t n = c0 + (hp == 0 ? 33 : 35);
    c.y = type;
    set_c(c, type >= 1);
    set_z(c, type == 1);
    if (type == TYPE_ONE) return pl_defeated_enemy_drop(g, c.p, n + 9);
    set_n(c, static_cast<uint8_t>(type - 1) & 0x80);
    redirect(g, ENEMY_DEFEATED);
    return add_cycles(g, n - 16);
  }
  c.a = type;
  if (type == TYPE_ONE) {
    set_n(c, false);
    set_z(c, true);
    return pl_defeated_enemy_drop(g, c.p, c0 + 43);
  }
  c.a = stance;
  compare(c, stance, STANCE_HIGH);
  if (stance == STANCE_HIGH) {
    set_c(c, true);
    return add_cycles(g, c0 + 31);
  }
  inner_jsr_frame(g, 0xE747, pl_shield_block);
  if (faulted(g)) return;
  set_c(c, true);
  add_cycles(g, c0 + 94);
}

void pl_sword_deflect(Game& g, uint8_t p) {
  Cpu& c = g.cpu;
  set_ram(g, SOUND_HERO_EVENT, 2);
  set_ram(g, BLOCK_FLAG, 0);
  drop_word(g);
  const uint8_t stance = ram_at(g, HERO_STATE);
  c.a = stance;
  c.p = p;
  if (stance == STANCE_HIGH) {
    set_ram(g, HERO_Y_SPEED, 0xFE);
    c.a = 0xFE;
    set_n(c, true);
    set_c(c, true);
    set_z(c, false);
    return add_cycles(g, 213);
  }
  set_c(c, stance > 8);
  set_n(c, static_cast<uint8_t>(stance - 9) & 0x80);
  set_z(c, false);
  add_cycles(g, 263);
  pl_shield_block(g);
}

void pl_defeated_enemy_drop(Game& g, uint8_t p, uint64_t cycles) {
  Cpu& c = g.cpu;
  const uint8_t item = ram_at(g, zp_index(ENEMY_CODE, c.x)) & 0x7F;
  c.a = item;
  c.p = p;
  const auto nothing = [&](bool carry, uint64_t n) {
    set_ram(g, abs_index(ENEMY_STUN, c.x), 0);
    set_ram(g, SOUND_STRIKE, 0);
    c.a = 0;
    set_z(c, true);
    set_n(c, false);
    set_c(c, carry);
    add_cycles(g, n);
  };
  const auto drop = [&](bool n, bool z, bool carry, uint64_t count) {
    set_n(c, n);
    set_z(c, z);
    set_c(c, carry);
    redirect(g, ITEM_DROP);
    add_cycles(g, count);
  };
  if (item < 8) return nothing(false, cycles);
  if (item <= 13) return drop(true, false, false, cycles - 12);
  if (item == 16) return drop(flag(c, FLAG_N), true, true, cycles - 8);
  if (item == 17) return drop(false, true, true, cycles - 4);
  nothing(item >= 18, cycles + 11);
}

}  // namespace qn_core::routines::player
