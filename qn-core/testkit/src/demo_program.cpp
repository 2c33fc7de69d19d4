#include "qn_testkit/demo_program.hpp"

#include <vector>

#include "qn_core/alu.hpp"

namespace qn_testkit::demo {

using qn_core::game::Game;

SyntheticCart cart(const Options& options) {
  const uint8_t ctrl = options.nmi ? 0x80 : 0x00;
  const uint8_t mask = options.rendering ? 0x1E : 0x00;
  std::vector<uint8_t> reset = {
      0x78,              // C000 SEI
      0xD8,              // C001 CLD
      0xA2, 0xFF,        // C002 LDX #$FF
      0x9A,              // C004 TXS
      // 64 sprites: Y = 2 * i + 8, tile i, attributes i & 3, X = 4 * i.
      0xA2, 0x00,              // C005 LDX #$00
      0xA0, 0x00,              // C007 LDY #$00
      0x98,                    // C009 TYA         <- sprite loop
      0x0A,                    // C00A ASL A       (carry clear: Y < $80)
      0x69, 0x08,              // C00B ADC #$08
      0x9D, 0x00, 0x02,        // C00D STA $0200,X
      0x98,                    // C010 TYA
      0x9D, 0x01, 0x02,        // C011 STA $0201,X
      0x29, 0x03,              // C014 AND #$03
      0x9D, 0x02, 0x02,        // C016 STA $0202,X
      0x98,                    // C019 TYA
      0x0A,                    // C01A ASL A
      0x0A,                    // C01B ASL A
      0x9D, 0x03, 0x02,        // C01C STA $0203,X
      0xE8, 0xE8, 0xE8, 0xE8,  // C01F INX x4
      0xC8,                    // C023 INY
      0xC0, 0x40,              // C024 CPY #$40
      0xD0, 0xE1,              // C026 BNE $C009
      // Palette: 32 entries of 4 * i + 1.
      0xA9, 0x3F, 0x8D, 0x06, 0x20,  // C028 $2006 = $3F
      0xA9, 0x00, 0x8D, 0x06, 0x20,  // C02D $2006 = $00
      0xA2, 0x00,                    // C032 LDX #$00
      0x8A,                          // C034 TXA   <- palette loop
      0x0A, 0x0A,                    // C035 ASL A; ASL A
      0x69, 0x01,                    // C037 ADC #$01
      0x8D, 0x07, 0x20,              // C039 STA $2007
      0xE8,                          // C03C INX
      0xE0, 0x20,                    // C03D CPX #$20
      0xD0, 0xF3,                    // C03F BNE $C034
      0xA9, ctrl, 0x8D, 0x00, 0x20,  // C041 PPUCTRL
      0xA9, mask, 0x8D, 0x01, 0x20,  // C046 PPUMASK
  };
  // C04B main loop
  if (options.busy) {
    reset.insert(reset.end(), {0x20, 0x00, 0xD0,    // C04B JSR $D000
                               0xE6, 0x20,          // C04E INC $20
                               0x4C, 0x4B, 0xC0});  // C050 JMP $C04B
  } else {
    reset.insert(reset.end(), {0x4C, 0x4B, 0xC0});  // C04B JMP $C04B
  }
  SyntheticCart c;
  c.chr_banks(1);
  // Pattern memory with some structure so sprites and tiles draw something.
  std::vector<uint8_t> chr(8192);
  for (size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<uint8_t>((i * 7) ^ (i >> 4));
  c.chr(0, qn_util::ByteView(chr));
  c.code(0xC000, qn_util::ByteView(reset));
  c.code(MIX, {0xA5, 0x10,   // LDA $10
               0x18,         // CLC
               0x65, 0x11,   // ADC $11
               0x85, 0x10,   // STA $10
               0xA5, 0x21,   // LDA $21
               0x65, 0x11,   // ADC $11
               0x85, 0x11,   // STA $11
               0x60});       // RTS
  c.code(0xD100, {0x48,                    // PHA
                  0xA9, 0x02, 0x8D, 0x14, 0x40,  // OAM DMA from page 2
                  0xA9, 0x01, 0x8D, 0x16, 0x40,  // strobe
                  0xA9, 0x00, 0x8D, 0x16, 0x40,
                  0xA2, 0x08,              // LDX #$08
                  0xAD, 0x16, 0x40,        // LDA $4016  <- pad loop
                  0x4A,                    // LSR A
                  0x26, 0x21,              // ROL $21
                  0xCA,                    // DEX
                  0xD0, 0xF7,              // BNE pad loop
                  0xA5, 0x21, 0x45, 0x22, 0x85, 0x22,  // $22 ^= $21
                  0xE6, 0x23,              // INC $23
                  0xA5, 0x23, 0x8D, 0x05, 0x20,  // scroll X = NMI count
                  0xA9, 0x00, 0x8D, 0x05, 0x20,  // scroll Y = 0
                  0x68,                    // PLA
                  0x40});                  // RTI
  c.nmi_vector(0xD100);
  return c;
}

void native_mix(Game& g) {
  auto adc = [&g](uint8_t a, uint8_t m) { return qn_core::alu::adc(g.cpu.p, a, m); };
  uint8_t a = g.read(0x10);
  g.cpu.p &= static_cast<uint8_t>(~qn_core::cpu::FLAG_C);
  a = adc(a, g.read(0x11));
  g.write(0x10, a);
  a = g.read(0x21);
  a = adc(a, g.read(0x11));
  g.write(0x11, a);
  g.cpu.a = a;
}

}  // namespace qn_testkit::demo
