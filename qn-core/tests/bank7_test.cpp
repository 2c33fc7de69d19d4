// The fixed-bank utility routines: registration, cycle totals on every path, and differential
// runs against hand-written 6502 versions of the routines.

#include <gtest/gtest.h>

#include <algorithm>

#include "qn_core/bank7_dispatch.hpp"
#include "qn_core/bank7_input.hpp"
#include "qn_core/bank7_ppu_queue.hpp"
#include "qn_core/bank7_traps.hpp"
#include "qn_core/game.hpp"
#include "qn_core/ram_map.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::bank7_traps {
namespace {

using namespace qn_core::ram_map;

using game::Game;
using qn_testkit::run_call;
using qn_testkit::native_vs_rom;
using qn_testkit::SyntheticCart;
namespace rom_routines = qn_testkit::rom_routines;
using traps::TrapInfo;

// Looks up a registered trap and stops the test run through qn_util::fatal when none is at addr.
// Callers can therefore use the reference without a null check.
const TrapInfo& entry(const Game& g, uint16_t addr) {
  const TrapInfo* info = g.traps.get(addr);
  if (!info) qn_util::fatal("no entry");
  return *info;
}

// A game with the family registered, in the state a routine test starts from.
std::unique_ptr<Game> registered(const SyntheticCart& cart = SyntheticCart()) {
  // The stack pointer starts at a known 0xF0, which JumpTables checks again after its trap.
  auto g = cart.game();
  register_bank7_traps(*g);
  g->cpu.sp = 0xF0;
  return g;
}

uint64_t cost(Game& g, uint16_t addr) { return qn_testkit::routine_cycles(g, addr); }

// "older" sits at 0xD346 before the family registers. Controllers_Input replaces it there, since
// the table keeps one entry per address.
TEST(Bank7, RegistrationTable) {
  auto g = SyntheticCart().game();
  g->traps.insert(TrapInfo{"older", nullptr, 1, 0xD346, 7});
  register_bank7_traps(*g);
  EXPECT_EQ(g->traps.size(), 23u);
  struct Row {
    uint16_t addr;
    const char* name;
    uint64_t cycles;
  };
  const Row rows[] = {
      {0xFF9D, "ConfigureMMC1", 34},         {0xFFCC, "SwapPRG", 34},
      {0xD346, "Controllers_Input", 557},    {0xD367, "Controllers_Input_Capture", 235},
      {0xD281, "Reset_Memory_Ranges", 15294}, {0xD266, "Erase_Name_Tables_0and1", 19336},
      {0xD2EC, "LD2EC_PPU_Queue_Drain", 18}, {0xFD82, "code52_Sideview_Palette", 386},
      {0xD385, "PullAddr_JMP", 43},          {0xD15C, "LD15C_Dialog_Change", 20},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(entry(*g, r.addr).name, r.name);
    EXPECT_EQ(entry(*g, r.addr).cycles, r.cycles);
    // Every listed entry is tagged with bank 7.
    EXPECT_EQ(entry(*g, r.addr).bank, std::optional<uint8_t>(7));
  }
  // A later registration replaces the earlier one.
  g->traps.insert(TrapInfo{"later", nullptr, 0, 0xD346, 7});
  EXPECT_EQ(entry(*g, 0xD346).name, "later");
}

// Each case runs the native handler and the hand-written ROM code from the same A, P and saved
// bank, and expects native_vs_rom to report no difference.
TEST(Bank7, MmcSerialWritesMatchTheirRomCode) {
  SyntheticCart cart;
  rom_routines::add_mmc1(cart);
  struct Case {
    uint16_t addr;
    uint8_t a;
  };
  // Control values keep PRG mode 3 so the fixed bank stays where the caller is.
  const Case cases[] = {{0xFF9D, 0x0F}, {0xFF9D, 0x1E}, {0xFFB1, 0x05}, {0xFFB1, 0x1F}, {0xFFCC, 0x05},
                        {0xFFCC, 0x80}, {0xFFC5, 0x33}, {0xFFC9, 0x00}};
  const auto g0 = registered();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr << " A=" << int(c.a));
    const TrapInfo* info = g0->traps.get(c.addr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(native_vs_rom(cart, *info,
                            [&](Game& g) {
                              g.cpu.a = c.a;
                              // P 0xE7 starts N, V, Z and C set, so a flag the routine should
                              // change but leaves shows as a difference.
                              g.cpu.p = 0xE7;
                              g.ram[SAVED_PRG_BANK] = 0x06;
                            }),
              "");
  }
  // The registers the five writes leave.
  auto g = registered();
  // The calls below chain on one game, so each starts from the registers the previous call left.
  g->cpu.a = 0x05;
  ASSERT_FALSE(run_call(*g, 0xFFCC).fault);
  EXPECT_EQ(g->mmc1.prg, 0x05);
  g->ram[SAVED_PRG_BANK] = 0x03;
  ASSERT_FALSE(run_call(*g, 0xFFC9).fault);
  EXPECT_EQ(g->mmc1.prg, 0x03);
  ASSERT_FALSE(run_call(*g, 0xFFC5).fault);
  EXPECT_EQ(g->mmc1.prg, 0x00);
  // A is 0 from LDA #0, and four LSRs of 0 keep Z set and clear C and N.
  EXPECT_EQ(g->cpu.p & 0x83, 0x02);  // Z set, N and C clear
  g->cpu.a = 0x12;
  ASSERT_FALSE(run_call(*g, 0xFFB1).fault);
  EXPECT_EQ(g->mmc1.chr0, 0x12);
  // A 0x12 shifted right four times by the serial writes leaves 0x01.
  EXPECT_EQ(g->cpu.a, 0x01);
}

TEST(Bank7, ControllerReadMatchesItsRomCode) {
  SyntheticCart cart;
  rom_routines::add_input(cart);
  const auto g0 = registered();
  struct Case {
    uint8_t pad1, pad2, held1, held2, f6;
  };
  // The f6 value goes into PAD2_PRESSED, so the comparison also covers whatever that byte starts
  // as.
  const Case cases[] = {{0x00, 0x00, 0x00, 0x00, 0x00}, {0x81, 0x42, 0x01, 0x40, 0x01}, {0xFF, 0x10, 0x80, 0xFF, 0x00}};
  for (const auto& c : cases) {
    const auto prepare = [&](Game& g) {
      g.pad1 = c.pad1;
      g.pad2 = c.pad2;
      g.ram[PAD1_HELD] = c.held1;
      g.ram[PAD2_HELD] = c.held2;
      g.ram[PAD2_PRESSED] = c.f6;
    };
    EXPECT_EQ(native_vs_rom(cart, *g0->traps.get(0xD346), prepare), "") << "read " << int(c.pad1);
    // The capture routine alone is compared too, with the same starting state as the full read.
    EXPECT_EQ(native_vs_rom(cart, *g0->traps.get(0xD367), prepare), "") << "capture " << int(c.pad1);
  }
}

// A capture that changes one pad's byte after its first run, as a new frame would.
uint8_t changed_pad = 0;
// Counts capture calls so that only the first one alters a pad; the second capture then sees a
// different byte than the first.
int captures = 0;
void capture_then_change_pad1(Game& g) {
  bank7_input::capture_controller(g);
  if (++captures == 1) g.pad1 = changed_pad;
}
void capture_then_change_pad2(Game& g) {
  bank7_input::capture_controller(g);
  if (++captures == 1) g.pad2 = changed_pad;
}

// The read repeats while two captures of pad 1 disagree. A change after the first capture costs
// one extra round of 497 cycles on top of the registered 557. A change in pad 2 alone triggers no
// repeat.
TEST(Bank7, ControllerReadRoundsAndEdges) {
  auto g = registered();
  struct Case {
    const char* name;
    traps::Handler capture;
    uint64_t cycles;
  };
  const Case cases[] = {
      {"pad 1 changes between captures", capture_then_change_pad1, 557 + 497},
      {"pad 2 changing alone", capture_then_change_pad2, 557},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    captures = 0;
    changed_pad = 0x01;
    g->pad1 = 0x80;
    g->pad2 = 0x00;
    // The two closures have different types, so ?: cannot pick between them directly. The unary +
    // turns each into a plain function pointer, giving both branches one type. The trap keeps the
    // registered 557 as its base cost.
    g->traps.insert(TrapInfo{"seam", c.capture == capture_then_change_pad1
                                         ? +[](Game& game) { bank7_input::read_controllers_with(game, capture_then_change_pad1); }
                                         : +[](Game& game) { bank7_input::read_controllers_with(game, capture_then_change_pad2); },
                             557, 0xD346, 7});
    EXPECT_EQ(cost(*g, 0xD346), c.cycles);
  }

  // A held button reports a press only in the first frame; held stays.
  g = registered();
  g->pad1 = 0x01;  // A
  g->ram[PAD1_HELD] = 0;
  EXPECT_EQ(cost(*g, 0xD346), 557u);
  // Button A is pad bit 0 but lands in bit 7 of the RAM bytes, because each shifted-in bit is
  // rotated in from the low end.
  EXPECT_EQ(g->ram[PAD1_PRESSED], 0x80);
  EXPECT_EQ(g->ram[PAD1_HELD], 0x80);
  // X ends at 0xFF after the edge loop counts down past 0, and Y keeps pad 1's byte from that
  // loop.
  EXPECT_EQ(g->cpu.x, 0xFF);
  EXPECT_EQ(g->cpu.y, 0x80);
  ASSERT_FALSE(run_call(*g, 0xD346).fault);
  // The second frame sees the same held byte, so no new press is reported.
  EXPECT_EQ(g->ram[PAD1_PRESSED], 0x00);
  EXPECT_EQ(g->ram[PAD1_HELD], 0x80);

  // The capture leaves both shift registers empty: ROM code reading $4016 next gets 1.
  EXPECT_EQ(g->read(0x4016), 1);
  EXPECT_EQ(g->read(0x4017), 1);
}

TEST(Bank7, SpriteHidingMatchesItsRomCode) {
  SyntheticCart cart;
  rom_routines::add_sprite_hide(cart);
  const auto g0 = registered();
  // 0xD24C starts hiding at entry 0; 0xD250 starts at entry 1. Distinct seed bytes make any
  // wrongly written byte visible.
  for (uint16_t addr : {0xD24C, 0xD250}) {
    EXPECT_EQ(native_vs_rom(cart, *g0->traps.get(addr),
                            [](Game& g) {
                              for (int i = 0; i < 256; ++i) g.ram[OAM_BUFFER + i] = static_cast<uint8_t>(i);
                            }),
              "")
        << std::hex << addr;
  }
}

TEST(Bank7, DialogDetectorMatchesItsRomCode) {
  SyntheticCart cart;
  rom_routines::add_detectors(cart);
  const auto g0 = registered();
  // The last routine value is tried equal to the current 0x04 and two different values.
  // ROUTINE_INDEX 9 and Y 0x55 make a clear by the changed-path tail visible.
  for (uint8_t last : {0x03, 0x04, 0x90}) {
    EXPECT_EQ(native_vs_rom(cart, *g0->traps.get(0xD15C),
                            [&](Game& g) {
                              g.ram[DIALOG_ROUTINE] = 0x04;
                              g.ram[DIALOG_ROUTINE_LAST] = last;
                              g.ram[ROUTINE_INDEX] = 9;
                              g.cpu.y = 0x55;
                            }),
              "")
        << int(last);
  }
}

TEST(Bank7, DetectorsAndTheirCosts) {
  auto g = registered();
  for (int i = 0; i < 256; ++i) g->ram[OAM_BUFFER + i] = 0x11;
  // Mode unchanged: only $0737 is written.
  g->ram[GAME_MODE] = 5;
  g->ram[GAME_MODE_LAST] = 5;
  g->ram[SUB_INDEX_073B] = g->ram[DIALOG_ROUTINE] = g->ram[ROUTINE_INDEX] = 7;
  // The unchanged path costs 20 cycles and leaves the three indices at 7.
  EXPECT_EQ(cost(*g, 0xD168), 20u);
  EXPECT_EQ(g->ram[ROUTINE_INDEX], 7);
  // Changed: three indices cleared.
  g->ram[GAME_MODE] = 11;
  // A changed mode costs 37 cycles, 17 more than unchanged, and also records the new mode as last.
  EXPECT_EQ(cost(*g, 0xD168), 37u);
  EXPECT_EQ(g->ram[GAME_MODE_LAST], 11);
  EXPECT_EQ(g->ram[SUB_INDEX_073B] | g->ram[DIALOG_ROUTINE] | g->ram[ROUTINE_INDEX], 0);
  EXPECT_EQ(g->cpu.y, 0);

  // Boot stage: unchanged 21; changed hides all 64 sprites and clears the game mode.
  g->ram[MODE_STATE] = g->ram[MODE_STATE_LAST] = 2;
  EXPECT_EQ(cost(*g, 0xD174), 21u);
  EXPECT_EQ(g->ram[OAM_BUFFER], 0x11);
  g->ram[MODE_STATE] = 3;
  // Only the first byte of each sprite entry becomes 0xF8, so 0x201 keeps its 0x11. A ends with
  // the new mode state 3.
  EXPECT_EQ(cost(*g, 0xD174), 1092u);
  EXPECT_EQ(g->ram[GAME_MODE], 0);
  EXPECT_EQ(g->ram[MODE_STATE_LAST], 3);
  EXPECT_EQ(g->cpu.a, 3);
  for (int s = 0; s < 64; ++s) ASSERT_EQ(g->ram[OAM_BUFFER + 4 * s], 0xF8);
  EXPECT_EQ(g->ram[0x201], 0x11);

  g->cpu.a = 0x42;
  // 0xD158 stores A into PPU_MACRO for 10 cycles.
  EXPECT_EQ(cost(*g, 0xD158), 10u);
  EXPECT_EQ(g->ram[PPU_MACRO], 0x42);
}

TEST(Bank7, JumpTables) {
  // JSR $D385 at $C100 with the table right behind it; index in A.
  SyntheticCart cart;
  cart.code(0xC100, {0x20, 0x85, 0xD3,              // JSR $D385
                     0x00, 0xC2, 0x10, 0xC2, 0x20, 0xC2});  // $C200, $C210, $C220
  struct Case {
    uint8_t index;
    uint16_t target;
    bool carry;
  };
  // The index is doubled, and bit 7 shifts into carry. For 0x80 the doubled low byte is 0, so
  // entry 0 ($C200) is chosen with carry set. For 0x81 it is 2, so $C210 is chosen.
  const Case cases[] = {{0, 0xC200, false}, {2, 0xC220, false}, {0x80, 0xC200, true}, {0x81, 0xC210, true}};
  for (const auto& c : cases) {
    auto g = registered(cart);
    g->cpu.pc = 0xC100;
    g->cpu.a = c.index;
    const uint64_t before = g->cpu.cycles;
    // One step runs the JSR (6 cycles) and the trap (registered 43). The trap pulls the return
    // address and jumps to the target instead of returning, so SP is back at 0xF0.
    ASSERT_TRUE(cpu::step_instruction(*g).ok());
    EXPECT_EQ(g->cpu.pc, c.target) << int(c.index);
    EXPECT_EQ(g->cpu.sp, 0xF0);
    EXPECT_EQ(bool(g->cpu.p & cpu::FLAG_C), c.carry);
    EXPECT_EQ(g->cpu.cycles - before, 6u + 43);
    // 0xC102 is the return address the JSR pushed, one byte before the table.
    EXPECT_EQ(g->ram[JUMP_TABLE_LO], 0x02);  // the table's address - 1
    EXPECT_EQ(g->ram[JUMP_TABLE_HI], 0xC1);
    EXPECT_EQ(g->ram[JUMP_TARGET_LO] | g->ram[JUMP_TARGET_HI] << 8, c.target);
  }
  // Through $D382 with the index at $073D.
  cart.code(0xC100, {0x20, 0x82, 0xD3});
  auto g = registered(cart);
  g->cpu.pc = 0xC100;
  g->ram[ROUTINE_INDEX] = 1;
  const uint64_t before = g->cpu.cycles;
  ASSERT_TRUE(cpu::step_instruction(*g).ok());
  EXPECT_EQ(g->cpu.pc, 0xC210);
  // $D382 reads its index from ROUTINE_INDEX, for 4 cycles more than $D385.
  EXPECT_EQ(g->cpu.cycles - before, 6u + 47);
}

TEST(Bank7, MemoryClears) {
  auto g = registered();
  std::fill(g->ram.bytes.begin(), g->ram.bytes.end(), 0x77);
  g->cpu.sp = 0xF0;
  // 0xD29C clears $00–$DF and $300–$4FF, except $302 and $363, which become 0xFF. The sound block,
  // $500 and the stack page are left alone, and X ends at 0xFF.
  EXPECT_EQ(cost(*g, 0xD29C), 7605u);
  for (int a = 0; a <= 0xDF; ++a) ASSERT_EQ(g->ram[a], 0) << a;
  EXPECT_EQ(g->ram[SOUND_BLOCK], 0x77);
  for (int a = 0x300; a < 0x500; ++a) ASSERT_EQ(g->ram[a], (a == 0x302 || a == 0x363) ? 0xFF : 0) << a;
  EXPECT_EQ(g->ram[0x500], 0x77);
  EXPECT_EQ(g->ram[0x1FF], 0x77);  // the stack page is left alone
  EXPECT_EQ(g->cpu.x, 0xFF);

  std::fill(g->ram.bytes.begin(), g->ram.bytes.end(), 0x77);
  // 0xD281 also clears $500–$7FF but leaves the OAM buffer untouched.
  EXPECT_EQ(cost(*g, 0xD281), 15294u);
  for (int a = 0x500; a < 0x800; ++a) ASSERT_EQ(g->ram[a], 0) << a;
  EXPECT_EQ(g->ram[OAM_BUFFER], 0x77);
}

TEST(Bank7, NametableErasers) {
  // Vertical mirroring keeps the two nametables apart, so each eraser's reach shows.
  auto g = registered(SyntheticCart().vertical_mirroring());
  auto& ppu = g->ppu_bind.ppu;
  std::fill(ppu.nametables.begin(), ppu.nametables.end(), 0x33);
  g->ram[ROUTINE_INDEX] = 4;
  g->ram[SCROLL_SHADOW_FC] = g->ram[SCROLL_SHADOW_FD] = 9;
  EXPECT_EQ(cost(*g, 0xD266), 19336u);
  // In each 1 KiB table, the 960 tile bytes become 0xF4 and the 64 attribute bytes become 0.
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(ppu.nametables[i], (i % 1024) < 960 ? 0xF4 : 0x00) << i;
  EXPECT_EQ(ppu.ctrl, 0x30);
  EXPECT_EQ(g->ram[ROUTINE_INDEX], 5);
  EXPECT_EQ(g->ram[SCROLL_SHADOW_FC] | g->ram[SCROLL_SHADOW_FD], 0);

  std::fill(ppu.nametables.begin(), ppu.nametables.end(), 0x33);
  // 0xD263 erases only nametable 0 and 0xD261 only nametable 1, the latter for 2 more cycles.
  EXPECT_EQ(cost(*g, 0xD263), 9644u);
  EXPECT_EQ(ppu.nametables[0], 0xF4);
  EXPECT_EQ(ppu.nametables[1024], 0x33);
  EXPECT_EQ(cost(*g, 0xD261), 9646u);
  EXPECT_EQ(ppu.nametables[1024], 0xF4);
  EXPECT_EQ(ppu.nametables[1024 + 960], 0x00);
}

TEST(Bank7, SideviewAttributeColumn) {
  SyntheticCart cart;
  cart.code(0xFD80, {0x00, 0x04});  // T by $0720 >> 1
  auto g = registered(cart);
  auto& ppu = g->ppu_bind.ppu;
  g->ram[ATTR_TABLE_INDEX] = 2;     // T = 4
  // ATTR_TABLE_INDEX 2 shifted right gives 1, which selects the byte 0x04 at $FD81 as T.
  g->ram[ATTR_SCROLL] = 0x1C;  // (0x1C - 4) >> 2 = 6: L = $C6
  g->ram[ATTR_NAMETABLE] = 0x20;  // H = $23
  for (int i = 0; i < 7; ++i) g->ram[ATTR_BYTES + i] = static_cast<uint8_t>(0xA0 + i);
  g->cpu.y = 0x5D;
  EXPECT_EQ(cost(*g, 0xFD82), 386u);
  // $23CE, $23D6, ... $23FE: rows 1-7 of one attribute column of nametable 0.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ppu.nametables[0x3CE + 8 * i], 0xA0 + i) << i;
  // The source bytes are zeroed after they are copied, Y is saved to ATTR_Y, and A ends at 0xFF.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g->ram[ATTR_BYTES + i], 0);
  EXPECT_EQ(g->ram[ATTR_Y], 0x5D);
  EXPECT_EQ(g->cpu.a, 0xFF);
}

// The update queue: built in RAM at $0400 (pointer in $00/$01) unless a case moves it.
class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    g = registered(SyntheticCart().vertical_mirroring());
    g->ram[QUEUE_PTR_LO] = 0x00;
    g->ram[QUEUE_PTR_HI] = 0x04;
  }
  void put(uint16_t addr, std::initializer_list<uint8_t> bytes) {
    // Addresses wrap with & 0x7FF into the 2 KiB of RAM, as vram() does for the nametables.
    for (uint8_t b : bytes) g->ram[addr++ & 0x7FF] = b;
  }
  uint8_t vram(uint16_t addr) const { return g->ppu_bind.ppu.nametables[addr & 0x7FF]; }
  std::unique_ptr<Game> g;
};

TEST_F(Queue, EmptyQueueCostsTheEntry) {
  put(0x400, {0xFF});
  // A queue whose first byte is 0xFF ends at once for the bare 18-cycle entry cost, with the
  // marker left in A.
  EXPECT_EQ(cost(*g, 0xD2EC), 18u);
  EXPECT_EQ(g->cpu.a, 0xFF);
  EXPECT_EQ(g->cpu.y, 0);
}

TEST_F(Queue, PlainEntryColumnStepAndControlCopy) {
  g->ram[PPU_CTRL_SHADOW] = 0x90;
  // Two bytes across, then two bytes down a column, then the end.
  put(0x400, {0x20, 0x41, 0x02, 0x11, 0x22, 0x20, 0x50, 0x82, 0x33, 0x44, 0xFF});
  const uint64_t cycles = cost(*g, 0xD2EC);
  EXPECT_EQ(vram(0x2041), 0x11);
  EXPECT_EQ(vram(0x2042), 0x22);
  EXPECT_EQ(vram(0x2050), 0x33);
  EXPECT_EQ(vram(0x2070), 0x44);
  EXPECT_EQ(g->ppu_bind.ppu.ctrl, 0x94);  // the last entry had bit 7: $FF OR 4
  EXPECT_EQ(g->ram[PPU_CTRL_SHADOW], 0x90);
  EXPECT_EQ(g->ram[QUEUE_PTR_LO], 0x0A);  // pointer at the end marker
  // 18 + per entry 16 + (4 or 3) + 52 + 3 + 2 x 18 + 14.
  EXPECT_EQ(cycles, 18u + (16 + 4 + 52 + 3 + 36 + 14) + (16 + 3 + 52 + 3 + 36 + 14));
}

TEST_F(Queue, ColumnBitSetsControlIncrementOnlyForItsEntry) {
  g->ram[PPU_CTRL_SHADOW] = 0x10;
  put(0x400, {0x20, 0x00, 0x81, 0x55, 0xFF});
  (void)cost(*g, 0xD2EC);
  // The column entry sets only PPU control bit 2 on top of the shadow's 0x10. The shadow itself
  // stays 0x10.
  EXPECT_EQ(g->ppu_bind.ppu.ctrl, 0x14);
  EXPECT_EQ(g->ram[PPU_CTRL_SHADOW], 0x10);
}

TEST_F(Queue, RepeatWritesOneByte256Times) {
  // Count 0x40 has bit 6 set: one byte is repeated, and low bits of 0 mean 256 writes. The entry
  // is four bytes long.
  put(0x400, {0x24, 0x00, 0x40, 0x7E, 0xFF});
  (void)cost(*g, 0xD2EC);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(vram(0x2400 + i), 0x7E) << i;
  EXPECT_EQ(vram(0x2500), 0x00);
  EXPECT_EQ(g->ram[QUEUE_PTR_LO], 0x04);  // four bytes long
}

TEST_F(Queue, CountZeroWrites256BytesWithYWrapping) {
  put(0x400, {0x24, 0x00, 0x00});
  // Count 0 writes 256 bytes read through Y from $403, wrapping to the entry's own first three
  // bytes at the end.
  for (int i = 3; i < 256; ++i) g->ram[0x400 + i] = static_cast<uint8_t>(i);
  put(0x403, {0xFF});  // ends the queue after the pointer advances by 3
  (void)cost(*g, 0xD2EC);
  EXPECT_EQ(vram(0x2400), 0xFF);
  EXPECT_EQ(vram(0x2401), 4);
  EXPECT_EQ(vram(0x24FC), 255);
  // The entry's own first three bytes come last.
  EXPECT_EQ(vram(0x24FD), 0x24);
  EXPECT_EQ(vram(0x24FE), 0x00);
  EXPECT_EQ(vram(0x24FF), 0x00);
  EXPECT_EQ(g->ram[QUEUE_PTR_LO], 0x03);
}

TEST_F(Queue, LinkContinuesWithAnUntestedEntry) {
  // $4C link to $0500, whose entry starts with $FF: taken as the address's high byte ($3F00,
  // the palette) instead of ending the queue.
  put(0x400, {0x4C, 0x00, 0x05});
  put(0x500, {0xFF, 0x00, 0x01, 0x2C, 0xFF});
  (void)cost(*g, 0xD2EC);
  // The link moved the pointer's high byte to page 5.
  EXPECT_EQ(g->ram[QUEUE_PTR_HI], 0x05);
  EXPECT_EQ(g->ppu_bind.ppu.palette[0], 0x2C);
  EXPECT_EQ(g->ram[QUEUE_PTR_LO], 0x04);
}

TEST_F(Queue, RunawayQueueBecomesAFault) {
  // An entry that links to itself.
  put(0x400, {0x4C, 0x00, 0x04});
  SyntheticCart cart;
  cart.code(0xC000, {0x20, 0xEC, 0xD2, 0x4C, 0x03, 0xC0});  // JSR $D2EC; spin
  auto game = cart.game();
  register_bank7_traps(*game);
  // The fixture's RAM carries the self-linking queue into the game that runs the spinning caller.
  game->ram = g->ram;
  game->reset();
  game->step(0);
  EXPECT_EQ(game->faults, 1u);
  EXPECT_EQ(game->last_fault->message(), "instruction budget exhausted at $D2EC");
  // The budget fault is counted once, and the frame still completes and advances to 1.
  EXPECT_EQ(game->frame, 1u);
}

}  // namespace
}  // namespace qn_core::bank7_traps
