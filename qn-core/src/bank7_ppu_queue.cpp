/*
 * Native PPU writers: fill a name table, erase both, drain an update queue whose pointer sits at
 * $00/$01, and upload seven queued palette bytes. Registers and flags are left as the ROM leaves
 * them, and extra cycles are charged through add_cycles.
 */
#include "qn_core/bank7_ppu_queue.hpp"

#include "qn_core/bank7_common.hpp"

namespace qn_core::bank7_ppu_queue {

using namespace bank7_common;

void fill_screen(Game& g) {
  // A is the name table's high address byte; the $2002 read resets the PPU address latch before
  // the two $2006 writes.
  const uint8_t high = g.cpu.a;
  (void)read(g, 0x2002);
  g.cpu.y = 0x30;
  write(g, 0x2000, 0x30);
  g.cpu.y = 0;
  write(g, 0x2006, high);
  write(g, 0x2006, 0);
  // 960 tile bytes of $F4, then 64 attribute bytes of zero, fill one name table.
  for (int i = 0; i < 960; ++i) write(g, 0x2007, 0xF4);
  for (int i = 0; i < 64; ++i) write(g, 0x2007, 0);
  g.cpu.a = 0;
  g.cpu.x = 0;
  g.cpu.y = nz(g, 0);
  set_flag(g, cpu::FLAG_C, true);
}

void erase_name_table_0(Game& g) {
  g.cpu.a = nz(g, 0x20);
  fill_screen(g);
}

void erase_name_table_1(Game& g) {
  g.cpu.a = nz(g, 0x24);
  fill_screen(g);
}

void erase_both_name_tables(Game& g) {
  push_word(g, 0xD268);
  g.cpu.a = nz(g, 0x24);
  fill_screen(g);
  drop_word(g);
  push_word(g, 0xD26D);
  g.cpu.a = nz(g, 0x20);
  fill_screen(g);
  drop_word(g);
  g.cpu.a = nz(g, 0);
  write(g, 0x00FC, 0);
  write(g, 0x00FD, 0);
  write(g, 0x0746, 0);
  write(g, 0x2005, 0);
  write(g, 0x2005, 0);
  // Bumping $073D moves jump_routine_073d on to its next table entry.
  write(g, 0x073D, nz(g, static_cast<uint8_t>(read(g, 0x073D) + 1)));
}

void drain_update_queue(Game& g) {
  auto pointer = [&g] { return static_cast<uint16_t>(read(g, 0x0000) | (read(g, 0x0001) << 8)); };
  uint64_t s = 0;  // cycles beyond the empty queue's
  for (;;) {
    // Each entry is high byte, low byte, control, then data. $FF ends the queue, and $4C is a jump
    // whose next two bytes become the new pointer.
    uint16_t p = pointer();
    g.cpu.y = 0;
    uint8_t a = read_at(g, p, 0);
    compare(g, a, 0xFF);
    if (a == 0xFF) break;
    if (s > QUEUE_CYCLE_LIMIT) {
      // Linked into a loop by whatever put the queue in RAM: a fault, not a hang.
      g.trap_fault = cpu::ExecError::budget_exhausted(0xD2EC);
      return;
    }
    const uint8_t lo = static_cast<uint8_t>(p);
    if (a == 0x4C) {
      g.cpu.x = read_at(g, p, 1);
      a = read_at(g, p, 2);
      write(g, 0x0001, a);
      write(g, 0x0000, g.cpu.x);
      p = pointer();
      a = read_at(g, p, 0);  // taken as the address's high byte, untested
      // Extra cycles when the indexed reads at p+1 and p+2 cross a page: one for low byte $FE, two
      // for $FF.
      s += 44 + (lo == 0xFF) + (lo > 0xFD);
    } else {
      s += 16;
    }
    const uint8_t entry_lo = static_cast<uint8_t>(p);
    g.cpu.x = nz(g, read(g, 0x2002));
    write(g, 0x2006, a);
    g.cpu.y = 1;
    write(g, 0x2006, read_at(g, p, 1));
    g.cpu.y = 2;
    const uint8_t control = read_at(g, p, 2);
    push(g, static_cast<uint8_t>(control << 1));
    uint8_t ctrl_value;
    // Control bit 7 sets bit 2 of the $2000 copy held in $FF. Bit 6 repeats the single byte at
    // offset 3, and bits 0 to 5 are the count, 0 meaning 256.
    if (control & 0x80) {
      ctrl_value = static_cast<uint8_t>(read(g, 0x00FF) | 0x04);
      s += 3;
    } else {
      ctrl_value = static_cast<uint8_t>(read(g, 0x00FF) & 0xFB);
      s += 4;
    }
    write(g, 0x2000, ctrl_value);
    s += 52 + (entry_lo == 0xFF) + (entry_lo > 0xFD);
    (void)pull(g);
    const uint8_t n = control & 0x3F;
    const bool repeat = control & 0x40;
    g.cpu.x = n;
    unsigned y = repeat ? 3 : 2;
    s += repeat ? 6 : 3;
    const unsigned count = n == 0 ? 256 : n;
    for (unsigned i = 0; i < count; ++i) {
      if (repeat) {
        write(g, 0x2007, read_at(g, p, 3));
        s += 17 + (entry_lo > 0xFC);
      } else {
        y = (y + 1) & 0xFF;
        write(g, 0x2007, read_at(g, p, y));
        s += 18 + (entry_lo + y >= 0x100);
      }
      g.cpu.x = static_cast<uint8_t>(g.cpu.x - 1);
    }
    // Advance past the entry: ADC of its length to $00, carrying into $01.
    y = (y + 1) & 0xFF;
    // A repeat entry advances 4 bytes, a plain one 3 plus its count: count 3 advances 6, turning
    // $00 = $FC into $02 and incrementing $01.
    g.cpu.y = static_cast<uint8_t>(y);
    set_flag(g, cpu::FLAG_C, false);
    const uint8_t new_lo = adc(g, read(g, 0x0000), static_cast<uint8_t>(y));
    write(g, 0x0000, new_lo);
    if (g.cpu.p & cpu::FLAG_C) {
      write(g, 0x0001, nz(g, static_cast<uint8_t>(read(g, 0x0001) + 1)));
      s += 21;
    } else {
      s += 14;
    }
  }
  g.cpu.a = 0xFF;
  g.cpu.y = 0;
  add_cycles(g, s);
}

void load_sideview_palette(Game& g) {
  g.cpu.x = static_cast<uint8_t>(read(g, 0x0720) >> 1);
  const uint8_t t = read(g, static_cast<uint16_t>(0xFD80 + g.cpu.x));
  const auto a = static_cast<uint8_t>(read(g, 0x071E) & 0x1F);
  write(g, 0x0001, static_cast<uint8_t>((static_cast<uint8_t>(a - t) >> 2) | 0xC0));
  write(g, 0x0000, static_cast<uint8_t>(read(g, 0x071D) | 3));
  g.cpu.x = 0;
  write(g, 0x07AE, 0);
  // Sends the seven bytes at $0471 to $0477, clearing each after it is written, with the low
  // address byte advancing by 8 per pass.
  for (uint8_t x = 0; x < 7; ++x) {
    g.cpu.x = x;
    (void)read(g, 0x2002);
    write(g, 0x2006, read(g, 0x0000));
    set_flag(g, cpu::FLAG_C, false);
    const uint8_t low = adc(g, read(g, 0x0001), 8);
    write(g, 0x0001, low);
    write(g, 0x2006, low);
    write(g, 0x2007, read(g, static_cast<uint16_t>(0x0471 + x)));
    write(g, static_cast<uint16_t>(0x0471 + x), 0);
  }
  g.cpu.x = 7;
  g.cpu.a = nz(g, 0xFF);
  set_flag(g, cpu::FLAG_C, true);
  write(g, 0x03A3, g.cpu.y);
}

}  // namespace qn_core::bank7_ppu_queue
