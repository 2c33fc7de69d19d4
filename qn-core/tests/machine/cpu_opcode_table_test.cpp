// The assembler's opcode table and the interpreter's own dispatch must agree: the same set of
// official opcodes, the same base cycles, and the same instruction lengths.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string_view>

#include "qn_testkit/flat_bus.hpp"
#include "qn_util/opcode_table.hpp"

namespace {

using qn_core::cpu::OPCODE_CYCLES;
using qn_core::cpu::step_instruction;
using qn_testkit::FlatBus;

TEST(CpuOpcodeTable, InterpreterAgreesWithTheSharedTable) {
  // Control transfers leave PC elsewhere; only their cycles are compared.
  const std::set<std::string_view> transfers = {"JMP", "JSR", "RTS", "RTI", "BRK"};
  int official = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const qn_util::Opcode* op = qn_util::opcode_for_byte(static_cast<uint8_t>(byte));
    ASSERT_EQ(op != nullptr, OPCODE_CYCLES[byte] != 0) << "opcode $" << std::hex << byte;
    if (!op) continue;
    ++official;
    EXPECT_EQ(op->cycles, OPCODE_CYCLES[byte]) << op->mnemonic;

    // Zero operands, registers and memory: no page is crossed, and a branch to offset 0
    // lands after itself whether taken or not.
    auto bus = std::make_unique<FlatBus>();
    bus->cpu.pc = 0x0200;
    bus->cpu.sp = 0xFD;
    bus->mem[0x0200] = static_cast<uint8_t>(byte);
    const uint64_t before = bus->cpu.cycles;
    (void)step_instruction(*bus);
    const uint64_t spent = bus->cpu.cycles - before;
    const bool branch = op->mode == qn_util::AddrMode::Relative;
    if (!transfers.contains(op->mnemonic)) {
      EXPECT_EQ(bus->cpu.pc, 0x0200 + op->length) << op->mnemonic;
    }
    if (!branch) {
      EXPECT_EQ(spent, op->cycles) << op->mnemonic;
    }
  }
  EXPECT_EQ(official, qn_util::OPCODE_COUNT);
}

}  // namespace
