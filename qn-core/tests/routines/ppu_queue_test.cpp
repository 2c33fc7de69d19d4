// Nametable fills, the PPU update queue and the attribute column, checked in video memory.

#include <gtest/gtest.h>

#include <vector>

#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/ppu_queue.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/probe.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::routines::ram_map;

using qn_testkit::Probe;
using qn_testkit::probe_jsr;
using qn_testkit::SyntheticCart;
namespace rom_routines = qn_testkit::rom_routines;

std::unique_ptr<game::Game> ppu_game() {
  auto g = SyntheticCart().vertical_mirroring().code(0xFD80, {0x04, 0x08}).game();
  routines::fixed_bank::register_traps(*g);
  return g;
}

uint8_t vram(const game::Game& g, uint16_t addr) { return g.ppu_bind.ppu.nametable_byte(addr); }

struct QueueCase {
  const char* name;
  uint16_t at;                                 // where the queue starts
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> bytes;  // RAM contents
  uint64_t extra;                              // cycles beyond the empty queue's 18
  std::vector<std::pair<uint16_t, uint8_t>> vram;  // expected video memory
  uint16_t end;                                // the pointer afterwards
  int ppu_ctrl = -1;                           // PPUCTRL afterwards; -1: not checked
};

TEST(PpuQueue, DrainWritesEachEntryKind) {
  std::vector<uint8_t> wrap_data(256);
  for (unsigned i = 0; i < 256; ++i) wrap_data[i] = static_cast<uint8_t>(i);
  wrap_data[0] = 0x24, wrap_data[1] = 0x00, wrap_data[2] = 0x00, wrap_data[3] = 0xFF;
  const QueueCase cases[] = {
      {"empty", 0x0300, {{0x0300, {0xFF}}}, 0, {}, 0x0300},
      {"three bytes", 0x0300, {{0x0300, {0x21, 0xC0, 0x03, 0x11, 0x22, 0x33, 0xFF}}}, 143,
       {{0x21C0, 0x11}, {0x21C1, 0x22}, {0x21C2, 0x33}}, 0x0306},
      // The link's target is a write entry even when its first byte is $FF: palette $3F00 here.
      {"link", 0x0300, {{0x0300, {0x4C, 0x20, 0x03}}, {0x0320, {0xFF, 0x00, 0x01, 0x0C, 0xFF}}}, 135, {}, 0x0324},
      {"repeat 256", 0x0300, {{0x0300, {0x22, 0x00, 0x40, 0x77, 0xFF}}}, 16 + 4 + 52 + 6 + 256 * 17 + 14,
       {{0x2200, 0x77}, {0x22FF, 0x77}, {0x2300, 0x00}}, 0x0304},
      // 256 data bytes with Y wrapping: the last three are the entry's own first three.
      {"256 bytes", 0x0400, {{0x0400, wrap_data}}, 16 + 4 + 52 + 3 + 256 * 18 + 14,
       {{0x2400, 0xFF}, {0x2401, 0x04}, {0x24FC, 0xFF}, {0x24FD, 0x24}, {0x24FE, 0x00}, {0x24FF, 0x00}}, 0x0403},
      {"column then row", 0x0300,
       {{0x0300, {0x20, 0x00, 0x82, 0xAA, 0xAB, 0x20, 0x01, 0x01, 0xBB, 0xFF}}}, 124 + 107,
       {{0x2000, 0xAA}, {0x2020, 0xAB}, {0x2001, 0xBB}}, 0x0309, 0x10},
      // A column entry alone: PPUCTRL gets RAM $FF OR 4, and RAM $FF keeps its value.
      {"column alone", 0x0300, {{0x0300, {0x20, 0x00, 0x81, 0x55, 0xFF}}}, 16 + 3 + 52 + 3 + 18 + 14,
       {{0x2000, 0x55}}, 0x0304, 0x14},
      {"pointer crossing pages", 0x03FE, {{0x03FE, {0x21, 0x00, 0x02, 0x11, 0x22, 0xFF}}}, 135,
       {{0x2100, 0x11}, {0x2101, 0x22}}, 0x0403},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = ppu_game();
    for (const auto& [addr, bytes] : c.bytes)
      for (size_t i = 0; i < bytes.size(); ++i) g->ram[addr + i] = bytes[i];
    g->ram[QUEUE_PTR_LO] = static_cast<uint8_t>(c.at);
    g->ram[QUEUE_PTR_HI] = static_cast<uint8_t>(c.at >> 8);
    g->ram[PPU_CTRL_SHADOW] = 0x10;
    g->cpu.x = 0x5A;
    g->cpu.p = 0x24;
    const Probe p = probe_jsr(*g, 0xD2EC);
    EXPECT_EQ(p.cycles, 6 + 18 + c.extra);
    for (const auto& [addr, value] : c.vram) EXPECT_EQ(vram(*g, addr), value) << addr;
    EXPECT_EQ(p.ram(QUEUE_PTR_LO) | p.ram(QUEUE_PTR_HI) << 8, c.end);
    EXPECT_EQ(p.ram(PPU_CTRL_SHADOW), 0x10);
    EXPECT_EQ(p.after.cpu.a, 0xFF);
    EXPECT_EQ(p.after.cpu.y, 0);
    EXPECT_EQ(p.after.cpu.x, c.extra ? 0 : 0x5A);
    EXPECT_EQ(p.after.cpu.p & 0xC3, cpu::FLAG_Z | cpu::FLAG_C);
    if (std::string_view(c.name) == "link") {
      EXPECT_EQ(g->ppu_bind.ppu.palette[0], 0x0C);
    }
    if (c.ppu_ctrl >= 0) {
      EXPECT_EQ(p.after.ppu_ctrl, c.ppu_ctrl);
    }
    if (std::string_view(c.name) == "column then row") {
      EXPECT_EQ(p.ram(0x01FB), 0x02);  // the last entry's C << 1, pushed and pulled
    }
  }
}

TEST(PpuQueue, CircularQueueRecordsAFault) {
  auto g = ppu_game();
  const std::vector<uint8_t> loop = {0x20, 0x00, 0x01, 0x55, 0x4C, 0x00, 0x03};
  std::copy(loop.begin(), loop.end(), g->ram.bytes.begin() + 0x300);
  g->ram[QUEUE_PTR_HI] = 0x03;
  const Probe p = probe_jsr(*g, 0xD2EC);
  EXPECT_EQ(p.fault, cpu::ExecError::budget_exhausted(0xD2EC));
  EXPECT_EQ(p.fault->message(), "instruction budget exhausted at $D2EC");
  EXPECT_FALSE(g->trap_fault.has_value());

  // Called by a running program, the fault ends the frame as any interpreter fault does.
  auto run = SyntheticCart().code(0xC000, {0x20, 0xEC, 0xD2, 0x4C, 0x03, 0xC0}).game();  // JSR $D2EC; spin
  routines::fixed_bank::register_traps(*run);
  run->ram = g->ram;
  run->reset();
  run->step(0);
  EXPECT_EQ(run->faults, 1u);
  EXPECT_EQ(run->last_fault, cpu::ExecError::budget_exhausted(0xD2EC));
  EXPECT_EQ(run->frame, 1u);
}

TEST(PpuQueue, NametableFills) {
  struct Case {
    uint16_t routine;
    uint8_t a;
    uint64_t cost;
    bool table0, table1;
  };
  const Case cases[] = {
      {0xD2BE, 0x24, 9641, false, true},
      {0xD263, 0x00, 9644, true, false},
      {0xD261, 0x00, 9646, false, true},
      {0xD266, 0x00, 19336, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    auto g = ppu_game();
    g->ppu_bind.ppu.nametables.fill(0x55);
    g->ram[ROUTINE_INDEX] = 4;
    g->ram[SCROLL_Y_SHADOW] = g->ram[SCROLL_X_SHADOW] = 9;
    g->cpu.a = c.a;
    const Probe p = probe_jsr(*g, c.routine);
    EXPECT_EQ(p.cycles, 6 + c.cost);
    for (const auto& [base, filled] : {std::pair{0x2000, c.table0}, std::pair{0x2400, c.table1}}) {
      EXPECT_EQ(vram(*g, static_cast<uint16_t>(base)), filled ? 0xF4 : 0x55);
      EXPECT_EQ(vram(*g, static_cast<uint16_t>(base + 0x3BF)), filled ? 0xF4 : 0x55);
      EXPECT_EQ(vram(*g, static_cast<uint16_t>(base + 0x3C0)), filled ? 0x00 : 0x55);
      EXPECT_EQ(vram(*g, static_cast<uint16_t>(base + 0x3FF)), filled ? 0x00 : 0x55);
    }
    EXPECT_EQ(p.after.ppu_ctrl, 0x30);
    const bool both = c.routine == 0xD266;
    EXPECT_EQ(p.ram(ROUTINE_INDEX), both ? 5 : 4);
    EXPECT_EQ(p.ram(SCROLL_Y_SHADOW), both ? 0 : 9);
    if (both) {
      EXPECT_EQ(p.ram(0x1FB), 0xD2);  // the second inner call's return word
      EXPECT_EQ(p.ram(0x1FA), 0x6D);
      EXPECT_EQ(p.registers(), "A=00 X=00 Y=00 SP=FD P=25");
    } else {
      EXPECT_EQ(p.registers(), "A=00 X=00 Y=00 SP=FD P=27");
    }
  }
}

TEST(PpuQueue, AttributeColumn) {
  struct Case {
    uint8_t r0720, r071e, r071d;
    uint16_t first;  // PPU address of the first byte; the others follow 8 apart in its page
  };
  const Case cases[] = {{2, 0x15, 0x24, 0x27CB}, {0, 0x00, 0x20, 0x2307}};
  for (const Case& c : cases) {
    auto g = ppu_game();
    g->ram[ATTR_TABLE_INDEX] = c.r0720;
    g->ram[ATTR_SCROLL] = c.r071e;
    g->ram[ATTR_NAMETABLE] = c.r071d;
    for (int i = 0; i < 7; ++i) g->ram[ATTR_BYTES + i] = static_cast<uint8_t>(i + 1);
    g->ram[ATTR_DONE] = 3;
    g->cpu.y = 0x42;
    const Probe p = probe_jsr(*g, 0xFD82);
    EXPECT_EQ(p.cycles, 6u + 386);
    for (int i = 0; i < 7; ++i) {
      const auto addr = static_cast<uint16_t>((c.first & 0xFF00) | ((c.first + 8 * i) & 0xFF));
      EXPECT_EQ(vram(*g, addr), i + 1) << addr;
      EXPECT_EQ(p.ram(static_cast<uint16_t>(0x471 + i)), 0);
    }
    EXPECT_EQ(p.ram(ATTR_Y), 0x42);
    EXPECT_EQ(p.ram(ATTR_DONE), 0);
    EXPECT_EQ(p.registers(), "A=FF X=07 Y=42 SP=FD P=A5");
  }
}

// The drain against its 6502 twin: the same memory, registers, flags and cycles, and the same
// PPU writes in the same order. The port makes all of them at its entry's cycle count (it adds
// its cycles when the queue is done), where the twin's fall through the entries. The twin runs
// over a page boundary, so its branch back to $D2EC costs one cycle more for each entry and
// its branch to a write entry one more again; `extra` (in the QueueCase's vram-free slot) is
// that count.
TEST(PpuQueue, DrainMatchesItsTwin) {
  SyntheticCart cart;
  cart.vertical_mirroring();
  rom_routines::add_queue_drain(cart);
  std::vector<uint8_t> count_zero(256);
  for (unsigned i = 0; i < 256; ++i) count_zero[i] = static_cast<uint8_t>(i);
  count_zero[0] = 0x24, count_zero[1] = 0x00, count_zero[2] = 0x00, count_zero[3] = 0xFF;
  const QueueCase cases[] = {
      {"empty", 0x0300, {{0x0300, {0xFF}}}, 0, {}, 0},
      {"row and column", 0x0300, {{0x0300, {0x20, 0x00, 0x82, 0xAA, 0xAB, 0x20, 0x01, 0x01, 0xBB, 0xFF}}}, 4, {}, 0},
      {"repeat", 0x0300, {{0x0300, {0x22, 0x00, 0x45, 0x77, 0xFF}}}, 2, {}, 0},
      {"count 0", 0x0400, {{0x0400, count_zero}}, 2, {}, 0},
      // Pointer low bytes where the indexed reads cross a page, for each kind of entry.
      {"row at $FD", 0x03FD, {{0x03FD, {0x21, 0x00, 0x03, 0x11, 0x22, 0x33, 0xFF}}}, 2, {}, 0},
      {"row at $FE", 0x03FE, {{0x03FE, {0x21, 0x00, 0x03, 0x11, 0x22, 0x33, 0xFF}}}, 2, {}, 0},
      {"row at $FF", 0x03FF, {{0x03FF, {0x21, 0x00, 0x03, 0x11, 0x22, 0x33, 0xFF}}}, 2, {}, 0},
      {"repeat at $FC", 0x03FC, {{0x03FC, {0x21, 0x00, 0x42, 0x66, 0xFF}}}, 2, {}, 0},
      {"repeat at $FD", 0x03FD, {{0x03FD, {0x21, 0x00, 0x42, 0x66, 0xFF}}}, 2, {}, 0},
      {"repeat at $FF", 0x03FF, {{0x03FF, {0x21, 0x00, 0x42, 0x66, 0xFF}}}, 2, {}, 0},
      {"link at $FD", 0x03FD, {{0x03FD, {0x4C, 0x20, 0x04}}, {0x0420, {0x21, 0x40, 0x01, 0x5A, 0xFF}}}, 1, {}, 0},
      {"link at $FE", 0x03FE, {{0x03FE, {0x4C, 0x20, 0x04}}, {0x0420, {0x21, 0x40, 0x01, 0x5A, 0xFF}}}, 1, {}, 0},
      {"link at $FF", 0x03FF, {{0x03FF, {0x4C, 0x20, 0x04}}, {0x0420, {0x21, 0x40, 0x01, 0x5A, 0xFF}}}, 1, {}, 0},
      // The pointer addition overflows ($7E + 3): V set as the drain ends.
      {"V from the advance", 0x037E, {{0x037E, {0x21, 0x00, 0x00}}, {0x0381, {0xFF}}}, 2, {}, 0},
  };
  for (const QueueCase& c : cases) {
    for (const uint8_t p : {uint8_t{0x24}, uint8_t{0xE7}}) {  // V clear and set at entry
      SCOPED_TRACE(std::string(c.name) + " P=" + qn_util::hex_upper(p, 2));
      auto run = qn_testkit::run_native_vs_rom(cart, 0xD2EC, [&](game::Game& g, bool native) {
        if (native) routines::fixed_bank::register_traps(g);
        for (const auto& [addr, bytes] : c.bytes)
          for (size_t i = 0; i < bytes.size(); ++i) g.ram[addr + i] = bytes[i];
        g.ram[QUEUE_PTR_LO] = static_cast<uint8_t>(c.at);
        g.ram[QUEUE_PTR_HI] = static_cast<uint8_t>(c.at >> 8);
        g.ram[PPU_CTRL_SHADOW] = 0x90;
        g.cpu.x = 0x5A;
        g.cpu.p = p;
      });
      EXPECT_EQ(run.rom.cycles, run.native.cycles + c.extra);
      run.align_rom_cycles();
      EXPECT_EQ(run.diff_beside_open_line(), "");
      EXPECT_EQ(run.access_diff_at_entry(), "");
      if (std::string_view(c.name) == "V from the advance") {
        EXPECT_TRUE(run.native.flag(cpu::FLAG_V));
      }
    }
  }
}

// The fill, the erasers and the attribute column against their twins; all their PPU accesses
// happen at the entry's cycle count.
TEST(PpuQueue, FillsAndTheAttributeColumnMatchTheirTwins) {
  SyntheticCart cart;
  cart.vertical_mirroring().code(0xFD80, {0x04, 0xE0});
  rom_routines::add_fills(cart);
  rom_routines::add_attribute_column(cart);
  rom_routines::add_sprite_hide(cart);
  struct Case {
    const char* name;
    uint16_t routine;
    uint8_t a;
    uint8_t r0720, r071e, r071d;
  };
  const Case cases[] = {
      {"fill $2000", 0xD2BE, 0x20, 0, 0, 0}, {"fill $2400", 0xD2BE, 0x24, 0, 0, 0},
      {"erase 1", 0xD261, 0x00, 0, 0, 0},    {"erase 0", 0xD263, 0x99, 0, 0, 0},
      {"erase both", 0xD266, 0x00, 0, 0, 0},
      {"column", 0xFD82, 0x00, 2, 0x15, 0x24}, {"column, T above the column", 0xFD82, 0x00, 4, 0x03, 0x20},
      {"column wrapping its low byte", 0xFD82, 0x00, 6, 0x1F, 0x24},
      // T = $E0 above a column of 0: L = $C8, and the last step's address wraps to 0 (Z set).
      {"column ending on a zero sum", 0xFD82, 0x00, 2, 0x00, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto setup = [&](game::Game& g, bool native) {
      if (native) {
        routines::fixed_bank::register_traps(g);
      } else {
        rom_routines::forward_erasers(g);
      }
      g.ppu_bind.ppu.nametables.fill(0x55);
      g.ram[ROUTINE_INDEX] = 4;
      g.ram[SCROLL_Y_SHADOW] = g.ram[SCROLL_X_SHADOW] = g.ram[PPU_BUFFER_FLAG] = 9;
      g.ram[ATTR_TABLE_INDEX] = c.r0720;
      g.ram[ATTR_SCROLL] = c.r071e;
      g.ram[ATTR_NAMETABLE] = c.r071d;
      for (int i = 0; i < 7; ++i) g.ram[ATTR_BYTES + i] = static_cast<uint8_t>(0xA1 + i);
      g.cpu.a = c.a;
      g.cpu.y = 0x42;
      g.cpu.p = 0xE5;  // N and V set: flags the routines clear or keep
    };
    const auto run = c.routine == 0xD261   ? qn_testkit::run_native_vs_twin_at(cart, c.routine, rom_routines::ERASE_1_TWIN, setup)
               : c.routine == 0xD263 ? qn_testkit::run_native_vs_twin_at(cart, c.routine, rom_routines::ERASE_0_TWIN, setup)
                                     : qn_testkit::run_native_vs_rom(cart, c.routine, setup);
    EXPECT_EQ(run.diff_beside_open_line(), "");
    EXPECT_EQ(run.access_diff_at_entry(), "");
  }
}

}  // namespace
}  // namespace qn_core::natives_test
