// Our assembler against an independent one: ca65/ld65 from the cc65 package assemble the
// same sources at test time and the bytes must agree. Where our dialect deliberately
// differs, the difference is named and checked to be real.

#include <gtest/gtest.h>

#include <string>

#include "ca65.hpp"
#include "qn_rando/asm.hpp"

namespace qn_rando::asm6502 {
namespace {

// Both assemblers place code at this origin: the runner is built with it and ours() passes it to
// assemble_at, so absolute operands and branch targets resolve to the same addresses in both
// outputs.
constexpr uint16_t ORIGIN = 0x8000;

// Each test is skipped when ca65/ld65 are missing. ca65() and ours() reduce every result to the
// same text form, so EXPECT_EQ compares strings and a failure prints both byte dumps side by side.
class Ca65 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_ca65()) GTEST_SKIP() << "ca65/ld65 not found (Debian package cc65): comparison skipped";
  }

  // The bytes as hexadecimal, or "error" when ca65 or ld65 refuses the source.
  std::string ca65(const std::string& source) {
    // The runner yields no bytes when either ca65 or ld65 rejects the source. That maps to the
    // same "error" text ours() uses, which NamedDifferences relies on.
    const std::optional<qn_util::Bytes> bytes = runner_.assemble(source);
    return bytes ? hex(*bytes) : "error";
  }

  static std::string ours(const std::string& source) {
    auto bytes = assemble_at(ORIGIN, source);
    if (!bytes) return "error";
    return hex(*bytes);
  }

  // Each byte is two upper-case hex digits followed by a space, so a trailing space always
  // remains. For example, {0xA9, 0x05} gives "A9 05 ", which is why the expected strings in
  // NamedDifferences end in a space.
  static std::string hex(const qn_util::Bytes& bytes) {
    std::string s;
    for (uint8_t b : bytes) s += qn_util::hex_upper(b, 2) + " ";
    return s;
  }

  testing::Ca65 runner_{ORIGIN};
};

// One line per official opcode, in the operand syntax both assemblers accept.
std::string every_opcode_form() {
  std::string src;
  // The program has one line per table entry. Each operand is chosen so both assemblers must pick
  // exactly that mode: $34 fits zero page and $1234 does not.
  for (const qn_util::Opcode& o : qn_util::OPCODES) {
    std::string operand;
    switch (o.mode) {
      case Mode::Implied:
        break;
      case Mode::Accumulator:
        operand = "A";
        break;
      case Mode::Immediate:
        operand = "#$12";
        break;
      case Mode::ZeroPage:
        operand = "$34";
        break;
      case Mode::ZeroPageX:
        operand = "$34,X";
        break;
      case Mode::ZeroPageY:
        operand = "$34,Y";
        break;
      case Mode::Absolute:
        operand = "$1234";
        break;
      case Mode::AbsoluteX:
        operand = "$1234,X";
        break;
      case Mode::AbsoluteY:
        operand = "$1234,Y";
        break;
      case Mode::Indirect:
        operand = "($1234)";
        break;
      case Mode::IndirectX:
        operand = "($34,X)";
        break;
      case Mode::IndirectY:
        operand = "($34),Y";
        break;
      case Mode::Relative:
        // "*" is the branch's own address, so the target lies 6 bytes back. The offset is counted
        // from the address after the 2-byte branch: -6 - 2 = -8, encoded F8, which is in range
        // wherever the line falls.
        operand = "*-6";
        break;
    }
    src += "  " + std::string(o.mnemonic) + " " + operand + "\n";
  }
  return src;
}

TEST_F(Ca65, EveryOfficialOpcodeForm) {
  const std::string src = every_opcode_form();
  const std::string mine = ours(src);
  // This stops the test if ours fails. Otherwise a source that both assemblers reject would
  // compare "error" == "error" and pass.
  ASSERT_NE(mine, "error");
  EXPECT_EQ(mine, ca65(src));
}

TEST_F(Ca65, SmallPrograms) {
  struct Program {
    const char* what;
    std::string source;
    // When ca65_source is empty, ca65 gets the same source (see the choice below). It is set only
    // for "reservations", where our .ds is spelled .res for ca65.
    std::string ca65_source;  // when ca65 spells a directive differently
  };
  // Together with .res 300, this makes items longer than a byte count can hold, so addresses after
  // them must still line up (here = $8000 + 300 + 200 + 1).
  const std::string long_text(200, 'q');
  const Program programs[] = {
      {"forward references stay absolute",
       "start: JMP later\n  LDA fwd\n  STA fwd,X\n  LDX fwd,Y\nlater: RTS\nfwd = $10\n", ""},
      {"zero page chosen by value",
       "  LDA $10\n  LDA $0010\n  LDA a:$10\n  LDA $1234\n  LDX $10,Y\n  LDA $10,Y\n  STA $00FF,X\n  STA $0100,X\n"
       "  JMP $10\n  BIT $20\n",
       ""},
      {"selectors and character constants",
       "tbl: .word tbl\n  LDA #<tbl\n  LDX #>tbl\n  LDY #>$1234\n  CMP #'A'\n  ADC #';' ; comment\n", ""},
      {"reservations", "  .res 3\n  .ds 2, $EA\n  .byte 1\n", "  .res 3\n  .res 2, $EA\n  .byte 1\n"},
      {"quoted bytes", "  .byte \"Hello, world\", 0, \"A;B\", 'x'\n  .byt \"ab\"\n  .word 1, $BEEF\n  .addr *\n",
       ""},
      {"constants and sums", "five = 5\nsum = five + $10 - 2\n  .byte five+3-1, sum, %101, 'A'+1, -1+2\n  .word *+2\n", ""},
      {"branches both ways",
       "loop: DEX\n  BNE loop\n  BEQ done\n  NOP\n  BCC *+2\ndone: RTS\n  BMI loop\n", ""},
      {"indirect forms with later symbols",
       "  JMP (vec)\nvec: .word $1234\n  LDA (zp),Y\n  STA (zp,X)\nzp = $20\n", ""},
      {"items over 255 bytes",
       "  .res 300, $55\n  .byte \"" + long_text + "\"\nhere: .word *\n  BNE here\n", ""},
      {"labels and blank lines", "a1:\n\n  ; nothing\nc3: RTS\n  .word a1, c3\n", ""},
  };
  for (const Program& p : programs) {
    const std::string mine = ours(p.source);
    // EXPECT rather than ASSERT, so the remaining programs still run; p.what names the failing
    // one.
    EXPECT_NE(mine, "error") << p.what;
    EXPECT_EQ(mine, ca65(p.ca65_source.empty() ? p.source : p.ca65_source)) << p.what;
  }
}

// Where our dialect is not ca65's: our result is the one we want, and ca65's differs.
TEST_F(Ca65, NamedDifferences) {
  struct Difference {
    const char* what;
    const char* source;
    const char* ours;
  };
  // Each case must give exactly `ours` from our assembler and anything else from ca65. For
  // example, "LDA #<$12FF+1" takes the low byte of $1300 and gives "A9 00 ", and ".word 0, *"
  // writes $8000 twice.
  for (const Difference& d : {
           Difference{"no white space after the mnemonic is an unknown mnemonic", "LDA#5", "error"},
           {"a sign directly after an operator is an empty term, not unary minus", ".byte 3+-2", "error"},
           {"several labels may stand on one line", "one: two: RTS\n.word one, two", "60 00 80 00 80 "},
           {"\"*\" in a data list is the directive's address, not the element's", ".word 0, *", "00 00 00 80 "},
           {"a constant may only use symbols defined above it", "SIZE = end - start\nstart: NOP\nend:", "error"},
           {"a selector applies to the whole sum, not to the first term", "LDA #<$12FF+1", "A9 00 "},
           {"no multiplication", ".word 2*3", "error"},
           {"no parentheses in expressions", ".word (1+2)", "error"},
           {".db and .dw are ours only", ".db 1\n.dw 2", "01 02 00 "},
       }) {
    EXPECT_EQ(ours(d.source), d.ours) << d.what;
    EXPECT_NE(ca65(d.source), d.ours) << d.what;
  }
}

}  // namespace
}  // namespace qn_rando::asm6502
