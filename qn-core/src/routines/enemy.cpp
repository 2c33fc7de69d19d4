#include "qn_core/routines/enemy.hpp"

#include <array>

#include "qn_core/routines/kit.hpp"
#include "qn_core/routines/player.hpp"

namespace qn_core::routines::enemy {

using namespace kit;

namespace {

// Where the routines go on.
constexpr uint16_t BEHAVIOURS_GO_ON = 0xDE40;  // the common end of the enemy behaviours
constexpr uint16_t HERO_HIT = 0xE2EF;
constexpr uint16_t WALKER_GO_ON = 0xDA47;
constexpr uint16_t FLYER_DIVING = 0xD750;
constexpr uint16_t FLYER_DIVES = 0xD773;
constexpr uint16_t SHOOTER_AIM = 0xD848;
constexpr uint16_t ELEVATOR_LEAVES = 0xE187;

// Cartridge-RAM tables: behaviour addresses by type (low, high), and by type the experience
// class (low nibble), the defeat-counter class (bits 6-7), the drop placement ($FF: special) and
// the removal flags (bit 6: forget the table entry).
constexpr uint16_t BEHAVIOURS = 0x6D8D;
constexpr uint16_t TYPE_EXP_CLASS = 0x6DD5;
constexpr uint16_t TYPE_COUNTER_CLASS = 0x6DF9;
constexpr uint16_t TYPE_DROP_PLACE = 0x6E1D;
constexpr uint16_t TYPE_REMOVAL = 0x6E41;

// Fixed-bank tables.
constexpr uint16_t FLYER_SINK_SPEED = 0xD6DB;   // by level / 2
constexpr uint16_t FLYER_DRIFT_SPEED = 0xD6DD;  // by the hero's side
constexpr uint16_t ELEVATOR_SPEED = 0xD8BF;     // by control / 4
constexpr uint16_t WALKER_JUMP_SPEED = 0xD9FE;  // by the hero's side
constexpr uint16_t PROJ_SPEED_BY_FACING = 0xDB50;
constexpr uint16_t EXP_LOW = 0xDDC0;            // by class
constexpr uint16_t EXP_HIGH = 0xDDDC;
constexpr uint16_t DROP_CODES = 0xE870;
// Operands of the ROM's own immediate loads and compare.
constexpr uint16_t SPECIAL_DROP_X = 0xDE0F;
constexpr uint16_t SPECIAL_DROP_CODE = 0xDE19;
constexpr uint16_t DROP_COUNT = 0xE8A0;

constexpr uint8_t FLYER_DIVING_TYPE = 14;

// The stun gate as the walker, flyer and shooter run it, behind their JSR with return word
// `ret`: a stunned enemy drops that word and the behaviour goes on at the common end; otherwise
// the gate returns with A = 0 and its cycles are the caller's.
[[nodiscard]] bool stopped_by_stun(Game& g, uint16_t ret) {
  Cpu& c = g.cpu;
  add_cycles(g, 6);
  push_word(g, ret);
  c.a = ram_at(g, abs_index(ENEMY_STUN, c.x));
  drop_word(g);
  if (c.a == 0) {
    nz(c, 0);
    return false;
  }
  c.a = nz(c, static_cast<uint8_t>(ret >> 8));
  add_cycles(g, 17);
  redirect(g, BEHAVIOURS_GO_ON);
  return true;
}

// The elevator leaves the area with the hero on it.
void elevator_exit(Game& g) {
  Cpu& c = g.cpu;
  set_ram(g, HERO_X, 0x70);
  set_ram(g, SPAWN_COLUMN, 0x0B);
  set_ram(g, SPAWN_COLUMN_RIGHT, 0x06);
  set_ram(g, SCROLL_X_SHADOW, 0);
  set_ram(g, CAMERA_X, 0);
  c.a = 0x13;
  set_c(c, true);
  redirect(g, ELEVATOR_LEAVES);
}

// The elevator's height against the exit line: N when it is between $58 and $D7, Z and C clear.
void elevator_height_flags(Cpu& c, uint8_t h) {
  set_n(c, h >= 0x58);
  set_z(c, false);
  set_c(c, false);
}

const std::array<TrapInfo, 21> ENTRIES = {{
    {"bank7_enemy_every_frame_routine", en_every_frame, 0, 0xD6CA, FIXED_BANK},
    {"bank7_Tovan_Collision_Detection", en_tovan_collision, 0, 0xD6C1, FIXED_BANK},
    {"bank7_Enemy_Stops_when_Hit", en_stun_gate, 0, 0xDA02, FIXED_BANK},
    {"bank7_Determine_Enemy_Facing_Direction_relative_to_Tovan", en_facing, 0, 0xDC91, FIXED_BANK},
    {"bank7_Change_Enemy_Facing_Direction_and_X_Velocity", en_flip, 0, 0xE8EB, FIXED_BANK},
    {"bank7_remove_enemy_or_item", en_remove, 0, 0xDD47, FIXED_BANK},
    {"bank7_KillAllMonsters", en_kill_all, 0, 0xE18F, FIXED_BANK},
    {"bank7_monster_death_give_exp", en_death_exp, 0, 0xDDEC, FIXED_BANK},
    {"bank7_monster_death", en_death, 0, 0xE880, FIXED_BANK},
    {"bank7_Spawn_New_Projectile", en_spawn_proj, 0, 0xDBCE, FIXED_BANK},
    {"bank7_spawn_new_bubble_or_rock", en_spawn_bubble, 0, 0xDBFB, FIXED_BANK},
    {"LE6E8_projectile_disintegrate", en_proj_disintegrate, 0, 0xE6E8, FIXED_BANK},
    {"bank7_Enemy_Routines1_Bot", en_walker, 0, 0xDA0C, FIXED_BANK},
    {"bank7_Enemy_Routines1_Vimmet", en_flyer, 0, 0xD6DF, FIXED_BANK},
    {"bank7_Enemy_Routines1_Raising_Bubbles", en_generator, 0, 0xDC15, FIXED_BANK},
    {"bank7_Enemy_Routines1_Skardle", en_shooter, 0, 0xD888, FIXED_BANK},
    {"bank7_Enemy_Routines1_Elevator", en_elevator, 0, 0xD8C2, FIXED_BANK},
    {"bank7_Enemy_Routines1_Locked_Door", en_locked_door, 0, 0xD991, FIXED_BANK},
    {"bank7_Simple_Horizontal_Movement", en_simple_h, 0, 0xDEB8, FIXED_BANK},
    {"bank7_Simple_Vertical_Movement", en_simple_v, 0, 0xDEC8, FIXED_BANK},
    {"bank7_Gravity", en_gravity, 0, 0xDEBE, FIXED_BANK},
}};

}  // namespace

std::span<const TrapInfo> entries() { return ENTRIES; }

void register_traps(Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

// --- dispatch and gates --------------------------------------------------------------------

void en_every_frame(Game& g) {
  Cpu& c = g.cpu;
  c.a = asl(c, ram_at(g, zp_x(ENEMY_TYPE, c)));  // types of $80 and above wrap, with C
  c.y = c.a;
  const uint8_t lo = read_indexed(g, BEHAVIOURS, c.y);
  const uint8_t hi = read_indexed(g, BEHAVIOURS + 1, c.y);
  set_ram(g, JUMP_TARGET_LO, lo);
  set_ram(g, JUMP_TARGET_HI, hi);
  c.a = nz(c, hi);
  add_cycles(g, 27);
  redirect(g, static_cast<uint16_t>(lo | (hi << 8)));
}

void en_tovan_collision(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, zp_x(ENEMY_FLAGS, c)) & 0x10);
  if (c.a == 0) return add_cycles(g, 15);
  add_cycles(g, 11);
  redirect(g, HERO_HIT);
}

void en_stun_gate(Game& g) {
  Cpu& c = g.cpu;
  c.a = ram_at(g, abs_index(ENEMY_STUN, c.x));
  if (c.a == 0) {
    nz(c, 0);
    return add_cycles(g, 14);
  }
  // Stunned: back past the caller, whose return word is dropped.
  drop_word(g);
  c.a = nz(c, ram_at(g, stack_addr(c.sp, 0)));
  add_cycles(g, 17);
  redirect(g, BEHAVIOURS_GO_ON);
}

void en_facing(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  const unsigned s = ram_at(g, HERO_X) + 8u + (c.p & FLAG_C);
  // The ROM keeps the hero's X + 8 on the stack for a moment.
  set_ram(g, stack_addr(c.sp, 0), static_cast<uint8_t>(s));
  const unsigned hi = ram_at(g, HERO_X_PAGE) + (s > 0xFF ? 1u : 0u);
  set_ram(g, FACING_HI, static_cast<uint8_t>(hi));
  const unsigned lo = (s & 0xFF) + (0xFFu - ram_at(g, zp_index(ENEMY_X, x))) + (hi > 0xFF ? 1u : 0u);
  set_ram(g, FACING_LO, static_cast<uint8_t>(lo));
  // The page difference, as an SBC taking the low difference's carry.
  set_c(c, lo > 0xFF);
  c.a = sbc(c, static_cast<uint8_t>(hi), ram_at(g, zp_index(ENEMY_X_PAGE, x)));
  const bool left = (c.a & 0x80) != 0;
  set_ram(g, zp_index(ENEMY_FACING, x), left ? 2 : 1);
  c.y = nz(c, left ? 1 : 0);
  add_cycles(g, left ? 52 : 51);
}

void en_flip(Game& g) {
  Cpu& c = g.cpu;
  const uint16_t facing = zp_x(ENEMY_FACING, c);
  set_ram(g, facing, ram_at(g, facing) ^ 3);
  const uint16_t speed = zp_x(ENEMY_X_SPEED, c);
  const uint8_t v = ram_at(g, speed);
  c.a = static_cast<uint8_t>(v ^ 0xFF);
  c.y = nz(c, static_cast<uint8_t>(-v));
  set_ram(g, speed, c.y);
  add_cycles(g, 30);
}

void en_remove(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 0);
  set_ram(g, zp_x(ENEMY_SLOT_STATE, c), 0);
  add_cycles(g, 12);
}

// --- movers --------------------------------------------------------------------------------

void en_simple_h(Game& g) {
  Cpu& c = g.cpu;
  // The hero's horizontal move, for object X + 1.
  c.x = nz(c, static_cast<uint8_t>(c.x + 1));
  add_cycles(g, 8);
  if (!inner(g, 0xDEBB, player::pl_xy_move)) return;
  add_cycles(g, 108);  // the move adds its own 2 for a negative velocity
  c.x = nz(c, static_cast<uint8_t>(c.x - 1));
  add_cycles(g, 8);
}

void en_simple_v(Game& g) {
  Cpu& c = g.cpu;
  const auto x = static_cast<uint8_t>(c.x + 1);
  c.x = nz(c, x);
  add_cycles(g, 8);
  push_word(g, 0xDECB);
  const auto [negative, whole, step_fraction, sign] = split_velocity(g, ram_at(g, abs_index(HERO_Y_SPEED, x)));
  const unsigned fraction = ram_at(g, abs_index(OBJ_Y_FRACTION, x)) + unsigned{step_fraction};
  set_ram(g, abs_index(OBJ_Y_FRACTION, x), static_cast<uint8_t>(fraction));
  const uint8_t carry = fraction > 0xFF ? 1 : 0;
  // The carry is pushed and pulled again around the position update.
  set_ram(g, stack_addr(c.sp, 0), carry);
  const unsigned low = ram_at(g, zp_index(HERO_Y, x)) + whole + carry;
  set_ram(g, zp_index(HERO_Y, x), static_cast<uint8_t>(low));
  set_ram(g, zp_index(HERO_Y_HI, x), static_cast<uint8_t>(ram_at(g, zp_index(HERO_Y_HI, x)) + sign + (low > 0xFF ? 1 : 0)));
  set_c(c, false);
  c.a = adc(c, carry, whole);
  add_cycles(g, negative ? 4 + 103 + 1 : 3 + 103);
  drop_word(g);
  c.x = nz(c, static_cast<uint8_t>(x - 1));
  add_cycles(g, 8);
}

void en_gravity(Game& g) {
  Cpu& c = g.cpu;
  add_cycles(g, 6);
  if (!inner(g, 0xDEC0, en_simple_v)) return;
  const uint16_t speed = abs_index(ENEMY_Y_SPEED, c.x);
  set_ram(g, speed, nz(c, static_cast<uint8_t>(ram_at(g, speed) + 2)));
  add_cycles(g, 20);
}

// --- projectiles ---------------------------------------------------------------------------

void slot_scan_body(Game& g) {
  Cpu& c = g.cpu;
  for (uint64_t probe = 0;; ++probe) {
    c.a = ram_at(g, abs_index(PROJ_STATE, c.y));
    if (c.a == 0) {
      set_ram(g, abs_index(PROJ_FLAG, c.y), 1);
      set_ram(g, abs_index(PROJ_FACING, c.y), 1);
      set_ram(g, abs_index(PROJ_Y_SPEED, c.y), 0);
      nz(c, 0);
      set_c(c, false);
      return add_cycles(g, 34 + 12 * probe);
    }
    c.y = static_cast<uint8_t>(c.y - 1);
    if (c.y == 0xFF) {
      // No slot free; A keeps the last state read.
      set_n(c, true);
      set_z(c, false);
      set_c(c, true);
      return add_cycles(g, 18 + 12 * probe);
    }
  }
}

void en_spawn_proj(Game& g) {
  Cpu& c = g.cpu;
  c.y = nz(c, 5);
  add_cycles(g, 8);
  if (!inner(g, 0xDBD2, slot_scan_body)) return;
  if (flag(c, FLAG_C)) return add_cycles(g, 9);
  const uint8_t t = c.y;
  set_ram(g, abs_index(PROJ_STATE, t), 4);
  set_ram(g, abs_index(PROJ_X, t), ram_at(g, zp_x(ENEMY_X, c)));
  set_ram(g, abs_index(PROJ_X_PAGE, t), ram_at(g, zp_x(ENEMY_X_PAGE, c)));
  set_ram(g, abs_index(PROJ_Y, t), ram_at(g, zp_x(ENEMY_Y, c)));
  set_ram(g, abs_index(PROJ_FACING, t), ram_at(g, zp_x(ENEMY_FACING, c)));
  c.x = ram_at(g, zp_x(ENEMY_FACING, c));
  c.a = read_indexed(g, PROJ_SPEED_BY_FACING, c.x);
  set_ram(g, abs_index(PROJ_SPEED, t), c.a);
  c.x = nz(c, ram_at(g, CURRENT_OBJECT));
  add_cycles(g, 67);
}

void en_spawn_bubble(Game& g) {
  Cpu& c = g.cpu;
  c.y = nz(c, 3);
  add_cycles(g, 2);
  slot_scan_body(g);  // as a jump: its result and its RTS are the routine's
}

void en_proj_disintegrate(Game& g) {
  Cpu& c = g.cpu;
  set_ram(g, abs_index(PROJ_BREAK_CLEARED, c.y), 0);
  set_ram(g, abs_index(PROJ_SHAPE, c.y), 0xF2);
  c.a = nz(c, 0xF2);
  add_cycles(g, 20);
}

// --- removal, defeat and experience ----------------------------------------------------------

void forget_and_free_slot(Game& g) {
  Cpu& c = g.cpu;
  c.y = ram_at(g, zp_x(ENEMY_TABLE_INDEX, c));
  if (c.y >= 0x80) {
    add_cycles(g, 7);
  } else {
    const auto base = static_cast<uint16_t>(ram_at(g, AREA_TABLE_PTR) | (ram_at(g, AREA_TABLE_PTR + 1) << 8));
    const auto entry = static_cast<uint16_t>(base + c.y);
    c.a = nz(c, read_indexed(g, base, c.y) & 0x7F);
    write(g, entry, c.a);
    add_cycles(g, 19);
  }
  en_remove(g);
}

void removal_test(Game& g) {
  Cpu& c = g.cpu;
  c.y = ram_at(g, zp_x(ENEMY_TYPE, c));
  c.a = nz(c, read_indexed(g, TYPE_REMOVAL, c.y) & 0x40);
  if (c.a != 0) {
    add_cycles(g, 12);
    return forget_and_free_slot(g);
  }
  set_ram(g, zp_x(ENEMY_SLOT_STATE, c), 0);
  add_cycles(g, 25);
}

void turn_into_drop(Game& g) {
  Cpu& c = g.cpu;
  if (!inner(g, 0xDE22, removal_test)) return;
  c.a = nz(c, 2);
  set_ram(g, SOUND_EVENT, 2);
  set_ram(g, zp_x(ENEMY_CODE, c), ram_at(g, abs_index(ENEMY_DROP, c.x)));
  set_ram(g, zp_x(ENEMY_TABLE_INDEX, c), 0xFF);
  set_ram(g, zp_x(ENEMY_SLOT_STATE, c), 1);
  set_ram(g, zp_x(ENEMY_TYPE, c), 1);
  c.a = nz(c, 0);
  set_c(c, true);
  set_ram(g, abs_index(ENEMY_Y_SPEED, c.x), 0);
  set_ram(g, zp_x(ENEMY_HP, c), 0);
  add_cycles(g, 52);
}

void en_kill_all(Game& g) {
  Cpu& c = g.cpu;
  for (;;) {
    const uint16_t slot = zp_x(ENEMY_SLOT_STATE, c);
    c.a = nz(c, ram_at(g, slot));
    uint64_t k = 7;
    if (c.a != 0) {
      // The JSR's 6 cycles are counted with the load and branch before it.
      add_cycles(g, 12);
      if (!inner(g, 0xE195, forget_and_free_slot)) return;
      inc_ram(g, slot);
      k = 6;
    }
    c.x = static_cast<uint8_t>(c.x - 1);
    add_cycles(g, k);
    if (c.x & 0x80) break;  // the loop's BPL
    nz(c, c.x);
    add_cycles(g, 5);
  }
  c.x = nz(c, ram_at(g, CURRENT_OBJECT));
  add_cycles(g, 13);
}

void en_death(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t type = ram_at(g, zp_x(ENEMY_TYPE, c));
  c.y = type;
  c.a = nz(c, read_indexed(g, TYPE_EXP_CLASS, type) & 0x0F);
  set_ram(g, abs_index(ENEMY_CLASS, c.x), c.a);
  const uint8_t counter_class = read_indexed(g, TYPE_COUNTER_CLASS, type);
  uint64_t k = 0;
  if (counter_class < 0x40) {
    set_n(c, false);
    set_z(c, true);
    k += 24;
  } else {
    const auto s = static_cast<uint8_t>(counter_class >> 6);
    c.a = c.x = c.y = nz(c, s);
    set_c(c, false);
    const uint16_t counter = abs_index(DEFEAT_COUNTERS, s);
    const uint8_t n = inc_ram(g, counter);
    c.a = n;
    compare(c, n, prg_byte(g, DROP_COUNT));
    if (!flag(c, FLAG_Z)) {
      k += 55;
    } else {
      // The count is reached: it starts again, and the enemy in RAM $10 will leave a drop.
      c.a = 0;
      set_ram(g, counter, 0);
      c.x = nz(c, ram_at(g, CURRENT_OBJECT));
      const uint16_t cls = abs_index(ENEMY_CLASS, c.x);
      const uint8_t r = ram_at(g, cls);
      set_ram(g, cls, static_cast<uint8_t>((r >> 1) | 0x80));
      set_c(c, r & 1);
      const uint8_t q = ram_at(g, abs_index(ENEMY_CHANCE, c.x)) & 7;
      uint64_t j = 61;
      if (s == 2) {
        c.a = static_cast<uint8_t>(q | 8);
        set_c(c, false);
        set_v(c, false);
        j = 62;
      } else {
        c.a = q;
        set_c(c, s > 1);
      }
      c.y = nz(c, c.a);
      c.a = nz(c, read(g, abs_index(DROP_CODES, c.a)));
      set_ram(g, abs_index(ENEMY_DROP, c.x), c.a);
      k += 21 + j + 11;
    }
  }
  c.x = ram_at(g, CURRENT_OBJECT);
  set_ram(g, abs_index(ENEMY_TIMER, c.x), 0x25);
  set_ram(g, abs_index(ENEMY_PUSH, c.x), 0);
  set_ram(g, zp_x(ENEMY_SLOT_STATE, c), 2);
  c.a = nz(c, 4);
  set_ram(g, SOUND_EVENT, 4);
  set_c(c, true);
  add_cycles(g, k + 36);
}

void en_death_exp(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t e = ram_at(g, abs_index(ENEMY_CLASS, c.x));
  c.a = nz(c, e);
  if (e >= 0x80) {
    // The drop is decided: no experience, the enemy turns into it.
    add_cycles(g, 8);
    return turn_into_drop(g);
  }
  c.y = e;
  set_c(c, false);
  set_ram(g, EXPERIENCE_GAIN_LO, adc(c, ram_at(g, EXPERIENCE_GAIN_LO), read_indexed(g, EXP_LOW, e)));
  c.a = adc(c, ram_at(g, EXPERIENCE_GAIN_HI), read_indexed(g, EXP_HIGH, e));
  set_ram(g, EXPERIENCE_GAIN_HI, c.a);
  c.y = nz(c, ram_at(g, zp_x(ENEMY_TYPE, c)));
  c.a = nz(c, read_indexed(g, TYPE_DROP_PLACE, c.y));
  if (c.a != 0xFF) {
    set_n(c, false);
    set_z(c, false);
    set_c(c, false);
    add_cycles(g, 50);
    return removal_test(g);
  }
  // The special placement: the drop appears at the operands' position.
  set_c(c, true);
  set_z(c, true);
  set_n(c, false);
  add_cycles(g, 46);
  const uint8_t x_pos = prg_byte(g, SPECIAL_DROP_X);
  set_ram(g, zp_x(ENEMY_X, c), x_pos);
  c.a = lsr(c, x_pos);
  set_ram(g, zp_x(ENEMY_Y, c), c.a);
  add_cycles(g, 18);
  if (!inner(g, 0xDE17, turn_into_drop)) return;
  c.a = nz(c, prg_byte(g, SPECIAL_DROP_CODE));
  set_ram(g, zp_x(ENEMY_CODE, c), c.a);
  add_cycles(g, 12);
}

// --- behaviours ----------------------------------------------------------------------------

void en_walker(Game& g) {
  Cpu& c = g.cpu;
  if (stopped_by_stun(g, 0xDA0E)) return;
  add_cycles(g, 14);
  c.a = nz(c, ram_at(g, zp_x(ENEMY_FLAGS, c)) & 0x04);
  if (c.a == 0) {
    add_cycles(g, 12);
    return redirect(g, WALKER_GO_ON);
  }
  c.a = asl(c, ram_at(g, abs_index(ENEMY_CHANCE, c.x)));
  if (c.a != 0) {
    add_cycles(g, 20);
    return redirect(g, WALKER_GO_ON);
  }
  // A jump towards the hero; the chance byte's bit 7 is the facing computation's carry.
  c.a = nz(c, 0xE5);
  set_ram(g, abs_index(ENEMY_Y_SPEED, c.x), 0xE5);
  if (!inner(g, 0xDA22, en_facing)) return;
  c.a = nz(c, read_indexed(g, WALKER_JUMP_SPEED, c.y));
  set_ram(g, zp_x(ENEMY_X_SPEED, c), c.a);
  add_cycles(g, 40);
  redirect(g, WALKER_GO_ON);
}

void en_flyer(Game& g) {
  Cpu& c = g.cpu;
  if (stopped_by_stun(g, 0xD6E1)) return;
  // The contact gate's call: touching the hero, the hit routine runs and returns into the flyer.
  push_word(g, 0xD6E4);
  if (ram_at(g, zp_x(ENEMY_FLAGS, c)) & 0x10) {
    c.a = nz(c, 0x10);
    add_cycles(g, 31);
    return redirect(g, HERO_HIT);
  }
  drop_word(g);
  c.a = nz(c, ram_at(g, zp_x(ENEMY_CODE, c)));
  if (c.a >= 0x80) {
    add_cycles(g, 44);
    return redirect(g, FLYER_DIVING);
  }
  add_cycles(g, 48);
  if (!inner(g, 0xD6EE, en_facing)) return;
  const auto drift = [&] {
    c.a = nz(c, read_indexed(g, FLYER_DRIFT_SPEED, c.y));
    set_ram(g, zp_x(ENEMY_X_SPEED, c), c.a);
    add_cycles(g, 14);
    if (!inner(g, 0xD702, en_simple_h)) return;
    add_cycles(g, 6);
    redirect(g, BEHAVIOURS_GO_ON);
  };
  uint8_t level = ram_at(g, zp_x(ENEMY_CODE, c));
  c.a = nz(c, level);
  if (level == 0) {
    add_cycles(g, 6);
    c.a = adc(c, ram_at(g, FACING_LO), 0x40);  // the facing computation's carry comes in
    compare(c, c.a, 0x80);
    if (c.a >= 0x80) {
      add_cycles(g, 9);
      return drift();
    }
    add_cycles(g, 10);
    c.a = nz(c, static_cast<uint8_t>((ram_at(g, abs_index(ENEMY_CHANCE, c.x)) & 0x1F) | ram_at(g, DISPLAY_FLAGS)));
    if (c.a != 0) {
      add_cycles(g, 13);
      return drift();
    }
    set_ram(g, zp_x(ENEMY_CODE, c), 1);
    add_cycles(g, 17);
    level = 1;
  } else {
    add_cycles(g, 7);
  }
  // The level loop: at a level's height the flyer turns to the next level, at level 2 it
  // settles; between levels it sinks, or a type-14 flyer low enough dives.
  for (;;) {
    set_c(c, level & 1);
    c.y = static_cast<uint8_t>(level >> 1);
    const uint8_t height = ram_at(g, zp_x(ENEMY_Y, c));
    c.a = nz(c, height);
    const uint8_t mark = read_indexed(g, FLYER_LEVELS, c.y);
    add_cycles(g, 16);
    if (height == mark) {
      const uint16_t code = zp_x(ENEMY_CODE, c);
      c.a = ram_at(g, code);
      if (c.a == 2) {
        c.a = nz(c, 0);
        set_c(c, true);
        set_ram(g, code, 0);
        add_cycles(g, 22);
        return redirect(g, BEHAVIOURS_GO_ON);
      }
      level = static_cast<uint8_t>(c.a + 1);
      set_ram(g, code, level);
      add_cycles(g, 17);
      continue;
    }
    const bool diving_type = ram_at(g, zp_x(ENEMY_TYPE, c)) == FLYER_DIVING_TYPE;
    if (diving_type && height > 0x8D) {
      add_cycles(g, 19);
      set_ram(g, zp_x(ENEMY_CODE, c), static_cast<uint8_t>((level >> 1) | 0x80));
      set_c(c, level & 1);
      set_ram(g, zp_x(ENEMY_X_SPEED, c), 0);
      c.a = nz(c, 0x20);
      set_ram(g, abs_index(ENEMY_Y_SPEED, c.x), 0x20);
      set_ram(g, abs_index(ENEMY_TIMER, c.x), 0x20);
      add_cycles(g, 27);
      return redirect(g, FLYER_DIVES);
    }
    add_cycles(g, diving_type ? 20 : 12);
    c.a = nz(c, read_indexed(g, FLYER_SINK_SPEED, c.y));
    set_ram(g, abs_index(ENEMY_Y_SPEED, c.x), c.a);
    add_cycles(g, 15);
    if (!inner(g, 0xD74C, en_simple_v)) return;
    add_cycles(g, 3);
    return redirect(g, BEHAVIOURS_GO_ON);
  }
}

void en_shooter(Game& g) {
  if (stopped_by_stun(g, 0xD88A)) return;
  add_cycles(g, 20);
  // The next JSR's return word takes the gate's place on the stack.
  push_word(g, 0xD88D);
  redirect(g, SHOOTER_AIM);
}

void en_generator(Game& g) {
  Cpu& c = g.cpu;
  const uint16_t code = zp_x(ENEMY_CODE, c);
  const auto count = static_cast<uint8_t>(ram_at(g, code) + 1);
  set_ram(g, code, count);
  c.a = nz(c, count & 0x1F);
  if (c.a != 0) return add_cycles(g, 21);
  c.y = 3;
  add_cycles(g, 22);
  if (!inner(g, 0xDC1F, slot_scan_body)) return;
  if (flag(c, FLAG_C)) return add_cycles(g, 9);
  // A new bubble at the bottom of the screen, in the 16-pixel column the chance byte picks.
  const uint8_t t = c.y;
  set_ram(g, abs_index(PROJ_STATE, t), 2);
  const unsigned x = ram_at(g, CAMERA_X) + ram_at(g, abs_index(ENEMY_CHANCE, c.x));
  set_ram(g, abs_index(PROJ_X, t), static_cast<uint8_t>(x & 0xF0));
  set_c(c, x > 0xFF);
  set_ram(g, abs_index(PROJ_X_PAGE, t), adc(c, ram_at(g, CAMERA_X_PAGE), 0));
  set_ram(g, abs_index(PROJ_Y, t), 0xE0);
  set_ram(g, abs_index(PROJ_Y_SPEED, t), 0xE4);
  c.a = nz(c, 0xE4);
  add_cycles(g, 55);
}

std::optional<uint8_t> elevator_start(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, zp_x(ENEMY_FLAGS, c)) & 0x10);
  if (c.a == 0) {
    add_cycles(g, 13);
    redirect(g, BEHAVIOURS_GO_ON);
    return std::nullopt;
  }
  add_cycles(g, 6);
  set_ram(g, ELEVATOR_RIDE, 0x10);
  set_ram(g, AIRBORNE, 0);
  set_ram(g, HERO_Y_SPEED, 0);
  const uint8_t control = ram_at(g, ELEVATOR_CONTROL);
  set_c(c, control & 2);
  c.y = static_cast<uint8_t>(control >> 2);
  c.a = nz(c, read(g, abs_index(ELEVATOR_SPEED, c.y)));
  set_ram(g, abs_index(ENEMY_Y_SPEED, c.x), c.a);
  return control;
}

void en_elevator(Game& g) {
  Cpu& c = g.cpu;
  const std::optional<uint8_t> ride = elevator_start(g);
  if (!ride) return;
  const uint8_t control = *ride;
  if (control == 0) {
    set_z(c, true);
    add_cycles(g, 42);
  } else if ((ram_at(g, HERO_FLAGS) & 0x0C) == control) {
    // At a stop: the elevator does not move.
    const uint8_t h = ram_at(g, zp_x(ENEMY_Y, c));
    c.a = h;
    if (h >= 0xD8) {
      set_n(c, false);
      set_z(c, false);
      add_cycles(g, 92);
      return elevator_exit(g);
    }
    elevator_height_flags(c, h);
    add_cycles(g, 65);
    return redirect(g, BEHAVIOURS_GO_ON);
  } else {
    c.a = nz(c, 0x20);
    set_ram(g, SOUND_EVENT, 0x20);
    add_cycles(g, 63);
    if (!inner(g, 0xD8F3, en_simple_v)) return;
  }
  // The hero stands on the elevator.
  set_c(c, false);
  set_ram(g, HERO_Y, adc(c, ram_at(g, zp_x(ENEMY_Y, c)), 8));
  const uint8_t h = ram_at(g, zp_x(ENEMY_Y, c));
  c.a = h;
  if (h >= 0xD8) {
    set_n(c, false);
    set_z(c, false);
    add_cycles(g, 50);
    return elevator_exit(g);
  }
  elevator_height_flags(c, h);
  add_cycles(g, 23);
  redirect(g, BEHAVIOURS_GO_ON);
}

void en_locked_door(Game& g) {
  // Only the routine's first call: the rest runs as ROM code when it returns.
  add_cycles(g, 6);
  push_word(g, 0xD993);
  redirect(g, BEHAVIOURS_GO_ON);
}

}  // namespace qn_core::routines::enemy
