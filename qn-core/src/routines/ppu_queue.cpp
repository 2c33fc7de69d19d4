/*
 * Routines that drive the PPU through its registers: they fill a name table with one tile, drain a
 * queue of PPU write entries kept in RAM, and write seven attribute bytes. Each routine leaves A,
 * X, Y and the flags set as the game's own code would leave them. The queue drain walks entries
 * from the pointer at QUEUE_PTR and follows $4C jump entries. It stops at an $FF byte and adds its
 * counted cycles once at the end.
 */
#include "qn_core/routines/ppu_queue.hpp"

#include "qn_core/routines/kit.hpp"

namespace qn_core::routines::ppu_queue {

using namespace kit;

namespace {

// Return words pushed around each erase call, so the stack holds a return address while the fill
// runs; each is dropped right after its call.
constexpr uint16_t ERASE_1_RETURN = 0xD268;
constexpr uint16_t ERASE_0_RETURN = 0xD26D;

uint16_t queue_ptr(const Game& g) { return static_cast<uint16_t>(ram_at(g, QUEUE_PTR_LO) | (ram_at(g, QUEUE_PTR_HI) << 8)); }
uint8_t read_at(Game& g, uint16_t ptr, unsigned y) { return read(g, static_cast<uint16_t>(ptr + y)); }

// The PPU write entry at `ptr` whose first byte (H) is in A, up to but excluding the pointer
// advance. Answers the entry's length minus one (the final Y before its INY).
uint8_t write_entry(Game& g, uint16_t ptr, uint64_t& s) {
  Cpu& c = g.cpu;
  const unsigned lo = ptr & 0xFF;
  // Reading $2002 resets the PPU address latch, so the next two $2006 writes set the high byte and
  // then the low byte.
  c.x = nz(c, read(g, 0x2002));
  write(g, 0x2006, c.a);
  c.y = 1;
  c.a = read_at(g, ptr, 1);
  write(g, 0x2006, c.a);
  c.y = 2;
  const uint8_t v = read_at(g, ptr, 2);
  push(g, static_cast<uint8_t>(v << 1));
  // Byte 2 of the entry: bit 7 picks increment-by-32 in PPUCTRL, bit 6 repeats one data byte, and
  // bits 5-0 give the count. A count of 0 wraps X and gives 256 writes.
  if (v & 0x80) {
    c.a = static_cast<uint8_t>(ram_at(g, PPU_CTRL_SHADOW) | 0x04);
    s += 3;
  } else {
    c.a = static_cast<uint8_t>(ram_at(g, PPU_CTRL_SHADOW) & 0xFB);
    s += 4;
  }
  write(g, 0x2000, c.a);
  // Extra cycles for the entry reads crossing a page: lo $FE adds 1 and lo $FF adds 2.
  s += 52 + (lo == 0xFF) + (lo > 0xFD);
  pull(g);
  c.x = static_cast<uint8_t>(v & 0x3F);
  if (v & 0x40) {
    c.y = 3;
    s += 6;
    // The data byte is read again for every write, as the ROM's loop does.
    do {
      write(g, 0x2007, read_at(g, ptr, 3));
      s += 17 + (lo > 0xFC);
      --c.x;
    } while (c.x != 0);
  } else {
    s += 3;
    do {
      ++c.y;
      write(g, 0x2007, read_at(g, ptr, c.y));
      s += 18 + (lo + c.y >= 256);
      --c.x;
    } while (c.x != 0);
  }
  // Y after a repeat entry is 3. After a literal entry of count n it is 2 + n, so 4 bytes give Y =
  // 6 and an entry length of 7.
  return c.y;
}

}  // namespace

void fill_screen(Game& g) {
  Cpu& c = g.cpu;
  const uint8_t high = c.a;
  read(g, 0x2002);
  c.y = 0x30;
  write(g, 0x2000, 0x30);
  c.y = 0;
  write(g, 0x2006, high);
  write(g, 0x2006, 0);
  c.x = 3;
  // The 960 tile bytes followed by the 64 attribute bytes fill exactly one 1024-byte name table,
  // starting at high:$00.
  for (int i = 0; i < 960; ++i) write(g, 0x2007, 0xF4);
  for (int i = 0; i < 64; ++i) write(g, 0x2007, 0);
  c.a = 0;
  c.x = 0;
  set_flag(c, cpu::FLAG_C, true);
  set_flag(c, cpu::FLAG_Z, true);
  set_flag(c, cpu::FLAG_N, false);
}

void erase_name_table_0(Game& g) {
  g.cpu.a = nz(g.cpu, 0x20);
  fill_screen(g);
}

void erase_name_table_1(Game& g) {
  g.cpu.a = nz(g.cpu, 0x24);
  fill_screen(g);
}

void erase_both_name_tables(Game& g) {
  Cpu& c = g.cpu;
  push_word(g, ERASE_1_RETURN);
  erase_name_table_1(g);
  drop_word(g);
  push_word(g, ERASE_0_RETURN);
  erase_name_table_0(g);
  drop_word(g);
  c.a = nz(c, 0);
  set_ram(g, SCROLL_Y_SHADOW, 0);
  set_ram(g, SCROLL_X_SHADOW, 0);
  set_ram(g, PPU_BUFFER_FLAG, 0);
  write(g, 0x2005, 0);
  write(g, 0x2005, 0);
  inc_ram(g, ROUTINE_INDEX);
}

void drain_update_queue(Game& g) {
  Cpu& c = g.cpu;
  uint64_t s = 0;
  for (uint64_t entries = 0;; ++entries) {
    // The walk stops here if no $FF is met, but the cycles counted so far are still added before
    // the fault is recorded.
    if (entries == MAX_QUEUE_ENTRIES) {
      add_cycles(g, s);
      record_fault(g, cpu::ExecError::budget_exhausted(DRAIN_ADDR));
      return;
    }
    uint16_t ptr = queue_ptr(g);
    c.y = 0;
    c.a = read(g, ptr);
    compare(c, c.a, 0xFF);
    if (c.a == 0xFF) break;
    if (c.a == 0x4C) {
      const unsigned old_lo = ptr & 0xFF;
      c.x = read_at(g, ptr, 1);
      c.a = read_at(g, ptr, 2);
      set_ram(g, QUEUE_PTR_HI, c.a);
      set_ram(g, QUEUE_PTR_LO, c.x);
      c.y = 0;
      ptr = queue_ptr(g);
      // Taken as H without a test for $FF or $4C.
      c.a = read(g, ptr);
      s += 44 + (old_lo == 0xFF) + (old_lo > 0xFD);
    } else {
      s += 16;
    }
    c.y = static_cast<uint8_t>(write_entry(g, ptr, s) + 1);
    // Advance the pointer by the entry's length: ADC with C clear, the high byte on a carry.
    set_flag(c, cpu::FLAG_C, false);
    // With lo $FC and an entry length of 7, the sum is $03 with a carry, so the high byte is
    // incremented.
    c.a = adc(c, ram_at(g, QUEUE_PTR_LO), c.y);
    set_ram(g, QUEUE_PTR_LO, c.a);
    if (flag(c, cpu::FLAG_C)) {
      inc_ram(g, QUEUE_PTR_HI);
      s += 21;
    } else {
      s += 14;
    }
  }
  add_cycles(g, s);
  // A = $FF and Y = 0 from the final test, with its C = 1, Z = 1, N = 0.
}

void load_sideview_palette(Game& g) {
  Cpu& c = g.cpu;
  c.x = static_cast<uint8_t>(ram_at(g, ATTR_TABLE_INDEX) >> 1);
  const uint8_t t = prg_byte(g, static_cast<uint16_t>(0xFD80 + c.x));
  const uint8_t column = static_cast<uint8_t>(ram_at(g, ATTR_SCROLL) & 0x1F);
  // The start address is ((column - t) >> 2) | $C0. Each pass adds 8 before it writes, so the
  // first byte lands 8 past that address, and each attribute cell is cleared after it is sent.
  set_ram(g, ATTR_PPU_LO, static_cast<uint8_t>((static_cast<uint8_t>(column - t) >> 2) | 0xC0));
  c.a = static_cast<uint8_t>(ram_at(g, ATTR_NAMETABLE) | 0x03);
  set_ram(g, ATTR_PPU_HI, c.a);
  c.x = 0;
  set_ram(g, ATTR_DONE, 0);
  for (; c.x < 7; ++c.x) {
    read(g, 0x2002);
    write(g, 0x2006, ram_at(g, ATTR_PPU_HI));
    set_flag(c, cpu::FLAG_C, false);
    c.a = adc(c, ram_at(g, ATTR_PPU_LO), 8);
    set_ram(g, ATTR_PPU_LO, c.a);
    write(g, 0x2006, c.a);
    const uint16_t cell = static_cast<uint16_t>(ATTR_BYTES + c.x);
    write(g, 0x2007, ram_at(g, cell));
    set_ram(g, cell, 0);
  }
  c.a = 0xFF;
  set_flag(c, cpu::FLAG_N, true);
  set_flag(c, cpu::FLAG_Z, false);
  set_flag(c, cpu::FLAG_C, true);
  set_ram(g, ATTR_Y, c.y);
}

}  // namespace qn_core::routines::ppu_queue
