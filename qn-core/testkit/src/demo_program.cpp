/*
 * Builds a small standalone cart. Reset fills the OAM page with 64 sprites, writes the palette,
 * and enables NMI and rendering as the options ask. The main loop either calls MIX and counts
 * passes or just idles. The NMI at $D100 runs OAM DMA, shifts pad 1 into PAD, XORs it into
 * PAD_XOR, counts NMIs and sets scroll X to that count. native_mix does MIX's work natively on the
 * same cells.
 */
#include "qn_testkit/demo_program.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "qn_core/machine/alu.hpp"
#include "qn_testkit/asm_source.hpp"

namespace qn_testkit::demo {

using qn_core::game::Game;

namespace {

// The reset routine up to its main loop; CTRL and MASK are defined in front of it.
constexpr std::string_view RESET = R"(
SUM = $10            ; accumulated by MIX
MIXED = $11
PASSES = $20         ; main-loop passes
PAD = $21            ; pad 1 as read, bit 7 A ... bit 0 Right
PAD_XOR = $22        ; running XOR of the pads
NMIS = $23           ; NMI count
OAM_PAGE = $0200

    .org $C000
reset:
    SEI
    CLD
    LDX #$FF
    TXS
    ; 64 sprites: Y = 2 * i + 8, tile i, attributes i & 3, X = 4 * i.
    LDX #$00
    LDY #$00
sprite:
    TYA
    ASL A               ; carry clear: Y < $80
    ADC #$08
    STA OAM_PAGE,X
    TYA
    STA OAM_PAGE+1,X
    AND #$03
    STA OAM_PAGE+2,X
    TYA
    ASL A
    ASL A
    STA OAM_PAGE+3,X
    INX
    INX
    INX
    INX
    INY
    CPY #$40
    BNE sprite
    ; Palette: 32 entries of 4 * i + 1.
    LDA #$3F
    STA $2006
    LDA #$00
    STA $2006
    LDX #$00
palette:
    TXA
    ASL A
    ASL A
    ADC #$01
    STA $2007
    INX
    CPX #$20
    BNE palette
    LDA #CTRL
    STA $2000
    LDA #MASK
    STA $2001
main:                   ; $C04B
)";

// MIX runs once per pass, mixing in PAD as the last NMI read it.
constexpr std::string_view BUSY_LOOP = R"(
    JSR MIX
    INC PASSES
    JMP main
)";

// With this loop, every change to RAM after reset comes from the NMI.
constexpr std::string_view IDLE_LOOP = R"(
    JMP main
)";

constexpr std::string_view ROUTINES = R"(
    .org $D000
MIX:                    ; SUM += MIXED; MIXED += PAD + carry
    LDA SUM
    CLC
    ADC MIXED
    STA SUM
    LDA PAD
    ADC MIXED
    STA MIXED
    RTS

    .org $D100
nmi:
    PHA
    LDA #$02            ; OAM DMA from page 2
    STA $4014
    LDA #$01            ; strobe
    STA $4016
    LDA #$00
    STA $4016
    LDX #$08
pad_bit:
    LDA $4016
    LSR A
    ROL PAD
    DEX
    BNE pad_bit
    LDA PAD
    EOR PAD_XOR
    STA PAD_XOR
    INC NMIS
    LDA NMIS            ; scroll X = NMI count
    STA $2005
    LDA #$00            ; scroll Y = 0
    STA $2005
    PLA
    RTI
)";

}  // namespace

SyntheticCart cart(const Options& options) {
  // CTRL $80 sets PPUCTRL's NMI-enable bit. MASK $1E shows background and sprites, including the
  // leftmost column.
  std::string source = std::string("CTRL = ") + (options.nmi ? "$80" : "$00") + "\nMASK = " +
                       (options.rendering ? "$1E" : "$00") + "\n";
  source += RESET;
  source += options.busy ? BUSY_LOOP : IDLE_LOOP;
  source += ROUTINES;
  SyntheticCart c;
  c.chr_banks(1);
  // Pattern memory with some structure so sprites and tiles draw something.
  std::vector<uint8_t> chr(8192);
  // Example: byte 16 is 112 ^ 1 = 113.
  for (size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<uint8_t>((i * 7) ^ (i >> 4));
  c.chr(0, qn_util::ByteView(chr));
  place_asm(c, source);
  // $D100 is where ROUTINES places nmi.
  c.nmi_vector(0xD100);
  return c;
}

void native_mix(Game& g) {
  auto adc = [&g](uint8_t a, uint8_t m) { return qn_core::alu::adc(g.cpu.p, a, m); };
  uint8_t a = g.read(0x10);
  // Clearing C plays MIX's CLC, and the second add takes the first add's carry as MIX's second ADC
  // does. Example: SUM $F0, MIXED $20 and PAD $01 give SUM $10 with carry, then MIXED $01 + $20 +
  // 1 = $22.
  g.cpu.p &= static_cast<uint8_t>(~qn_core::cpu::FLAG_C);
  a = adc(a, g.read(0x11));
  g.write(0x10, a);
  a = g.read(0x21);
  a = adc(a, g.read(0x11));
  g.write(0x11, a);
  // A ends as MIX leaves it, holding MIXED's new value.
  g.cpu.a = a;
}

}  // namespace qn_testkit::demo
