/*
 * Reproduces a family of fixed-bank 6502 routines: the title mode, the lives and ready screens,
 * respawn, death, the game-over menu, the HP/MP refill and the save-on-death. Each handler puts
 * into the emulated machine what the ROM code would: registers, flags, RAM cells and a cycle
 * count. register_traps installs every ENTRIES record into g.traps. Handlers that step into other
 * ROM routines use call with the ROM return address, return at once when it gives false, and some
 * end with redirect to go on in ROM. The handlers share state only through RAM cells such as
 * MODE_STATE, GAME_MODE, DIALOG_ROUTINE, READY_FLAG and SCREEN_TIMER.
 */
#include "qn_core/routines/title.hpp"

#include <array>
#include <initializer_list>

#include "qn_core/routines/dispatch.hpp"
#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::title {

using namespace kit;

namespace {

// Routines the family calls or goes on at.
constexpr uint16_t SWAP_PRG = 0xFFCC;
constexpr uint16_t SWAP_CHR = 0xFFB1;
constexpr uint16_t ERASE_BOTH_NAME_TABLES = 0xD266;
constexpr uint16_t REFILL = 0xCB18;
constexpr uint16_t LIVES_RESET = 0xC358;
constexpr uint16_t JUMP_BY_ROUTINE_INDEX = 0xD382;
constexpr uint16_t MODE_INC = 0xCF05;
constexpr uint16_t RESPAWN_DONE = 0xEC02;
constexpr uint16_t SAVE_REST = 0xCF26;
// The operand of the lives reset's load: the starting lives, which a patched image may change.
constexpr uint16_t STARTING_LIVES = 0xC359;

constexpr uint16_t LIVES_TEMPLATE = 0x6958;  // 20 bytes, cartridge RAM
constexpr uint16_t MENU_TEMPLATE = 0x6974;   // 7 bytes, cartridge RAM

// Writes 0 to each listed cell in order and charges no cycles, so callers add the cost of the
// stores to their own totals.
void zero(Game& g, std::initializer_list<uint16_t> cells) {
  for (const uint16_t addr : cells) set_ram(g, addr, 0);
}

// True when base+y lands in another 256-byte page, the extra cycle an indexed read takes there.
// For example, base $6958 with y 19 gives $696B, the same page, so 0 is added. Base $06FF with y 1
// gives $0700, so 1 is added.
bool other_page(uint16_t base, uint8_t y) { return ((base + y) ^ base) & 0xFF00; }

// LDA base,Y / STA dest,Y / DEY / BPL from Y = last down to 0.
void copy_down(Game& g, uint16_t base, uint16_t dest, uint8_t last, uint64_t round, uint64_t final_round) {
  Cpu& c = g.cpu;
  for (int y = last; y >= 0; --y) {
    const auto yy = static_cast<uint8_t>(y);
    c.a = nz(c, read(g, static_cast<uint16_t>(base + yy)));
    write(g, static_cast<uint16_t>(dest + yy), c.a);
    add_cycles(g, (y > 0 ? round : final_round) + other_page(base, yy));
  }
  // DEY from 0 leaves Y at $FF with N set, so Y and the flags end as the ROM loop leaves them.
  c.y = nz(c, 0xFF);
}

// Each record gives the ROM label, the handler, a third field that is 12 only for $CF05, the ROM
// address it replaces, and the bank.
const std::array<TrapInfo, 16> ENTRIES = {{
    {"bank7_code7", tt_title_mode, 0, 0xC33C, FIXED_BANK},
    {"bank7_Reset_Number_of_Lives__to_3_", tt_lives3, 0, 0xC358, FIXED_BANK},
    {"LC360", tt_state_inc, 0, 0xC360, FIXED_BANK},
    {"bank7_code10", tt_ready_setup, 0, 0xC3A5, FIXED_BANK},
    {"bank7_Load_Lives_Remaining_Screen", tt_lives_screen, 0, 0xC3B5, FIXED_BANK},
    {"LC3E6", tt_ready_hold, 0, 0xC3E6, FIXED_BANK},
    {"LC3ED", tt_ready_go, 0, 0xC3ED, FIXED_BANK},
    {"bank7_code11", tt_respawn, 0, 0xC41E, FIXED_BANK},
    {"LCA1B", tt_death_dispatch, 0, 0xCA1B, FIXED_BANK},
    {"bank7_code16", tt_die, 0, 0xCA24, FIXED_BANK},
    {"LCA6C", tt_new_life, 0, 0xCA6C, FIXED_BANK},
    {"LCA72", tt_gameover_wait, 0, 0xCA72, FIXED_BANK},
    {"LCA85", tt_gameover_choice, 0, 0xCA85, FIXED_BANK},
    {"LCB18_fill_hp_or_mp_to_full__provide_x_register__maybe", tt_refill, 0, 0xCB18, FIXED_BANK},
    {"LCF05", tt_mode_inc, 12, 0xCF05, FIXED_BANK},
    {"LCF21_SaveGameWhenChooseSAVEwhenDead__maybe", tt_save_on_save, 0, 0xCF21, FIXED_BANK},
}};

}  // namespace

std::span<const TrapInfo> entries() { return ENTRIES; }

void register_traps(Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

void tt_title_mode(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 5);
  add_cycles(g, 8);
  // When the bank-switch call does not go through, the handler stops here and the rest of the
  // routine is not done.
  if (!call(g, SWAP_PRG, 0xC340)) return;
  // A is what the bank switch left: CHR bank 0.
  add_cycles(g, 6);
  if (!call(g, SWAP_CHR, 0xC343)) return;
  c.a = nz(c, 0x80);
  set_ram(g, STACK_PAGE, 0x80);
  c.a = nz(c, 0);
  set_ram(g, MODE_STATE, 0);
  add_cycles(g, 18);
}

void tt_lives3(Game& g) {
  Cpu& c = g.cpu;
  // The count is read from the PRG image, not written as a constant, so a patched starting-lives
  // value is kept.
  c.a = nz(c, prg_byte(g, STARTING_LIVES));
  set_ram(g, LIVES, c.a);
  inc_ram(g, LIVES_SCREEN_SHOWN);
  inc_ram(g, MODE_STATE);
  add_cycles(g, 24);
}

void tt_state_inc(Game& g) {
  inc_ram(g, MODE_STATE);
  add_cycles(g, 12);
}

// Sets the PPU macro to 12 and clears the lives-screen mark. Bumping DIALOG_ROUTINE moves the
// dialog dispatcher to its next step.
void tt_ready_setup(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 12);
  set_ram(g, PPU_MACRO, 12);
  c.a = nz(c, 0);
  set_ram(g, LIVES_SCREEN_SHOWN, 0);
  inc_ram(g, READY_FLAG);
  inc_ram(g, DIALOG_ROUTINE);
  add_cycles(g, 33);
}

// Swaps in the CHR bank named in LIVES_SCREEN_CHR and clears both name tables. It then copies the
// 20-byte template into the PPU buffer and 8 bytes of the player name into the lives text.
void tt_lives_screen(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, LIVES_SCREEN_CHR));
  add_cycles(g, 10);
  if (!call(g, SWAP_CHR, 0xC3BA)) return;
  add_cycles(g, 6);
  if (!call(g, ERASE_BOTH_NAME_TABLES, 0xC3BD)) return;
  c.y = nz(c, 19);
  add_cycles(g, 2);
  copy_down(g, LIVES_TEMPLATE, PPU_BUFFER, 19, 14, 13);
  c.y = nz(c, 7);
  add_cycles(g, 2);
  copy_down(g, PLAYER_NAME, LIVES_TEXT, 7, 14, 13);
  // The lives digit: the count plus $D0, with the flags of that addition.
  set_flag(c, cpu::FLAG_C, false);
  c.a = adc(c, ram_at(g, LIVES), 0xD0);
  // With 3 lives the stored digit is $D3.
  set_ram(g, LIVES_DIGIT, c.a);
  c.a = nz(c, 0x70);
  set_ram(g, SCREEN_TIMER, 0x70);
  inc_ram(g, DIALOG_ROUTINE);
  add_cycles(g, 30);
}

void tt_ready_hold(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 0);
  set_ram(g, READY_FLAG, 0);
  inc_ram(g, DIALOG_ROUTINE);
  add_cycles(g, 21);
}

// Once SCREEN_TIMER reaches zero, GAME_MODE moves on; either way the hero is posed and control
// goes on at $EC02.
void tt_ready_go(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, SCREEN_TIMER));
  if (c.a != 0) {
    add_cycles(g, 7);
  } else {
    add_cycles(g, 4);
    inc_ram(g, GAME_MODE);
    add_cycles(g, 8);
  }
  respawn_pose(g);
}

void respawn_pose(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 0x50);
  set_ram(g, HERO_Y, 0x50);
  c.a = nz(c, 0x78);
  set_ram(g, HERO_SCREEN_X, 0x78);
  c.a = nz(c, 3);
  set_ram(g, HERO_STATE, 3);
  // 3 shifted right stores facing 1, and a second shift leaves A at 0 with carry set, which
  // matches the cells zeroed next.
  c.a = lsr(c, c.a);
  set_ram(g, HERO_FACING, c.a);
  c.a = lsr(c, c.a);
  zero(g, {HERO_INPUT, HERO_VSTATE, RESPAWN_CLEARED, HERO_OAM_OFFSET});
  add_cycles(g, 37);
  redirect(g, RESPAWN_DONE);
}

// While the screen timer runs, only the pose is set. Otherwise RESPAWN_KIND is chosen: 4 for world
// 0, and 2 for world 3 and up. Worlds 1 and 2 give 4 when SCENE_KIND is 7 and 2 otherwise. The
// mode state and the respawn mode are then set.
void tt_respawn(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, ram_at(g, SCREEN_TIMER));
  if (c.a != 0) {
    add_cycles(g, 10);
    respawn_pose(g);
    return;
  }
  c.y = nz(c, ram_at(g, WORLD));
  if (c.y == 0) {
    c.a = nz(c, 4);
    add_cycles(g, 17);
  } else if (c.y <= 2) {
    c.y = nz(c, ram_at(g, SCENE_KIND));
    if (c.y == 7) {
      c.a = nz(c, 4);
      add_cycles(g, 28);
    } else {
      c.a = nz(c, 2);
      add_cycles(g, 27);
    }
  } else {
    c.a = nz(c, 2);
    add_cycles(g, 19);
  }
  set_ram(g, RESPAWN_KIND, c.a);
  c.a = nz(c, 1);
  set_ram(g, MODE_STATE, 1);
  set_ram(g, MODE_STATE_LAST, 1);
  c.a = nz(c, MODE_RESPAWN);
  set_ram(g, GAME_MODE, MODE_RESPAWN);
  add_cycles(g, 23);
  respawn_pose(g);
}

// When $D382 has its own entry, that entry's answer is followed. A fault is recorded, a cont
// answer redirects, and anything else ends the handler. Otherwise A takes ROUTINE_INDEX and the
// table after the pushed word picks the routine.
void tt_death_dispatch(Game& g) {
  Cpu& c = g.cpu;
  add_cycles(g, 6);
  // The return word of the ROM's call of $D382; the table of routines follows it at $CA1E.
  push_word(g, 0xCA1D);
  if (g.is_trapped(JUMP_BY_ROUTINE_INDEX)) {
    // Whatever entry holds $D382 (a hook included) decides.
    const cpu::TrapAnswer answer = g.fire_trap(JUMP_BY_ROUTINE_INDEX);
    if (answer.fault)
      record_fault(g, *answer.fault);
    else if (answer.cont)
      redirect(g, answer.addr);
    return;
  }
  c.a = nz(c, ram_at(g, ROUTINE_INDEX));
  dispatch::jump_indexed_table(g);
  add_cycles(g, 47);
}

// Refills HP (X=1) and then MP (X=0), and clears the dialog, menu, crystal and enemy-talk cells.
// It then takes a life.
void tt_die(Game& g) {
  Cpu& c = g.cpu;
  // HP, then MP, refilled through $CB18.
  c.x = nz(c, 1);
  add_cycles(g, 8);
  if (!call(g, REFILL, 0xCA28)) return;
  c.x = nz(c, 0);
  add_cycles(g, 11);
  if (!call(g, REFILL, 0xCA28)) return;
  c.x = nz(c, 0xFF);
  add_cycles(g, 4);

  c.a = nz(c, 0);
  zero(g, {DIALOG_STATE, FACTS_MENU, DEATH_CLEARED_B, CRYSTAL_PLACED, DEATH_CLEARED_A});
  c.y = nz(c, 5);
  add_cycles(g, 23);
  for (int y = 5; y >= 0; --y) {
    set_ram(g, static_cast<uint16_t>(ENEMY_TALK + y), 0);
    add_cycles(g, y > 0 ? 10 : 9);
  }
  c.y = nz(c, 0xFF);

  // dec_ram gives the new count. 3 becomes 2, which is nonzero, so state 6 is set for a new life.
  // 1 becomes 0, which takes the last-life path.
  const uint8_t lives = dec_ram(g, LIVES);
  add_cycles(g, 8);
  if (lives != 0) {
    add_cycles(g, 1);
    c.a = nz(c, 6);
    set_ram(g, MODE_STATE, 6);
    add_cycles(g, 12);
    return;
  }
  // The last life.
  c.a = nz(c, 2);
  set_ram(g, SOUND_HERO_HURT, 2);
  c.a = nz(c, 0xF0);
  set_ram(g, SCREEN_TIMER, 0xF0);
  inc_ram(g, READY_FLAG);
  inc_ram(g, ROUTINE_INDEX);
  c.a = nz(c, 9);
  add_cycles(g, 31);
  // The macro selector routine $D158, run inline with the return word its JSR leaves.
  push_word(g, 0xCA5C);
  set_ram(g, PPU_MACRO, c.a);
  add_cycles(g, 10);
  drop_word(g);
  c.a = nz(c, 0);
  zero(g, {EXPERIENCE_HI, EXPERIENCE_LO, EXPERIENCE_GAIN_LO, EXPERIENCE_GAIN_HI});
  add_cycles(g, 24);
}

void tt_new_life(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 6);
  set_ram(g, MODE_STATE, 6);
  add_cycles(g, 12);
}

// Start held skips the wait at once; otherwise the handler returns each time until the timer runs
// out, then advances the mode.
void tt_gameover_wait(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 0);
  set_ram(g, READY_FLAG, 0);
  c.a = nz(c, static_cast<uint8_t>(ram_at(g, PAD1_HELD) & BUTTON_START));
  if (c.a != 0) {
    add_cycles(g, 17);
    redirect(g, MODE_INC);
    return;
  }
  c.a = nz(c, ram_at(g, SCREEN_TIMER));
  if (c.a != 0) {
    add_cycles(g, 26);
    return;
  }
  add_cycles(g, 22);
  redirect(g, MODE_INC);
}

void tt_gameover_choice(Game& g) {
  Cpu& c = g.cpu;
  // Select to bit 7, Start to bit 6.
  c.a = asl(c, asl(c, nz(c, static_cast<uint8_t>(ram_at(g, PAD1_HELD) & (BUTTON_SELECT | BUTTON_START)))));
  set_ram(g, MENU_PRESSED, c.a);
  c.a = asl(c, asl(c, nz(c, static_cast<uint8_t>(ram_at(g, MENU_BUTTONS) & (BUTTON_SELECT | BUTTON_START)))));
  // Equal bits mean no change from MENU_BUTTONS, so nothing happens this time.
  compare(c, c.a, ram_at(g, MENU_PRESSED));
  if (flag(c, cpu::FLAG_Z)) {
    add_cycles(g, 34);
    return;
  }
  // BIT takes N and V from MENU_PRESSED, so V is Start and N is Select as now held.
  bit(c, c.a, ram_at(g, MENU_PRESSED));

  if (flag(c, cpu::FLAG_V)) {
    // Start: the menu is confirmed.
    c.a = nz(c, ram_at(g, CONTINUES));
    compare(c, c.a, 0xFF);
    // Continues stop counting at $FF.
    if (c.a != 0xFF) {
      inc_ram(g, CONTINUES);
      add_cycles(g, 46);
    } else {
      add_cycles(g, 41);
    }
    c.x = nz(c, 15);
    c.a = nz(c, 0);
    add_cycles(g, 4);
    for (int x = 15; x >= 0; --x) {
      set_ram(g, static_cast<uint16_t>(SOUND_REQUESTS + x), 0);
      add_cycles(g, x > 0 ? 9 : 8);
    }
    c.x = nz(c, 0xFF);
    add_cycles(g, 2);
    // Y = $C0 up to $FF: STA $0700,Y.
    for (unsigned i = 0; i < 64; ++i) {
      set_ram(g, static_cast<uint16_t>(MENU_CLEAR + i), 0);
      if (i < 63) add_cycles(g, 10);
    }
    c.y = nz(c, 0);
    c.a = nz(c, ram_at(g, MENU_CURSOR));
    if (c.a != 0) {
      // The second item.
      add_cycles(g, 15);
      c.a = nz(c, 0x40);
      set_ram(g, MENU_SECOND_ITEM, 0x40);
      add_cycles(g, 9);
      redirect(g, MODE_INC);
      return;
    }
    // The first item: continue, with the lives restored when the sum below is 15.
    add_cycles(g, 16);
    zero(g, {EXPERIENCE_HI, EXPERIENCE_LO, EXPERIENCE_GAIN_LO, EXPERIENCE_GAIN_HI});
    // The ROM computes the sum in a subroutine; its JSR's return word stays in the stack page.
    set_ram(g, stack_addr(c.sp, 0), 0xCA);
    set_ram(g, stack_addr(c.sp, -1), 0xD2);
    const uint8_t overworld = ram_at(g, REGION);
    // Two left shifts and one add give REGION×5+WORLD. For example, region 2 with world 5 gives
    // 15, and region 3 with world 0 gives 15.
    c.a = asl(c, asl(c, nz(c, overworld)));
    c.a = adc(c, c.a, overworld);
    c.a = adc(c, c.a, ram_at(g, WORLD));
    compare(c, c.a, 15);
    add_cycles(g, 55);
    // A sum of 15 resets lives, clears the scene and entry cells, and sets mode state 1 with
    // respawn kind 2. Any other sum sets state 0 with kind 1.
    if (c.a == 15) {
      if (!call(g, LIVES_RESET, 0xCAE0)) return;
      c.a = nz(c, 0);
      zero(g, {SCENE, ENTRY_FLAG, ENTRY_PAGE});
      c.a = nz(c, 1);
      c.y = nz(c, 2);
      add_cycles(g, 18);
    } else {
      c.a = nz(c, 0);
      c.y = nz(c, 1);
    }
    set_ram(g, MODE_STATE, c.a);
    set_ram(g, RESPAWN_KIND, c.y);
    add_cycles(g, 14);
    return;
  }

  if (flag(c, cpu::FLAG_N)) {
    // Select: the cursor moves.
    add_cycles(g, 35);
    c.a = nz(c, 0x10);
    set_ram(g, SOUND_EVENT, 0x10);
    c.y = nz(c, 6);
    add_cycles(g, 7);
    copy_down(g, MENU_TEMPLATE, PPU_BUFFER, 6, 15, 13);
    // The cursor flips between 0 and 1. The $FA mark is written at offset 0 or 2 of the lives
    // text.
    c.a = nz(c, static_cast<uint8_t>(ram_at(g, MENU_CURSOR) ^ 1));
    set_ram(g, MENU_CURSOR, c.a);
    c.y = nz(c, asl(c, c.a));
    c.a = nz(c, 0xFA);
    set_ram(g, static_cast<uint16_t>(LIVES_TEXT + c.y), 0xFA);
    add_cycles(g, 27);
    return;
  }
  add_cycles(g, 42);
}

// X selects the stat cell at MP+X and its container count. The low three bits of the count are
// times 32, minus 1. For example, 4 containers give 128−1 = 127, and 0 containers give $FF.
void tt_refill(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t x = c.x;
  const uint8_t containers = ram_at(g, static_cast<uint16_t>(MAGIC_CONTAINERS + x));
  uint8_t a = nz(c, static_cast<uint8_t>(containers & 7));
  for (int i = 0; i < 5; ++i) a = asl(c, a);
  // C is clear after the shifts, so the subtraction takes one more: 32 per container − 1.
  c.a = sbc(c, a, 0);
  set_ram(g, static_cast<uint16_t>(MP + x), c.a);
  add_cycles(g, 29 + (x > 124 ? 1 : 0));
}

// Charges no cycles, unlike the other handlers.
void tt_mode_inc(Game& g) { inc_ram(g, GAME_MODE); }

// Swaps to PRG bank 5, then goes on in ROM at $CF26 for the rest of the save.
void tt_save_on_save(Game& g) {
  Cpu& c = g.cpu;
  c.a = nz(c, 5);
  add_cycles(g, 8);
  if (!call(g, SWAP_PRG, 0xCF25)) return;
  redirect(g, SAVE_REST);
}

}  // namespace qn_core::routines::title
