/*
 * Replaces fixed-bank ROM routines with native functions that are installed as traps at the
 * routines' addresses by register_title_traps. Each function makes the RAM writes, register values
 * and flags the routine would leave, and charges the routine's cycle count by hand with
 * add_cycles, with extra cycles on page crossings and on the branch actually taken. Calls into
 * further ROM code use call_with_return or push_word/drop_word with the ROM's own return
 * addresses, and redirect sends execution on to ROM code. store, increment and copy_down mirror
 * short instruction idioms; respawn_pose is shared by two traps.
 */
#include "qn_core/title_traps.hpp"

#include <array>

#include "qn_core/bank7_common.hpp"
#include "qn_core/bank7_dispatch.hpp"

namespace qn_core::title_traps {

using namespace bank7_common;

namespace {

// LDA #v / STA addr, the flags of the load.
void store(Game& g, uint16_t addr, uint8_t v) {
  g.cpu.a = nz(g, v);
  write(g, addr, v);
}

// INC addr.
void increment(Game& g, uint16_t addr) { write(g, addr, nz(g, static_cast<uint8_t>(read(g, addr) + 1))); }

// Y counts down from `last` to 0 copying src+Y to dst+Y: each round `per_round`, one less for
// the last (its branch is not taken), one more when src+Y lies in another page than src.
void copy_down(Game& g, uint16_t src, uint16_t dst, uint8_t last, uint64_t per_round) {
  // Worked: last 19 and per_round 14 copy 20 bytes, src+19 down to src+0, for 19×14 + 13 cycles
  // plus one for each address that lies in another page than src.
  for (int y = last; y >= 0; --y) {
    const auto from = static_cast<uint16_t>(src + y);
    write(g, static_cast<uint16_t>(dst + y), nz(g, read(g, from)));
    add_cycles(g, per_round - (y == 0 ? 1 : 0) + (((from ^ src) & 0xFF00) ? 1 : 0));
  }
  // Y ends at 0xFF, as the final decrement out of the loop leaves it.
  g.cpu.y = nz(g, 0xFF);
}

}  // namespace

// Two ROM calls, each preceded by the cycles of the code before it, then two stores. A is 5 going
// into the $FFCC call.
void tt_title_mode(Game& g) {
  g.cpu.a = nz(g, 5);
  add_cycles(g, 8);
  call_with_return(g, 0xFFCC, 0xC340);
  add_cycles(g, 6);
  call_with_return(g, 0xFFB1, 0xC343);
  store(g, 0x0100, 0x80);
  store(g, 0x076C, 0);
  add_cycles(g, 18);
}

void tt_lives3(Game& g) {
  // The value comes from the ROM byte at $C359, not from a constant in this code.
  g.cpu.a = nz(g, prg_byte(g, 0xC359));
  write(g, 0x0700, g.cpu.a);
  increment(g, 0x0760);
  increment(g, 0x076C);
  add_cycles(g, 24);
}

void tt_state_inc(Game& g) {
  increment(g, 0x076C);
  add_cycles(g, 12);
}

void tt_ready_setup(Game& g) {
  store(g, 0x0725, 12);
  store(g, 0x0760, 0);
  increment(g, 0x0726);
  increment(g, 0x0738);
  add_cycles(g, 33);
}

void tt_lives_screen(Game& g) {
  g.cpu.a = nz(g, read(g, 0x076E));
  add_cycles(g, 10);
  call_with_return(g, 0xFFB1, 0xC3BA);
  add_cycles(g, 6);
  call_with_return(g, 0xD266, 0xC3BD);
  add_cycles(g, 2);
  // The second copy writes $0305-$030C over part of the first one's $0302-$0315, so the two copies
  // must stay in this order.
  copy_down(g, 0x6958, 0x0302, 19, 14);
  add_cycles(g, 2);
  copy_down(g, 0x07A1, 0x0305, 7, 14);
  set_flag(g, cpu::FLAG_C, false);
  // C is cleared, so the sum is exactly the $0700 byte plus $D0: 3 gives $D3.
  g.cpu.a = adc(g, read(g, 0x0700), 0xD0);
  write(g, 0x0314, g.cpu.a);
  store(g, 0x0501, 0x70);
  increment(g, 0x0738);
  add_cycles(g, 30);
}

void tt_ready_hold(Game& g) {
  store(g, 0x0726, 0);
  increment(g, 0x0738);
  add_cycles(g, 21);
}

// Ends by sending execution to $EC02 after the stores below.
void respawn_pose(Game& g) {
  store(g, 0x0029, 0x50);
  store(g, 0x00CC, 0x78);
  store(g, 0x0080, 3);
  // LSR A twice: 3 -> 1 -> 0, each shifting out a 1.
  set_flag(g, cpu::FLAG_C, true);
  g.cpu.a = nz(g, 1);
  write(g, 0x009F, 1);
  g.cpu.a = nz(g, 0);
  // A is 0 at this point, so each of these addresses is cleared.
  for (uint16_t addr : {0x00C8, 0x0013, 0x0011, 0x0090}) write(g, addr, 0);
  add_cycles(g, 37);
  redirect(g, 0xEC02);
}

void tt_ready_go(Game& g) {
  g.cpu.a = nz(g, read(g, 0x0501));
  // Only a zero $0501 increments $0736; both paths finish in respawn_pose.
  if (g.cpu.a != 0) {
    add_cycles(g, 7);
  } else {
    add_cycles(g, 4);
    increment(g, 0x0736);
    add_cycles(g, 8);
  }
  respawn_pose(g);
}

void tt_respawn(Game& g) {
  g.cpu.a = nz(g, read(g, 0x0501));
  if (g.cpu.a != 0) {
    add_cycles(g, 10);
    respawn_pose(g);
    return;
  }
  g.cpu.y = nz(g, read(g, 0x0707));
  uint8_t a;
  // Worked: $0707 = 0 gives 4. $0707 = 2 with $056B = 7 gives 4, and with $056B = 5 gives 2. $0707
  // = 3 gives 2. Each path charges its own cycle count.
  if (g.cpu.y == 0) {
    a = 4;
    add_cycles(g, 17);
  } else if (g.cpu.y <= 2) {
    g.cpu.y = nz(g, read(g, 0x056B));
    compare(g, g.cpu.y, 7);
    a = g.cpu.y == 7 ? 4 : 2;
    add_cycles(g, g.cpu.y == 7 ? 28 : 27);
  } else {
    a = 2;
    add_cycles(g, 19);
  }
  store(g, 0x075F, a);
  store(g, 0x076C, 1);
  write(g, 0x076D, 1);
  store(g, 0x0736, 7);
  add_cycles(g, 23);
  respawn_pose(g);
}

void tt_death_dispatch(Game& g) {
  add_cycles(g, 6);
  push_word(g, 0xCA1D);
  // The return word $CA1D is pushed before the hook runs, so the hook sees the JSR's stack. On a
  // fault the trap stops without redirecting.
  if (g.traps.is_trapped(0xD382)) {
    // An enhancement hook over $D382 takes effect here as the ROM's JSR would make it.
    const cpu::TrapAnswer answer = g.fire_trap(0xD382);
    if (answer.fault) {
      g.trap_fault = answer.fault;
    } else if (answer.cont) {
      redirect(g, answer.addr);
    } else {
      // Returned like RTS: the ROM goes on behind its JSR.
      drop_word(g);
      redirect(g, 0xCA1E);
    }
    return;
  }
  g.cpu.a = nz(g, read(g, 0x073D));
  bank7_dispatch::jump_indexed_table(g);
  add_cycles(g, 47);
}

void tt_die(Game& g) {
  // Runs the $CB18 routine with X = 1, then X = 0; that address is tt_refill's in the table below.
  for (int x = 1; x >= 0; --x) {
    g.cpu.x = static_cast<uint8_t>(x);
    add_cycles(g, x == 1 ? 8 : 11);
    call_with_return(g, 0xCB18, 0xCA28);
  }
  g.cpu.x = nz(g, 0xFF);
  add_cycles(g, 4);

  g.cpu.a = nz(g, 0);
  for (uint16_t addr : {0x074C, 0x0524, 0x0525, 0x00DE, 0x048D}) write(g, addr, 0);
  add_cycles(g, 23);
  // Clears $05C3 through $05C8.
  for (int y = 5; y >= 0; --y) {
    write(g, static_cast<uint16_t>(0x05C3 + y), 0);
    add_cycles(g, y == 0 ? 9 : 10);
  }
  g.cpu.y = nz(g, 0xFF);

  // The count wraps: a stored 0 becomes $FF and takes the else path.
  const auto lives = static_cast<uint8_t>(read(g, 0x0700) - 1);
  write(g, 0x0700, nz(g, lives));
  add_cycles(g, 8);
  if (lives == 0) {
    store(g, 0x00E9, 2);
    store(g, 0x0501, 0xF0);
    increment(g, 0x0726);
    increment(g, 0x073D);
    g.cpu.a = nz(g, 9);
    add_cycles(g, 31);
    // The ROM's JSR to the macro selector at $D158, run inline.
    push_word(g, 0xCA5C);
    write(g, 0x0725, g.cpu.a);
    add_cycles(g, 10);
    // The word pushed for the inline call is popped again, leaving the stack as it was before it.
    drop_word(g);
    g.cpu.a = nz(g, 0);
    for (uint16_t addr : {0x0775, 0x0776, 0x0756, 0x0755}) write(g, addr, 0);
    add_cycles(g, 24);
  } else {
    add_cycles(g, 1);
    store(g, 0x076C, 6);
    add_cycles(g, 12);
  }
}

void tt_new_life(Game& g) {
  store(g, 0x076C, 6);
  add_cycles(g, 12);
}

void tt_gameover_wait(Game& g) {
  store(g, 0x0726, 0);
  // Only bit $10 of $00F7 is tested; if it is set, execution goes straight to $CF05.
  g.cpu.a = nz(g, static_cast<uint8_t>(read(g, 0x00F7) & 0x10));
  if (g.cpu.a != 0) {
    add_cycles(g, 17);
    redirect(g, 0xCF05);
    return;
  }
  // A zero $0501 also goes to $CF05. Nonzero leaves the trap after 26 cycles without a redirect.
  g.cpu.a = nz(g, read(g, 0x0501));
  if (g.cpu.a != 0) {
    add_cycles(g, 26);
    return;
  }
  add_cycles(g, 22);
  redirect(g, 0xCF05);
}

void tt_gameover_choice(Game& g) {
  // Select into bit 7, Start into bit 6.
  auto buttons = [&g](uint16_t addr) {
    // (v & 0x30) << 2 moves bit 5 to bit 7 and bit 4 to bit 6: $20 becomes $80.
    const auto v = static_cast<uint8_t>((read(g, addr) & 0x30) << 2);
    set_flag(g, cpu::FLAG_C, false);
    return nz(g, v);
  };
  const uint8_t now = buttons(0x00F7);
  write(g, 0x0000, now);
  g.cpu.a = buttons(0x0744);
  compare(g, g.cpu.a, read(g, 0x0000));
  // Bits equal to the $0744 copy mean nothing changed, so no action is taken.
  if (g.cpu.a == now) {
    add_cycles(g, 34);
    return;
  }
  const uint8_t bits = read(g, 0x0000);
  // N, V and Z are set as a BIT of $0000 leaves them.
  set_flag(g, cpu::FLAG_N, bits & 0x80);
  set_flag(g, cpu::FLAG_V, bits & 0x40);
  set_flag(g, cpu::FLAG_Z, (g.cpu.a & bits) == 0);

  // Start is checked first, so it wins when both buttons are set.
  if (bits & 0x40) {  // Start: confirm
    const uint8_t count = read(g, 0x079F);
    // The counter stops at $FF instead of wrapping.
    if (count != 0xFF) {
      write(g, 0x079F, nz(g, static_cast<uint8_t>(count + 1)));
      add_cycles(g, 46);
    } else {
      add_cycles(g, 41);
    }
    g.cpu.a = 0;
    add_cycles(g, 4);
    for (int x = 15; x >= 0; --x) {
      write(g, static_cast<uint16_t>(0x00E0 + x), 0);
      add_cycles(g, x == 0 ? 8 : 9);
    }
    g.cpu.x = nz(g, 0xFF);
    add_cycles(g, 2);
    // Together with the $07FF write, this clears $07C0 through $07FF.
    for (unsigned y = 0xC0; y <= 0xFE; ++y) {
      write(g, static_cast<uint16_t>(0x0700 + y), 0);
      add_cycles(g, 10);
    }
    write(g, 0x07FF, 0);
    g.cpu.y = nz(g, 0);

    // $0488 is the byte the Select branch toggles.
    if (read(g, 0x0488) != 0) {  // the second item
      add_cycles(g, 15);
      store(g, 0x07B0, 0x40);
      add_cycles(g, 9);
      redirect(g, 0xCF05);
      return;
    }
    add_cycles(g, 16);
    g.cpu.a = nz(g, 0);
    for (uint16_t addr : {0x0775, 0x0776, 0x0756, 0x0755}) write(g, addr, 0);
    // The return word of the ROM's inner call, which is carried out natively.
    write(g, stack_addr(g.cpu.sp, 0), 0xCA);
    write(g, stack_addr(g.cpu.sp, -1), 0xD2);
    const uint8_t region = read(g, 0x0706);
    set_flag(g, cpu::FLAG_C, region & 0x40);
    // A = region×5 + $0707, with carries from region's bit 6 and the first addition: region 2 and
    // $0707 = 5 give 15.
    uint8_t a = static_cast<uint8_t>(region << 2);
    a = adc(g, a, region);
    a = adc(g, a, read(g, 0x0707));
    g.cpu.a = a;
    compare(g, a, 15);
    add_cycles(g, 55);
    uint8_t state = 0, restart = 1;
    // Only 15 runs the $C358 routine and clears three bytes, giving state 1 and restart 2;
    // otherwise state is 0 and restart is 1.
    if (a == 15) {
      call_with_return(g, 0xC358, 0xCAE0);
      g.cpu.a = nz(g, 0);
      for (uint16_t addr : {0x0561, 0x0701, 0x075C}) write(g, addr, 0);
      state = 1;
      restart = 2;
      add_cycles(g, 18);
    }
    g.cpu.a = nz(g, state);
    g.cpu.y = nz(g, restart);
    write(g, 0x076C, state);
    write(g, 0x075F, restart);
    add_cycles(g, 14);
    return;
  }
  if (bits & 0x80) {  // Select alone: move the cursor
    add_cycles(g, 35);
    store(g, 0x00EF, 0x10);
    add_cycles(g, 7);
    for (int y = 6; y >= 0; --y) {
      // Copies 7 bytes, $6974-$697A, to $0302-$0308.
      const auto from = static_cast<uint16_t>(0x6974 + y);
      write(g, static_cast<uint16_t>(0x0302 + y), nz(g, read(g, from)));
      add_cycles(g, (y == 0 ? 13 : 15) + (((from ^ 0x6974) & 0xFF00) ? 1 : 0));
    }
    // Toggles bit 0; Y = cursor×2 puts $FA at $0305 or $0307.
    const auto cursor = static_cast<uint8_t>(read(g, 0x0488) ^ 1);
    write(g, 0x0488, cursor);
    set_flag(g, cpu::FLAG_C, cursor & 0x80);
    g.cpu.y = nz(g, static_cast<uint8_t>(cursor << 1));
    g.cpu.a = nz(g, 0xFA);
    write(g, static_cast<uint16_t>(0x0305 + g.cpu.y), 0xFA);
    add_cycles(g, 27);
    return;
  }
  add_cycles(g, 42);
}

void tt_refill(Game& g) {
  const uint8_t x = g.cpu.x;
  // Only the low three bits are used. 4 gives $7F, and 0 wraps to $FF.
  const unsigned containers = read(g, static_cast<uint16_t>(0x0783 + x)) & 7;
  const auto a = static_cast<uint8_t>(containers * 32 - 1);
  g.cpu.a = a;
  write(g, static_cast<uint16_t>(0x0773 + x), a);
  set_flag(g, cpu::FLAG_N, a & 0x80);
  set_flag(g, cpu::FLAG_Z, false);
  set_flag(g, cpu::FLAG_C, containers != 0);
  set_flag(g, cpu::FLAG_V, containers == 4);
  // An X of 125 or more takes $0783 + X into page $08, which costs the extra cycle.
  add_cycles(g, 29 + (x > 124 ? 1 : 0));
}

// Adds no cycles itself. Its table entry carries 12 in the field every other entry leaves 0.
void tt_mode_inc(Game& g) { increment(g, 0x0736); }

void tt_save_on_save(Game& g) {
  g.cpu.a = nz(g, 5);
  add_cycles(g, 8);
  call_with_return(g, 0xFFCC, 0xCF25);
  // Resumes at $CF26, one past the return word $CF25, as RTS would.
  redirect(g, 0xCF26);
}

void register_title_traps(Game& g) {
  // Built once. Each entry installs one function at its ROM address.
  static const std::array<traps::TrapInfo, 16> entries = {{
      {"bank7_code7", tt_title_mode, 0, 0xC33C, 7},
      {"bank7_Reset_Number_of_Lives__to_3_", tt_lives3, 0, 0xC358, 7},
      {"LC360", tt_state_inc, 0, 0xC360, 7},
      {"bank7_code10", tt_ready_setup, 0, 0xC3A5, 7},
      {"bank7_Load_Lives_Remaining_Screen", tt_lives_screen, 0, 0xC3B5, 7},
      {"LC3E6", tt_ready_hold, 0, 0xC3E6, 7},
      {"LC3ED", tt_ready_go, 0, 0xC3ED, 7},
      {"bank7_code11", tt_respawn, 0, 0xC41E, 7},
      {"LCA1B", tt_death_dispatch, 0, 0xCA1B, 7},
      {"bank7_code16", tt_die, 0, 0xCA24, 7},
      {"LCA6C", tt_new_life, 0, 0xCA6C, 7},
      {"LCA72", tt_gameover_wait, 0, 0xCA72, 7},
      {"LCA85", tt_gameover_choice, 0, 0xCA85, 7},
      {"LCB18_fill_hp_or_mp_to_full__provide_x_register__maybe", tt_refill, 0, 0xCB18, 7},
      {"LCF05", tt_mode_inc, 12, 0xCF05, 7},
      {"LCF21_SaveGameWhenChooseSAVEwhenDead__maybe", tt_save_on_save, 0, 0xCF21, 7},
  }};
  for (const auto& e : entries) g.traps.insert(e);
}

}  // namespace qn_core::title_traps
