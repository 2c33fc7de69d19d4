#include "qn_testkit/rom_routines.hpp"

#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit::rom_routines {

void add_mmc1(SyntheticCart& cart) {
  const auto serial = [&](uint16_t at, uint8_t reg_hi) {
    cart.code(at, {0x8D, 0x00, reg_hi, 0x4A,    // STA reg; LSR A
                   0x8D, 0x00, reg_hi, 0x4A,    //
                   0x8D, 0x00, reg_hi, 0x4A,    //
                   0x8D, 0x00, reg_hi, 0x4A,    //
                   0x8D, 0x00, reg_hi, 0x60});  // STA reg; RTS
  };
  serial(0xFF9D, 0x80);
  serial(0xFFB1, 0xA0);
  cart.code(0xFFC5, {0xA9, 0x00,          // LDA #$00
                     0xF0, 0x03,          // BEQ $FFCC
                     0xAD, 0x69, 0x07});  // $FFC9: LDA $0769, falling into $FFCC
  serial(0xFFCC, 0xE0);
}

void add_input(SyntheticCart& cart) {
  cart.code(0xD346, {0x20, 0x67, 0xD3,   // JSR $D367
                     0xA5, 0xF5,         // LDA $F5
                     0x85, 0x00,         // STA $00
                     0x20, 0x67, 0xD3,   // JSR $D367
                     0xA5, 0xF5,         // LDA $F5
                     0xC5, 0x00,         // CMP $00
                     0xD0, 0xF0,         // BNE $D346
                     0xA2, 0x01,         // LDX #$01
                     0xB5, 0xF5,         // $D358: LDA $F5,X
                     0xA8,               // TAY
                     0x55, 0xF7,         // EOR $F7,X
                     0x35, 0xF5,         // AND $F5,X
                     0x95, 0xF5,         // STA $F5,X
                     0x94, 0xF7,         // STY $F7,X
                     0xCA,               // DEX
                     0x10, 0xF2,         // BPL $D358
                     0x60,               // RTS
                     0xA2, 0x01,         // $D367: LDX #$01
                     0x8E, 0x16, 0x40,   // STX $4016
                     0xCA,               // DEX
                     0x8E, 0x16, 0x40,   // STX $4016
                     0xA2, 0x08,         // LDX #$08
                     0xAD, 0x16, 0x40,   // $D372: LDA $4016
                     0x4A,               // LSR A
                     0x26, 0xF5,         // ROL $F5
                     0xAD, 0x17, 0x40,   // LDA $4017
                     0x4A,               // LSR A
                     0x26, 0xF6,         // ROL $F6
                     0xCA,               // DEX
                     0xD0, 0xF1,         // BNE $D372
                     0x60});             // RTS
}

void add_sprite_hide(SyntheticCart& cart) {
  cart.code(0xD24C, {0xA0, 0x00,              // LDY #$00
                     0xF0, 0x02,              // BEQ $D252
                     0xA0, 0x04,              // $D250: LDY #$04
                     0xA9, 0xF8,              // $D252: LDA #$F8
                     0x99, 0x00, 0x02,        // $D254: STA $0200,Y
                     0xC8, 0xC8, 0xC8, 0xC8,  // INY x4
                     0xD0, 0xF7,              // BNE $D254
                     0x60});                  // RTS
}

void add_detectors(SyntheticCart& cart) {
  cart.code(0xD15C, {0xAD, 0x38, 0x07,   // LDA $0738
                     0xCD, 0x39, 0x07,   // CMP $0739
                     0x8D, 0x39, 0x07,   // STA $0739
                     0xD0, 0x29,         // BNE $D190
                     0x60,               // RTS
                     0xAD, 0x36, 0x07,   // $D168: LDA $0736
                     0xCD, 0x37, 0x07,   // CMP $0737
                     0x8D, 0x37, 0x07,   // STA $0737
                     0xD0, 0x15,         // BNE $D188
                     0x60});             // RTS
  cart.code(0xD188, {0xA0, 0x00,         // LDY #$00
                     0x8C, 0x3B, 0x07,   // STY $073B
                     0x8C, 0x38, 0x07,   // STY $0738
                     0xA0, 0x00,         // $D190: LDY #$00
                     0x8C, 0x3D, 0x07,   // STY $073D
                     0x60});             // RTS
}

void add_table_jump(SyntheticCart& cart) {
  cart.code(0xD382, {0xAD, 0x3D, 0x07,    // LDA $073D
                     0x0A,                // $D385: ASL A
                     0xA8,                // TAY
                     0xC8,                // INY
                     0x68,                // PLA
                     0x85, 0x0C,          // STA $0C
                     0x68,                // PLA
                     0x85, 0x0D,          // STA $0D
                     0xB1, 0x0C,          // LDA ($0C),Y
                     0x85, 0x0E,          // STA $0E
                     0xC8,                // INY
                     0xB1, 0x0C,          // LDA ($0C),Y
                     0x85, 0x0F,          // STA $0F
                     0x6C, 0x0E, 0x00});  // JMP ($000E)
}

}  // namespace qn_testkit::rom_routines
