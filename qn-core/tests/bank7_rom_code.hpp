#pragma once
// 6502 versions of fixed-bank routines, written from the cycle counts of their native ports,
// for differential tests and for synthetic runs in which the frame runner's budget rule
// leaves a routine to ROM code.

#include <utility>
#include <vector>

#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::bank7_traps {

using qn_testkit::SyntheticCart;

inline void add_mmc1_code(SyntheticCart& c) {
  // $FF9D, $FFB1, $FFCC: STA reg, then 4 x (LSR A; STA reg); RTS.
  for (auto [addr, reg_hi] : {std::pair{0xFF9D, 0x80}, {0xFFB1, 0xA0}, {0xFFCC, 0xE0}}) {
    std::vector<uint8_t> code = {0x8D, 0x00, static_cast<uint8_t>(reg_hi)};
    for (int i = 0; i < 4; ++i) code.insert(code.end(), {0x4A, 0x8D, 0x00, static_cast<uint8_t>(reg_hi)});
    code.push_back(0x60);
    c.code(static_cast<uint16_t>(addr), qn_util::ByteView(code));
  }
  c.code(0xFFC5, {0xA9, 0x00, 0xF0, 0x03});  // LDA #0; BEQ $FFCC (taken, skips LDA $0769)
  c.code(0xFFC9, {0xAD, 0x69, 0x07});        // LDA $0769, falling into $FFCC
}

inline void add_input_code(SyntheticCart& c) {
  c.code(0xD346, {0x20, 0x67, 0xD3,   // JSR capture
                  0xA5, 0xF5, 0x85, 0x00,
                  0x20, 0x67, 0xD3,   // JSR capture
                  0xA5, 0xF5, 0xC5, 0x00,
                  0xD0, 0xF0,         // BNE $D346
                  0xA2, 0x01,         // LDX #1
                  0xB5, 0xF5,         // LDA $F5,X   <- edges
                  0xA8,               // TAY
                  0x55, 0xF7,         // EOR $F7,X
                  0x35, 0xF5,         // AND $F5,X
                  0x95, 0xF5,         // STA $F5,X
                  0x94, 0xF7,         // STY $F7,X
                  0xCA,               // DEX
                  0x10, 0xF2,         // BPL edges
                  0x60});
  c.code(0xD367, {0xA2, 0x01, 0x8E, 0x16, 0x40,  // LDX #1; STX $4016
                  0xCA, 0x8E, 0x16, 0x40,        // DEX; STX $4016
                  0xA2, 0x08,                    // LDX #8
                  0xAD, 0x16, 0x40, 0x4A, 0x26, 0xF5,  // LDA $4016; LSR A; ROL $F5
                  0xAD, 0x17, 0x40, 0x4A, 0x26, 0xF6,  // LDA $4017; LSR A; ROL $F6
                  0xCA, 0xD0, 0xF1,              // DEX; BNE
                  0x60});
}

inline void add_sprite_code(SyntheticCart& c) {
  c.code(0xD24C, {0xA0, 0x00, 0xF0, 0x02,  // LDY #0; BEQ $D252
                  0xA0, 0x04,              // $D250: LDY #4
                  0xA9, 0xF8,              // LDA #$F8
                  0x99, 0x00, 0x02,        // STA $0200,Y
                  0xC8, 0xC8, 0xC8, 0xC8,  // INY x4
                  0xD0, 0xF7,              // BNE
                  0x60});
}

inline void add_dialog_detector_code(SyntheticCart& c) {
  c.code(0xD15C, {0xAD, 0x38, 0x07, 0xCD, 0x39, 0x07, 0x8D, 0x39, 0x07,  // LDA; CMP; STA
                  0xD0, 0x01,  // BNE tail (same page)
                  0x60,
                  0xA0, 0x00, 0x8C, 0x3D, 0x07, 0x60});  // tail: LDY #0; STY $073D; RTS
}

}  // namespace qn_core::bank7_traps
