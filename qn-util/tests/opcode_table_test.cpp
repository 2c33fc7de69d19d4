#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qn_util/opcode_table.hpp"

namespace qn_util {
namespace {

TEST(OpcodeTable, OfficialSetIsSortedAndUnique) {
  std::set<std::string_view> mnemonics;
  std::set<uint8_t> bytes;
  for (size_t i = 0; i < OPCODES.size(); ++i) {
    const Opcode& o = OPCODES[i];
    mnemonics.insert(o.mnemonic);
    EXPECT_TRUE(bytes.insert(o.byte).second) << "byte " << int(o.byte) << " twice";
    EXPECT_EQ(o.length, addr_mode_size(o.mode)) << o.mnemonic;
    if (i > 0) {
      const Opcode& p = OPCODES[i - 1];
      EXPECT_TRUE(p.mnemonic < o.mnemonic || (p.mnemonic == o.mnemonic && p.mode < o.mode)) << o.mnemonic;
    }
    EXPECT_EQ(opcode_for_byte(o.byte), &o);
    EXPECT_EQ(find_opcode(o.mnemonic, o.mode), &o);
  }
  EXPECT_EQ(mnemonics.size(), 56u);
  EXPECT_EQ(bytes.size(), 151u);
}

TEST(OpcodeTable, Lookups) {
  // Undocumented and 65C02-only bytes are not in the set.
  for (uint8_t b : {0x02, 0x80, 0xEB, 0xFF, 0x1A, 0x64}) EXPECT_EQ(opcode_for_byte(b), nullptr) << int(b);
  EXPECT_TRUE(is_mnemonic("BRK"));
  EXPECT_FALSE(is_mnemonic("lda"));
  EXPECT_FALSE(is_mnemonic("STZ"));
  EXPECT_EQ(find_opcode("STX", AddrMode::AbsoluteY), nullptr);
  EXPECT_EQ(find_opcode("JMP", AddrMode::Indirect)->byte, 0x6C);
  const Opcode* brk = opcode_for_byte(0x00);
  ASSERT_NE(brk, nullptr);
  EXPECT_EQ(brk->mode, AddrMode::Implied);
  EXPECT_EQ(brk->length, 1);
  EXPECT_EQ(addr_mode_name(AddrMode::ZeroPageY), "ZeroPageY");
  EXPECT_EQ(addr_mode_name(AddrMode::Relative), "Relative");
}

TEST(OpcodeTable, BaseCycles) {
  struct Case {
    uint8_t byte;
    uint8_t cycles;
  };
  // One per timing class: stores never take the page-cross shortcut, read-modify-write
  // indexed is 7, the stack pulls are 4, JMP indirect 5, BRK 7.
  for (Case c : {Case{0xA9, 2}, {0xB1, 5}, {0x91, 6}, {0x9D, 5}, {0x1E, 7}, {0xE6, 5}, {0x68, 4}, {0x48, 3},
                 {0x6C, 5}, {0x4C, 3}, {0x20, 6}, {0x60, 6}, {0x40, 6}, {0x00, 7}, {0xD0, 2}, {0xB6, 4}, {0x96, 4}})
    EXPECT_EQ(opcode_for_byte(c.byte)->cycles, c.cycles) << int(c.byte);
  int total = 0;
  for (const Opcode& o : OPCODES) total += o.cycles;
  EXPECT_EQ(total, 589);  // guards every row against a slip, not just the classes above
}

}  // namespace
}  // namespace qn_util
