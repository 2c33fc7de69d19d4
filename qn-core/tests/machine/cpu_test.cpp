/*
 * Tests the 6502 interpreter one instruction at a time. Most tests build a FlatBus through bus_at
 * with chosen registers, place code and memory, call step_instruction, service_pending or reset,
 * and compare registers, PC, memory and the cycle total. A fresh Cpu starts at zero cycles, so the
 * total after one step is that instruction's cost. own_cases feeds both the per-opcode test and
 * the coverage test, so a row added there counts toward covering all 151 official opcodes. The
 * last test repeats one LDA on the game bus, both single-stepped and through the frame runner, at
 * addresses where fetching crosses a memory edge.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/flat_bus.hpp"
#include "qn_testkit/synthetic_cart.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util_testkit/shared_fixture.hpp"

namespace {

using qn_core::cpu::Cpu;
using qn_core::cpu::ExecError;
using qn_core::cpu::step_instruction;
using qn_testkit::FlatBus;

// Every table row places its code here, so an expected PC of $0302 or $0303 is ORIGIN plus the
// instruction length unless the opcode transfers control.
constexpr uint16_t ORIGIN = 0x0300;

struct Regs {
  uint8_t a = 0, x = 0, y = 0, sp = 0xFD, p = 0x20;
};
using Cells = std::vector<std::pair<uint16_t, uint8_t>>;

// One instruction at $0300: registers and memory before, registers, PC, memory and cycles after.
struct Case {
  std::vector<uint8_t> code;
  Regs in;
  // Written before the code bytes, so a cell overlapping the code would be overwritten by the
  // instruction itself.
  Cells mem;
  uint16_t pc;
  Regs out;
  // Only these cells are checked afterwards; any other memory the instruction touches goes
  // unchecked.
  Cells want;
  uint64_t cycles;
};

// The official opcodes that the shared vectors do not cover, each with its addressing
// corner where it has one (zero-page wrap, page-crossing penalty or its absence).
const std::vector<Case>& own_cases() {
  // Worked row: ORA ($FE,X) with X=1 takes its pointer from $FF and, wrapping in zero page, $00,
  // giving $4000. A becomes $F0|$0F=$FF, so N is set and P goes from $20 to $A0. Another: BRK
  // pushes $0302, two past its one byte, and pushes P $20 with B as $30. It then sets I ($24),
  // leaves SP at $FA and costs 7.
  static const std::vector<Case> cases = {
      // BRK: pushes $0302 and P with B set; I set; the IRQ vector.
      {{0x00}, {0, 0, 0, 0xFD, 0x20}, {{0xFFFE, 0x00}, {0xFFFF, 0x80}}, 0x8000, {0, 0, 0, 0xFA, 0x24},
       {{0x1FD, 0x03}, {0x1FC, 0x02}, {0x1FB, 0x30}}, 7},
      // ORA ($FE,X), X=1: pointer bytes at $FF and $00.
      {{0x01, 0xFE}, {0xF0, 1}, {{0xFF, 0x00}, {0x00, 0x40}, {0x4000, 0x0F}}, 0x0302, {0xFF, 1, 0, 0xFD, 0xA0}, {}, 6},
      {{0x0D, 0x00, 0x40}, {}, {{0x4000, 0x01}}, 0x0303, {0x01, 0, 0, 0xFD, 0x20}, {}, 4},
      {{0x0E, 0x00, 0x40}, {}, {{0x4000, 0x81}}, 0x0303, {0, 0, 0, 0xFD, 0x21}, {{0x4000, 0x02}}, 6},
      {{0x11, 0x20}, {0, 0, 1}, {{0x20, 0xFF}, {0x21, 0x40}, {0x4100, 0x80}}, 0x0302, {0x80, 0, 1, 0xFD, 0xA0}, {}, 6},
      {{0x16, 0xF0}, {0, 0x20}, {{0x10, 0x40}}, 0x0302, {0, 0x20, 0, 0xFD, 0xA0}, {{0x10, 0x80}}, 6},
      {{0x19, 0x00, 0x40}, {0x01, 0, 5}, {{0x4005, 0x02}}, 0x0303, {0x03, 0, 5, 0xFD, 0x20}, {}, 4},
      {{0x1D, 0xFF, 0x40}, {0, 1}, {{0x4100, 0x00}}, 0x0303, {0, 1, 0, 0xFD, 0x22}, {}, 5},
      {{0x1E, 0xFF, 0x40}, {0, 1}, {{0x4100, 0x01}}, 0x0303, {0, 1, 0, 0xFD, 0x20}, {{0x4100, 0x02}}, 7},
      // JSR pushes the address of its own last byte.
      {{0x20, 0x00, 0x50}, {}, {}, 0x5000, {0, 0, 0, 0xFB, 0x20}, {{0x1FD, 0x03}, {0x1FC, 0x02}}, 6},
      {{0x21, 0x10}, {0x3C, 2}, {{0x12, 0x00}, {0x13, 0x40}, {0x4000, 0x0F}}, 0x0302, {0x0C, 2, 0, 0xFD, 0x20}, {}, 6},
      {{0x2C, 0x00, 0x40}, {0x3F}, {{0x4000, 0xC0}}, 0x0303, {0x3F, 0, 0, 0xFD, 0xE2}, {}, 4},
      {{0x2D, 0x00, 0x40}, {0x0F}, {{0x4000, 0xF0}}, 0x0303, {0, 0, 0, 0xFD, 0x22}, {}, 4},
      {{0x2E, 0x00, 0x40}, {0, 0, 0, 0xFD, 0x21}, {{0x4000, 0x80}}, 0x0303, {0, 0, 0, 0xFD, 0x21}, {{0x4000, 0x01}}, 6},
      {{0x31, 0x20}, {0x81, 0, 0x10}, {{0x20, 0x00}, {0x21, 0x40}, {0x4010, 0xFF}}, 0x0302, {0x81, 0, 0x10, 0xFD, 0xA0},
       {}, 5},
      {{0x36, 0x10}, {0, 1}, {{0x11, 0x40}}, 0x0302, {0, 1, 0, 0xFD, 0xA0}, {{0x11, 0x80}}, 6},
      {{0x39, 0xF0, 0x40}, {0x7F, 0, 0x20}, {{0x4110, 0xFF}}, 0x0303, {0x7F, 0, 0x20, 0xFD, 0x20}, {}, 5},
      {{0x3D, 0x00, 0x40}, {0x03, 3}, {{0x4003, 0x01}}, 0x0303, {0x01, 3, 0, 0xFD, 0x20}, {}, 4},
      {{0x3E, 0x00, 0x40}, {0, 1}, {{0x4001, 0xFF}}, 0x0303, {0, 1, 0, 0xFD, 0xA1}, {{0x4001, 0xFE}}, 7},
      // RTI: B dropped, bit 5 set; PC without + 1.
      {{0x40}, {0, 0, 0, 0xFA}, {{0x1FB, 0xD3}, {0x1FC, 0x34}, {0x1FD, 0x12}}, 0x1234, {0, 0, 0, 0xFD, 0xE3}, {}, 6},
      {{0x41, 0x00}, {0x0F}, {{0x00, 0x00}, {0x01, 0x40}, {0x4000, 0xFF}}, 0x0302, {0xF0, 0, 0, 0xFD, 0xA0}, {}, 6},
      {{0x4D, 0x00, 0x40}, {0xFF}, {{0x4000, 0xFF}}, 0x0303, {0, 0, 0, 0xFD, 0x22}, {}, 4},
      {{0x4E, 0x00, 0x40}, {}, {{0x4000, 0x01}}, 0x0303, {0, 0, 0, 0xFD, 0x23}, {{0x4000, 0x00}}, 6},
      {{0x51, 0x20}, {0, 0, 0x80}, {{0x20, 0x80}, {0x21, 0x40}, {0x4100, 0x01}}, 0x0302, {0x01, 0, 0x80, 0xFD, 0x20},
       {}, 6},
      {{0x56, 0x10}, {0, 2}, {{0x12, 0x02}}, 0x0302, {0, 2, 0, 0xFD, 0x20}, {{0x12, 0x01}}, 6},
      {{0x59, 0x00, 0x40}, {0, 0, 1}, {{0x4001, 0x80}}, 0x0303, {0x80, 0, 1, 0xFD, 0xA0}, {}, 4},
      {{0x5D, 0x80, 0x40}, {0x80, 0x80}, {{0x4100, 0x80}}, 0x0303, {0, 0x80, 0, 0xFD, 0x22}, {}, 5},
      {{0x5E, 0x00, 0x40}, {0, 2}, {{0x4002, 0x81}}, 0x0303, {0, 2, 0, 0xFD, 0x21}, {{0x4002, 0x40}}, 7},
      // RTS: the pulled address + 1 carries into the high byte.
      {{0x60}, {0, 0, 0, 0xFB}, {{0x1FC, 0xFF}, {0x1FD, 0x12}}, 0x1300, {0, 0, 0, 0xFD, 0x20}, {}, 6},
      {{0x61, 0x10}, {0x50}, {{0x10, 0x00}, {0x11, 0x40}, {0x4000, 0x50}}, 0x0302, {0xA0, 0, 0, 0xFD, 0xE0}, {}, 6},
      {{0x6C, 0x00, 0x40}, {}, {{0x4000, 0x34}, {0x4001, 0x12}}, 0x1234, {}, {}, 5},
      {{0x6D, 0x00, 0x40}, {0xFF}, {{0x4000, 0x01}}, 0x0303, {0, 0, 0, 0xFD, 0x23}, {}, 4},
      {{0x6E, 0x00, 0x40}, {0, 0, 0, 0xFD, 0x21}, {{0x4000, 0x01}}, 0x0303, {0, 0, 0, 0xFD, 0xA1}, {{0x4000, 0x80}}, 6},
      {{0x71, 0x20}, {0x01, 0, 1, 0xFD, 0x21}, {{0x20, 0xFF}, {0x21, 0x40}, {0x4100, 0x01}}, 0x0302,
       {0x03, 0, 1, 0xFD, 0x20}, {}, 6},
      {{0x76, 0xFF}, {0, 2}, {{0x01, 0x02}}, 0x0302, {0, 2, 0, 0xFD, 0x20}, {{0x01, 0x01}}, 6},
      {{0x79, 0x00, 0x40}, {0x01}, {{0x4000, 0x7F}}, 0x0303, {0x80, 0, 0, 0xFD, 0xE0}, {}, 4},
      {{0x7D, 0x00, 0x40}, {0x80, 1}, {{0x4001, 0x80}}, 0x0303, {0, 1, 0, 0xFD, 0x63}, {}, 4},
      {{0x7E, 0xFF, 0x40}, {0, 1, 0, 0xFD, 0x21}, {{0x4100, 0x00}}, 0x0303, {0, 1, 0, 0xFD, 0xA0}, {{0x4100, 0x80}}, 7},
      // Stores: no flag change, no crossing penalty.
      {{0x81, 0x10}, {0x5A, 2}, {{0x12, 0x00}, {0x13, 0x40}}, 0x0302, {0x5A, 2}, {{0x4000, 0x5A}}, 6},
      {{0x91, 0x20}, {0x77, 0, 1}, {{0x20, 0xFF}, {0x21, 0x40}}, 0x0302, {0x77, 0, 1}, {{0x4100, 0x77}}, 6},
      {{0x99, 0xFF, 0x40}, {0x33, 0, 1}, {}, 0x0303, {0x33, 0, 1}, {{0x4100, 0x33}}, 5},
      {{0x9D, 0x00, 0x40}, {0x44}, {}, 0x0303, {0x44}, {{0x4000, 0x44}}, 5},
      {{0xA1, 0x10}, {0x99, 1}, {{0x11, 0x00}, {0x12, 0x40}, {0x4000, 0x00}}, 0x0302, {0, 1, 0, 0xFD, 0x22}, {}, 6},
      {{0xAC, 0x00, 0x40}, {}, {{0x4000, 0x80}}, 0x0303, {0, 0, 0x80, 0xFD, 0xA0}, {}, 4},
      {{0xAD, 0x00, 0x40}, {}, {{0x4000, 0x01}}, 0x0303, {0x01, 0, 0, 0xFD, 0x20}, {}, 4},
      {{0xAE, 0x00, 0x40}, {0, 5}, {{0x4000, 0x00}}, 0x0303, {0, 0, 0, 0xFD, 0x22}, {}, 4},
      {{0xB1, 0x20}, {0, 0, 0x10}, {{0x20, 0xF0}, {0x21, 0x40}, {0x4100, 0x42}}, 0x0302, {0x42, 0, 0x10, 0xFD, 0x20},
       {}, 6},
      {{0xB9, 0x00, 0x40}, {0, 0, 2}, {{0x4002, 0x90}}, 0x0303, {0x90, 0, 2, 0xFD, 0xA0}, {}, 4},
      {{0xBC, 0xFF, 0x40}, {0, 1}, {{0x4100, 0x05}}, 0x0303, {0, 1, 5, 0xFD, 0x20}, {}, 5},
      {{0xBD, 0xFF, 0x10}, {0, 1}, {{0x1100, 0x01}}, 0x0303, {0x01, 1, 0, 0xFD, 0x20}, {}, 5},
      {{0xBE, 0xFF, 0x40}, {0, 0, 1}, {{0x4100, 0xFF}}, 0x0303, {0, 0xFF, 1, 0xFD, 0xA0}, {}, 5},
      {{0xC1, 0x10}, {0x10}, {{0x10, 0x00}, {0x11, 0x40}, {0x4000, 0x10}}, 0x0302, {0x10, 0, 0, 0xFD, 0x23}, {}, 6},
      {{0xCC, 0x00, 0x40}, {0, 0, 0x10}, {{0x4000, 0x20}}, 0x0303, {0, 0, 0x10, 0xFD, 0xA0}, {}, 4},
      {{0xCD, 0x00, 0x40}, {0x02}, {{0x4000, 0x01}}, 0x0303, {0x02, 0, 0, 0xFD, 0x21}, {}, 4},
      {{0xCE, 0x00, 0x40}, {}, {{0x4000, 0x00}}, 0x0303, {0, 0, 0, 0xFD, 0xA0}, {{0x4000, 0xFF}}, 6},
      {{0xD1, 0x20}, {0x7F, 0, 5}, {{0x20, 0x00}, {0x21, 0x40}, {0x4005, 0x80}}, 0x0302, {0x7F, 0, 5, 0xFD, 0xA0}, {}, 5},
      {{0xD6, 0x10}, {0, 1}, {{0x11, 0x01}}, 0x0302, {0, 1, 0, 0xFD, 0x22}, {{0x11, 0x00}}, 6},
      {{0xD9, 0xFF, 0x40}, {0, 0, 1}, {{0x4100, 0x00}}, 0x0303, {0, 0, 1, 0xFD, 0x23}, {}, 5},
      {{0xDD, 0x00, 0x40}, {0x40, 1}, {{0x4001, 0x30}}, 0x0303, {0x40, 1, 0, 0xFD, 0x21}, {}, 4},
      {{0xDE, 0xFF, 0x40}, {0, 1}, {{0x4100, 0x81}}, 0x0303, {0, 1, 0, 0xFD, 0xA0}, {{0x4100, 0x80}}, 7},
      {{0xE1, 0x10}, {0x00, 0, 0, 0xFD, 0x21}, {{0x10, 0x00}, {0x11, 0x40}, {0x4000, 0x01}}, 0x0302,
       {0xFF, 0, 0, 0xFD, 0xA0}, {}, 6},
      {{0xEC, 0x00, 0x40}, {0, 5}, {{0x4000, 0x05}}, 0x0303, {0, 5, 0, 0xFD, 0x23}, {}, 4},
      {{0xED, 0x00, 0x40}, {0x80, 0, 0, 0xFD, 0x21}, {{0x4000, 0x01}}, 0x0303, {0x7F, 0, 0, 0xFD, 0x61}, {}, 4},
      {{0xEE, 0x00, 0x40}, {}, {{0x4000, 0xFF}}, 0x0303, {0, 0, 0, 0xFD, 0x22}, {{0x4000, 0x00}}, 6},
      // SBC with C clear borrows one more.
      {{0xF1, 0x20}, {0x30, 0, 1}, {{0x20, 0xFF}, {0x21, 0x40}, {0x4100, 0x10}}, 0x0302, {0x1F, 0, 1, 0xFD, 0x21}, {}, 6},
      {{0xF6, 0x10}, {0, 1}, {{0x11, 0x7F}}, 0x0302, {0, 1, 0, 0xFD, 0xA0}, {{0x11, 0x80}}, 6},
      {{0xF9, 0x00, 0x40}, {0x01, 0, 1, 0xFD, 0x21}, {{0x4001, 0x01}}, 0x0303, {0, 0, 1, 0xFD, 0x23}, {}, 4},
      {{0xFD, 0xFF, 0x40}, {0x01, 1, 0, 0xFD, 0x21}, {{0x4100, 0x02}}, 0x0303, {0xFF, 1, 0, 0xFD, 0xA0}, {}, 5},
      {{0xFE, 0x00, 0x40}, {0, 1}, {{0x4001, 0x41}}, 0x0303, {0, 1, 0, 0xFD, 0x20}, {{0x4001, 0x42}}, 7},
  };
  return cases;
}

// Leaves cycles and the pending-interrupt flags at the Cpu defaults; only PC and the five
// registers come from the arguments.
std::unique_ptr<FlatBus> bus_at(uint16_t pc, const Regs& r = {}) {
  auto bus = std::make_unique<FlatBus>();
  bus->cpu.pc = pc;
  bus->cpu.a = r.a;
  bus->cpu.x = r.x;
  bus->cpu.y = r.y;
  bus->cpu.sp = r.sp;
  bus->cpu.p = r.p;
  return bus;
}

TEST(Cpu, OpcodesBeyondTheSharedVectors) {
  for (const Case& c : own_cases()) {
    // Names the opcode in hex so a failing expectation identifies its row.
    SCOPED_TRACE("opcode $" + qn_util::hex_upper(c.code[0], 2));
    auto bus = bus_at(ORIGIN, c.in);
    for (auto [addr, value] : c.mem) bus->mem[addr] = value;
    for (size_t i = 0; i < c.code.size(); ++i) bus->mem[ORIGIN + i] = c.code[i];
    // A step that reports an error aborts the whole table, not just the row.
    ASSERT_TRUE(step_instruction(*bus).ok());
    EXPECT_EQ(bus->cpu.pc, c.pc);
    // The $6C row leaves its output registers empty, so for it only PC, the listed memory and
    // cycles are compared.
    if (c.code[0] != 0x6C) {
      EXPECT_EQ(bus->cpu.a, c.out.a);
      EXPECT_EQ(bus->cpu.x, c.out.x);
      EXPECT_EQ(bus->cpu.y, c.out.y);
      EXPECT_EQ(bus->cpu.sp, c.out.sp);
      EXPECT_EQ(bus->cpu.p, c.out.p);
    }
    for (auto [addr, value] : c.want) EXPECT_EQ(bus->mem[addr], value) << "at $" << qn_util::hex_upper(addr, 4);
    // The bus started at zero cycles, so this is the single instruction's cost, page-crossing
    // penalty included.
    EXPECT_EQ(bus->cpu.cycles, c.cycles);
  }
}

// Every official opcode is exercised by the shared vectors or by the table above.
TEST(Cpu, EveryOfficialOpcodeIsCovered) {
  // A non-empty absent means the vector directory was not found. The test then fails if the
  // fixture is marked required, and otherwise skips.
  const auto vectors = qn_util_testkit::shared_fixture("cpu-vectors/nes6502");
  if (!vectors.absent.empty()) {
    if (vectors.required) FAIL() << vectors.absent;
    GTEST_SKIP() << vectors.absent;
  }
  std::set<int> covered;
  std::error_code ec;
  // Each entry's file stem is read as a hex opcode, so a file whose stem is a9 marks $A9 as
  // covered. A stem that is not hex makes std::stoi throw.
  for (const auto& entry : std::filesystem::directory_iterator(vectors.path, ec))
    covered.insert(std::stoi(entry.path().stem().string(), nullptr, 16));
  // With an error code, directory_iterator ends at once instead of throwing, so a listing failure
  // is caught only here after the loop.
  ASSERT_FALSE(ec) << "the CPU vectors cannot be listed: " << vectors.path << ": " << ec.message();
  // A false second means the opcode was already present, either in the vectors or in an earlier
  // row, so a row that duplicates coverage fails.
  for (const Case& c : own_cases()) EXPECT_TRUE(covered.insert(c.code[0]).second) << "duplicate " << int(c.code[0]);
  int official = 0;
  for (int op = 0; op < 256; ++op) {
    if (!qn_core::cpu::is_official_opcode(static_cast<uint8_t>(op))) continue;
    ++official;
    EXPECT_TRUE(covered.count(op)) << "opcode " << op << " untested";
  }
  // With all 151 official opcodes present and exactly 151 entries, no vector or row can name an
  // undocumented opcode either.
  EXPECT_EQ(official, 151);
  EXPECT_EQ(covered.size(), 151u);
}

// The 105 undocumented opcodes fail with the opcode and its address, advance PC past the
// opcode only, and change nothing else; in a single step and in the frame runner, whose
// dispatch gives $FF a case of its own.
TEST(Cpu, UndocumentedOpcodesFailAndChangeOnlyPc) {
  int illegal = 0;
  for (int op = 0; op < 256; ++op) {
    if (qn_core::cpu::is_official_opcode(static_cast<uint8_t>(op))) continue;
    ++illegal;
    // Distinct values in every register, so any change besides PC shows in the struct comparison.
    auto bus = bus_at(0x8123, {1, 2, 3, 0xF0, 0xA5});
    bus->mem[0x8123] = static_cast<uint8_t>(op);
    bus->mem[0x8124] = 0x00;
    // Snapshots the whole Cpu so the only permitted difference is PC moving one byte, past the
    // opcode but not its operand.
    Cpu before = bus->cpu;
    const auto r = step_instruction(*bus);
    ASSERT_FALSE(r.ok()) << op;
    EXPECT_EQ(r.error(), ExecError::illegal_opcode(static_cast<uint8_t>(op), 0x8123));
    before.pc = 0x8124;
    EXPECT_EQ(bus->cpu, before) << op;

    // Repeats the opcode in ROM through the frame runner, whose dispatch differs from
    // step_instruction.
    auto game = qn_testkit::SyntheticCart().code(0x8123, {static_cast<uint8_t>(op), 0x00}).game();
    game->cpu.pc = 0x8123;
    EXPECT_FALSE(game->run_budget(100)) << op;
    EXPECT_EQ(game->last_fault, ExecError::illegal_opcode(static_cast<uint8_t>(op), 0x8123));
    EXPECT_EQ(game->cpu.pc, 0x8124) << op;
    // A failing opcode charges no cycles in the frame runner either.
    EXPECT_EQ(game->cpu.cycles, 0u) << op;
  }
  // 256 minus the 151 official opcodes.
  EXPECT_EQ(illegal, 105);
  EXPECT_EQ(ExecError::illegal_opcode(0x02, 0x8000).message(), "illegal 6502 opcode $02 at $8000");
  EXPECT_EQ(ExecError::budget_exhausted(0x0A3F).message(), "instruction budget exhausted at $0A3F");
}

struct CostCase {
  const char* name;
  uint16_t pc;
  std::vector<uint8_t> code;
  Regs in;
  uint16_t want_pc;
  uint64_t cycles;
};

// Worked rows: LDA $10FF,X with X=1 reads $1100 and pays one cycle for the page crossing (5 rather
// than 4), while STA costs 5 either way. BNE at $80F0 with offset $1E goes from $80F2 to $8110, a
// different page, for 2+1+1=4. P $22 has Z set, so BNE falls through and BEQ is taken.
TEST(Cpu, CycleCostsAndAddressing) {
  const std::vector<CostCase> cases = {
      {"NOP", 0x0300, {0xEA}, {}, 0x0301, 2},
      {"LDA $10FF,X crossing", 0x0300, {0xBD, 0xFF, 0x10}, {0, 1}, 0x0303, 5},
      {"LDA $10FF,X same page", 0x0300, {0xBD, 0xFF, 0x10}, {0, 0}, 0x0303, 4},
      {"STA $10FF,X X=0", 0x0300, {0x9D, 0xFF, 0x10}, {0, 0}, 0x0303, 5},
      {"STA $10FF,X X=1", 0x0300, {0x9D, 0xFF, 0x10}, {0, 1}, 0x0303, 5},
      {"BNE taken across a page", 0x80F0, {0xD0, 0x1E}, {0, 0, 0, 0xFD, 0x20}, 0x8110, 4},
      {"BNE taken within the page", 0x80F0, {0xD0, 0x06}, {0, 0, 0, 0xFD, 0x20}, 0x80F8, 3},
      {"BNE not taken", 0x80F0, {0xD0, 0x06}, {0, 0, 0, 0xFD, 0x22}, 0x80F2, 2},
      {"BEQ backwards across a page", 0x8100, {0xF0, 0xFC}, {0, 0, 0, 0xFD, 0x22}, 0x80FE, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bus = bus_at(c.pc, c.in);
    for (size_t i = 0; i < c.code.size(); ++i) bus->mem[c.pc + i] = c.code[i];
    ASSERT_TRUE(step_instruction(*bus).ok());
    EXPECT_EQ(bus->cpu.pc, c.want_pc);
    EXPECT_EQ(bus->cpu.cycles, c.cycles);
  }
}

// The high byte comes from $1000, not $1100. Reading $1100 would give $5634 instead of $1234.
TEST(Cpu, JmpIndirectWrapsWithinThePointerPage) {
  auto bus = bus_at(0x0300);
  bus->load(0x0300, {0x6C, 0xFF, 0x10});
  bus->mem[0x10FF] = 0x34;
  bus->mem[0x1000] = 0x12;
  bus->mem[0x1100] = 0x56;
  ASSERT_TRUE(step_instruction(*bus).ok());
  EXPECT_EQ(bus->cpu.pc, 0x1234);
}

// P $C3 is pushed as $F3, with bits 4 and 5 set. PLA copies it into A and costs 4 after PHP's 3.
TEST(Cpu, PushedStatusBits) {
  // PHP then PLA: bits 4 and 5 set in the pushed byte.
  auto bus = bus_at(0x0300, {0, 0, 0, 0xFD, 0xC3});
  bus->load(0x0300, {0x08, 0x68});
  ASSERT_TRUE(step_instruction(*bus).ok());
  ASSERT_TRUE(step_instruction(*bus).ok());
  EXPECT_EQ(bus->cpu.a, 0xF3);
  EXPECT_EQ(bus->cpu.cycles, 3u + 4u);

  // An NMI pushes P with bit 4 clear, sets I and costs 7.
  bus = bus_at(0x0300, {0, 0, 0, 0xFD, 0xD3});
  bus->load(0xFFFA, {0x00, 0x90});
  bus->cpu.nmi_pending = true;
  EXPECT_FALSE(bus->cpu.service_pending(*bus).has_value());
  EXPECT_EQ(bus->cpu.pc, 0x9000);
  EXPECT_EQ(bus->mem[0x1FD], 0x03);
  EXPECT_EQ(bus->mem[0x1FC], 0x00);
  EXPECT_EQ(bus->mem[0x1FB], 0xE3);
  EXPECT_EQ(bus->cpu.p, 0xD7);
  EXPECT_EQ(bus->cpu.sp, 0xFA);
  EXPECT_EQ(bus->cpu.cycles, 7u);
  EXPECT_FALSE(bus->cpu.nmi_pending);
}

// SED then CLC then ADC #$09 with A=9 gives binary $12, not decimal $18; only the D flag itself
// stays set.
TEST(Cpu, DecimalFlagNeverChangesArithmetic) {
  auto bus = bus_at(0x0300, {0x09});
  bus->load(0x0300, {0xF8, 0x18, 0x69, 0x09});  // SED; CLC; ADC #$09
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(step_instruction(*bus).ok());
  EXPECT_EQ(bus->cpu.a, 0x12);
  EXPECT_TRUE(bus->cpu.p & qn_core::cpu::FLAG_D);
}

TEST(Cpu, InterruptPriorityAndMasking) {
  // An IRQ with I set stays pending; with I clear it is taken through $FFFE.
  auto bus = bus_at(0x0300, {0, 0, 0, 0xFD, 0x24});
  bus->load(0xFFFE, {0x00, 0xA0});
  bus->load(0xFFFA, {0x00, 0x90});
  bus->cpu.irq_pending = true;
  (void)bus->cpu.service_pending(*bus);
  EXPECT_TRUE(bus->cpu.irq_pending);
  EXPECT_EQ(bus->cpu.pc, 0x0300);
  EXPECT_EQ(bus->cpu.cycles, 0u);

  // With both pending the NMI goes first, whatever I says, and only one is taken per call.
  bus->cpu.nmi_pending = true;
  bus->cpu.p = 0x20;
  (void)bus->cpu.service_pending(*bus);
  EXPECT_EQ(bus->cpu.pc, 0x9000);
  EXPECT_TRUE(bus->cpu.irq_pending);
  // I is now set by the NMI entry, so the IRQ keeps waiting.
  (void)bus->cpu.service_pending(*bus);
  EXPECT_EQ(bus->cpu.pc, 0x9000);

  bus = bus_at(0x0300, {0, 0, 0, 0xFD, 0x20});
  bus->load(0xFFFE, {0x00, 0xA0});
  bus->cpu.irq_pending = true;
  (void)bus->cpu.service_pending(*bus);
  EXPECT_EQ(bus->cpu.pc, 0xA000);
  EXPECT_FALSE(bus->cpu.irq_pending);
  EXPECT_EQ(bus->mem[0x1FB], 0x20);
}

TEST(Cpu, ResetKeepsRegistersAndAddsSevenCycles) {
  auto bus = bus_at(0x1234, {1, 2, 3, 0x40, 0xC3});
  bus->cpu.cycles = 100;
  bus->cpu.nmi_pending = true;
  bus->load(0xFFFC, {0x00, 0xC0});
  EXPECT_FALSE(bus->cpu.reset(*bus).has_value());
  EXPECT_EQ(bus->cpu.pc, 0xC000);
  EXPECT_EQ(bus->cpu.sp, 0xFD);
  EXPECT_EQ(bus->cpu.p, 0xC7);
  EXPECT_EQ(bus->cpu.a, 1);
  EXPECT_EQ(bus->cpu.cycles, 107u);
  EXPECT_TRUE(bus->cpu.nmi_pending);
}

TEST(Cpu, PowerOnValues) {
  const Cpu cpu;
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(cpu.sp, 0xFD);
  EXPECT_EQ(cpu.p, 0x24);
  EXPECT_EQ(cpu.cycles, 0u);
  EXPECT_FALSE(cpu.nmi_pending || cpu.irq_pending || cpu.continue_at.has_value());
}

// The interpreter reads an instruction's bytes in place where they lie in one RAM mirror or one
// PRG half, and through the bus elsewhere: an instruction across those edges, or in cartridge
// RAM, runs the same in a single step and in the frame runner.
TEST(Cpu, InstructionsAcrossMemoryEdgesOnTheGameBus) {
  // The placements put the three instruction bytes inside one region, split across a PRG half or
  // RAM mirror, wrapping past $FFFF, or spanning cartridge RAM and ROM.
  struct Placement {
    const char* name;
    uint16_t pc;
  };
  const Placement placements[] = {
      {"in the fixed PRG half", 0xC100},     {"last two bytes of $8000's half", 0xBFFE},
      {"last byte of $8000's half", 0xBFFF}, {"top of memory, wrapping to RAM", 0xFFFE},
      {"end of a RAM mirror", 0x07FE},       {"in an upper RAM mirror", 0x1803},
      {"in cartridge RAM", 0x6000},          {"cartridge RAM into PRG", 0x7FFF},
  };
  const uint8_t lda_abs[] = {0xAD, 0x34, 0x02};  // LDA $0234
  for (const Placement& at : placements) {
    for (const bool frame_runner : {false, true}) {
      SCOPED_TRACE(std::string(at.name) + (frame_runner ? ", frame runner" : ", single step"));
      qn_testkit::SyntheticCart cart;
      // Bytes at $8000 or above go into the cartridge image before the game is built; lower bytes
      // are poked into the built game below. At $FFFE the third byte wraps to $0000.
      for (uint16_t i = 0; i < 3; ++i) {
        const auto addr = static_cast<uint16_t>(at.pc + i);
        if (addr >= 0x8000) cart.code(addr, {lda_abs[i]});
      }
      auto game = cart.game();
      for (uint16_t i = 0; i < 3; ++i) {
        const auto addr = static_cast<uint16_t>(at.pc + i);
        // RAM repeats every 2 KiB, so a byte meant for $1803 is stored at $0003.
        if (addr < 0x2000) game->ram[addr & 0x07FF] = lda_abs[i];
        if (addr >= 0x6000 && addr < 0x8000) game->prg_ram[addr - 0x6000] = lda_abs[i];
      }
      game->ram[0x0234] = 0x5A;
      game->cpu.pc = at.pc;
      if (frame_runner) {
        // A budget of one cycle still completes the whole four-cycle instruction.
        ASSERT_TRUE(game->run_budget(1));
      } else {
        ASSERT_TRUE(step_instruction(*game).ok());
      }
      EXPECT_EQ(game->cpu.a, 0x5A);
      EXPECT_EQ(game->cpu.pc, static_cast<uint16_t>(at.pc + 3));
      // Loading $5A clears N and Z, so P stays at the game's power-on $24.
      EXPECT_EQ(game->cpu.p, 0x24);
      // LDA absolute costs 4 everywhere; fetching across an edge adds nothing.
      EXPECT_EQ(game->cpu.cycles, 4u);
    }
  }
}

}  // namespace
