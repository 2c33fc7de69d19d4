/*
 * Tests the 6502 assembler on its own. run() reduces a result to hex text or "line: message", and
 * tables of source and expected pairs cover operand syntax and mode choice, branches, directives,
 * expressions, chunk layout, predefined symbols and patching into a ROM image. Exact error
 * messages and 1-based line numbers are part of what is checked. The parsing helpers split_args,
 * parse_operand and is_symbol are tested directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "asm_internal.hpp"
#include "qn_rando/asm.hpp"
#include "qn_rando/rom.hpp"

namespace qn_rando::asm6502 {
namespace {

// Joins bytes with single spaces and leaves no trailing space, so "A9 05" rather than "A9 05 ".
std::string hex(const qn_util::Bytes& bytes) {
  std::string s;
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += qn_util::hex_upper(b, 2);
  }
  return s;
}

// "A9 05" for the bytes of all chunks, or "line: message".
std::string run(std::string_view source) {
  auto a = assemble(source);
  if (!a) return std::to_string(a.error().line) + ": " + a.error().message;
  return hex(a->bytes());
}

struct Case {
  const char* source;
  const char* want;
};

// Zero page is chosen only for a value known on the first pass that is below $100. So "LDA later"
// becomes absolute AD, STX has no absolute Y mode to fall back on, and LDX does. "LDA #<-1" gives
// $FF because the selector takes the low byte before the range check; plain -1 fails.
TEST(Assembler, AddressingModesAndOperandSyntax) {
  for (const Case& c : {
           Case{"ASL", "0A"},
           {"ASL A", "0A"},
           {"asl a", "0A"},
           {"BRK", "00"},
           {"LDA", "1: LDA needs an operand"},
           {"LDA A", "1: LDA has no Accumulator mode"},
           {"LDA $10", "A5 10"},
           {"LDA a:$10", "AD 10 00"},
           {"LDA A:$10,X", "BD 10 00"},
           {"LDA $0010", "A5 10"},
           {"LDA $10,Y", "B9 10 00"},  // no zero-page Y form for LDA
           {"LDX $10,y", "B6 10"},
           {"JMP $10", "4C 10 00"},
           {"JMP ($1234)", "6C 34 12"},
           {"LDA ( $10 , x )", "A1 10"},
           {"sta ($10),y", "91 10"},
           {"LDA ($100,X)", "1: LDA operand $100 does not fit a byte"},
           {"JMP ($10", "1: bad indirect operand ($10"},
           {"STY $10,Y", "1: STY has no AbsoluteY mode"},
           {"LDA later\nlater = $10", "AD 10 00"},
           {"STX later,Y\nlater = $10", "1: STX ZeroPageY operand must be < $100"},
           {"LDX later,Y\nlater = $10", "BE 10 00"},
           {".org later\nLDA *\nlater = $8000", "2: cannot keep size for LDA"},
           {"LDA #5", "A9 05"},
           {"lda #5", "A9 05"},
           {"LDA  #5", "A9 05"},
           {"LDA\u00A0#5", "A9 05"},  // Unicode white space separates too
           {"LDA#5", "1: unknown mnemonic LDA#5"},
           {"LDA #-1", "1: value -1 out of 16-bit range"},
           {"LDA #<-1", "A9 FF"},
           {"LDA #>$1234", "A9 12"},
           {"LDA #$100", "1: LDA operand $100 does not fit a byte"},
           {"LDA #'A'", "A9 41"},
           {"LDA #';' ; the quote keeps the semicolon", "A9 3B"},
           {"LDA nope", "1: undefined symbol nope"},
           {"FOO $10", "1: unknown mnemonic FOO"},
       })
    EXPECT_EQ(run(c.source), c.want) << c.source;
}

// Offsets count from the address after the 2-byte branch. "x: BNE x" is -2, which is FE. A branch
// at 127 whose next address is 129, targeting 0, is -129, which is out of range.
TEST(Assembler, Branches) {
  // `want` is the whole error, or the first or last bytes of the output (the branch).
  for (const Case& c : {
           Case{"x: BNE x", "D0 FE"},
           {"BEQ x\n.res 127\nx:", "F0 7F"},
           {"BNE x\n.res 128\nx: NOP", "1: BNE target out of range (128)"},
           {"x: .res 126\nBCC x", "90 80"},
           {"x: .res 127\nBCC x", "2: BCC target out of range (-129)"},
           {"BPL *+2", "10 00"},
           {"BNE x,X\nx:", "1: BNE takes a plain branch target"},
           {"BNE", "1: BNE needs an operand"},
           {"BNE #1", "1: BNE has no Immediate mode"},
       }) {
    const std::string out = run(c.source);
    const std::string want = c.want;
    // The branch is either the first or the last item, with .res bytes around it.
    EXPECT_TRUE(out == want || out.starts_with(want + " ") || out.ends_with(" " + want)) << c.source << " gave " << out;
  }
}

TEST(Assembler, DirectivesAndData) {
  for (const Case& c : {
           Case{".byte \"AB\", 1", "41 42 01"},
           {".BYT \"a;b\" ; comment", "61 3B 62"},
           {".db \"x,y\"", "78 2C 79"},
           {".byte 1,,2", "1: empty expression"},
           {".byte 1,", "01"},
           {".byte 256", "1: .byte value $100 > $FF"},
           {".byte \"", "1: cannot parse expression term '\"'"},
           {".word $1234, 5", "34 12 05 00"},
           {".addr x\nx:", "02 00"},
           {".dw $10000", "1: value 65536 out of 16-bit range"},
           {".res 3", "00 00 00"},
           {".ds 2, $EA", "EA EA"},
           {".res", "1: .res takes COUNT[, FILL]"},
           {".res 1,2,3", "1: .res takes COUNT[, FILL]"},
           {".res 2, $100", "1: .res fill must be a byte"},
           {".res n\nn = 2", "1: undefined symbol n"},
           {".fill 3", "1: unknown directive .fill"},
           {"a: NOP", "1: unknown mnemonic a:"},
           {"one: two:NOP", "EA"},
           {"x:\nx:", "2: duplicate symbol x"},
           {"SIZE = end - start\nstart: NOP\nend:", "1: constant SIZE uses a symbol defined later"},
           {"start: NOP\nend:\nSIZE = end - start\n.byte SIZE", "EA 01"},
           {".org $10\nHERE = *\n.byte HERE", "10"},
           {"\r\nNOP\r\n\n; only a comment\n  \nLDA", "6: LDA needs an operand"},
       })
    EXPECT_EQ(run(c.source), c.want) << c.source;
}

TEST(Assembler, Expressions) {
  for (const Case& c : {
           Case{"1+2-3+$10", "10 00"},
           {"-1+2", "01 00"},
           {"'+'+1", "2C 00"},  // a quoted sign is a character, not an operator
           {"%1010 + 5", "0F 00"},
           {"$ff", "FF 00"},
           {">$12FF+1", "13 00"},
           {"<", "1: empty expression"},
           {"1+-2", "1: cannot parse expression term ''"},
           {"1+", "1: cannot parse expression term ''"},
           {"%102", "1: bad binary %102"},
           {"$G", "1: bad hex number $G"},
           {"$", "1: bad hex number $"},
           {"$FFFFFFFFFFFFFFFFF", "1: bad hex number $FFFFFFFFFFFFFFFFF"},
           {"12a", "1: bad number 12a"},
           {"9223372036854775807+9223372036854775807", "1: value 18446744073709551614 out of 16-bit range"},
           {"x y", "1: cannot parse expression term 'x y'"},
           {"@local.name_1", "1: undefined symbol @local.name_1"},
       }) {
    // Wrapping in .word gives two little-endian bytes: 1 + 2 - 3 + $10 = 16, shown as "10 00". The
    // message for the doubled 64-bit maximum shows the exact sum.
    const std::string source = std::string(".word ") + c.source;
    EXPECT_EQ(run(source), c.want) << c.source;
  }
}

// ".org $FFFF" then NOP fills the last address; any further byte, or even a label at $10000,
// fails. A new .org resets the counter.
TEST(Assembler, ChunksAndAddressLimit) {
  auto a = assemble(".byte 1\n.org $10\n.org $20\nNOP\n.org $FFFF\nRTS");
  ASSERT_TRUE(a) << a.error().message;
  // Data before any origin starts at $0000; an origin with nothing after it leaves no chunk.
  ASSERT_EQ(a->chunks.size(), 3u);
  EXPECT_EQ(a->chunks[0], (Chunk{0x0000, {0x01}}));
  EXPECT_EQ(a->chunks[1], (Chunk{0x0020, {0xEA}}));
  EXPECT_EQ(a->chunks[2], (Chunk{0xFFFF, {0x60}}));

  EXPECT_EQ(run(".org $FFFF\nNOP\nNOP"), "3: program counter passed $FFFF");
  EXPECT_EQ(run(".org $FFF0\n.res $11"), "2: program counter passed $FFFF");
  EXPECT_EQ(run(".org $FFFF\nNOP\nend:"), "3: program counter passed $FFFF");
  EXPECT_EQ(run(".org $FFFF\nNOP\n.org 0\nNOP"), "EA EA");
  // A second-pass origin that was unknown in the first pass is checked again.
  EXPECT_EQ(run(".org high\n.res 2\nhigh = $FFFF"), "2: program counter passed $FFFF");
}

// 300 + 260 bytes from $8000 puts here at $8230, so ".word *" gives 30 82. BNE at $8232 has its
// next address at $8234, so the offset is -4, which is FC.
TEST(Assembler, LargeItemsKeepAddressesExact) {
  const std::string text(260, 'x');
  auto a = assemble(".org $8000\n.res 300\n.byte \"" + text + "\"\nhere: .word *\nBNE here");
  ASSERT_TRUE(a) << a.error().message;
  const qn_util::Bytes b = a->bytes();
  ASSERT_EQ(b.size(), 300u + 260u + 4u);
  EXPECT_EQ(b[300], 'x');
  EXPECT_EQ(hex({b.end() - 4, b.end()}), "30 82 D0 FC");
  EXPECT_EQ(a->symbol("here"), 0x8230);
}

TEST(Assembler, SymbolsAndPredefinitions) {
  Assembler as;
  // Redefining a predefined symbol replaces it, so STA uses $2006. len = 3 (STA absolute) + 2 (LDA
  // zero page) = 5.
  as.define("ppu", 0x2000).define("ppu", 0x2006).define("zp", 0x10);
  auto a = as.assemble("start: STA ppu\nLDA zp\nlen = * - start");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(hex(a->bytes()), "8D 06 20 A5 10");
  EXPECT_EQ(a->symbol("ppu"), 0x2006);
  EXPECT_EQ(a->symbol("len"), 5);
  EXPECT_EQ(a->symbol("Start"), std::nullopt);  // symbols are case-sensitive
  // Reusing the assembler starts again from the predefined symbols alone.
  EXPECT_TRUE(as.assemble("start: NOP"));
  auto dup = as.assemble("zp = 3");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), (AsmError{1, "duplicate symbol zp"}));
}

TEST(Assembler, AssembleAtShiftsLineNumbers) {
  auto bytes = assemble_at(0x8000, "x: JMP x\nBNE x");
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(hex(*bytes), "4C 00 80 D0 FB");
  auto e = assemble_at(0, "LDA");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), (AsmError{2, "LDA needs an operand"}));
  // The same routine measures the same at $8000 and at its final place.
  const char* routine = "start: LDA $10\nBEQ done\nJSR start\ndone: RTS";
  EXPECT_EQ(assemble_at(0x8000, routine)->size(), assemble_at(0xA123, routine)->size());
}

TEST(Assembler, SplitArgsAndOperands) {
  using V = std::vector<std::string>;
  // A trailing empty item is dropped and a middle one is kept. Single quotes don't protect commas,
  // so "','" splits into two pieces.
  EXPECT_EQ(split_args(""), V{});
  EXPECT_EQ(split_args("1, 2 ,3"), (V{"1", "2", "3"}));
  EXPECT_EQ(split_args("1,,2,"), (V{"1", "", "2"}));
  EXPECT_EQ(split_args("\"a,b\", ','"), (V{"\"a,b\"", "'", "'"}));  // only double quotes protect
  auto op = parse_operand("a:foo , x", 1);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->kind, Operand::Kind::Address);
  EXPECT_EQ(op->expr, "foo");
  EXPECT_EQ(op->index, 'X');
  EXPECT_TRUE(op->force_absolute);
  op = parse_operand("a:", 1);  // too short to be the prefix: a plain expression
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->force_absolute);
  EXPECT_EQ(op->expr, "a:");
  EXPECT_TRUE(is_symbol("_x.y@1"));
  EXPECT_FALSE(is_symbol("1x"));
  EXPECT_FALSE(is_symbol("x-y"));
}

TEST(Assembler, PatchesRomImageAndReportsAsRandoError) {
  auto rom = rom::Rom::from_body(qn_util::Bytes(rom::BODY_SIZE_8_BANKS, 0));
  ASSERT_TRUE(rom);
  rom->register_writer("asm_features");
  auto patch = assemble(".org $9000\nhook: JSR $C123\n.org $FFF0\n.word hook");
  ASSERT_TRUE(patch);
  // $9000 goes into bank 2 at offset $1000, while $FFF0 goes into the fixed bank whatever bank is
  // passed. The owner is 1 for the first writer registered, checked on the JSR's last byte.
  ASSERT_TRUE(rom->apply_asm(2, *patch));
  EXPECT_EQ(rom->prg[2 * rom::PRG_BANK_SIZE + 0x1000], 0x20);
  EXPECT_EQ(rom->prg[7 * rom::PRG_BANK_SIZE + 0x3FF0], 0x00);  // the fixed bank, low byte first
  EXPECT_EQ(rom->prg[7 * rom::PRG_BANK_SIZE + 0x3FF1], 0x90);
  EXPECT_EQ(rom->prg_owner[2 * rom::PRG_BANK_SIZE + 0x1002], 1);

  // Converts an AsmError into a RandoResult, whose message gets the "patch assembly: asm line N:"
  // prefix.
  auto step = [](std::string_view source) -> RandoResult<qn_util::Bytes> {
    auto a = assemble(source);
    if (!a) return qn_util::err(a.error());
    return a->bytes();
  };
  auto failed = step("NOP\nNOP\nLDA #$100");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "patch assembly: asm line 3: LDA operand $100 does not fit a byte");
}

}  // namespace
}  // namespace qn_rando::asm6502
