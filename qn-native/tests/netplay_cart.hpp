#pragma once
// A small cartridge for netplay tests: its NMI reads both pads through $4016/$4017, mixes
// them into RAM ($30-$33, page 3) and cartridge RAM, fills the sprite page, runs OAM DMA and
// writes two APU registers, so every input byte changes what the state hashes read.

#include <memory>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_native::testing {

inline std::unique_ptr<qn_core::game::Game> two_pad_game() {
  auto game = qn_testkit::SyntheticCart()
                  .code(0xC000, {0x78,              // SEI
                                 0xD8,              // CLD
                                 0xA2, 0xFF,        // LDX #$FF
                                 0x9A,              // TXS
                                 0xA9, 0x80,        // LDA #$80
                                 0x8D, 0x00, 0x20,  // STA $2000: NMI on
                                 0x4C, 0x0A, 0xC0}) // JMP *
                  .code(0xC100, {0xA9, 0x01, 0x8D, 0x16, 0x40,  // strobe the pads
                                 0xA9, 0x00, 0x8D, 0x16, 0x40,
                                 0xA2, 0x08,                    // LDX #8
                                 0xAD, 0x16, 0x40, 0x4A, 0x26, 0x30,  // pad 1 bit into $30
                                 0xAD, 0x17, 0x40, 0x4A, 0x26, 0x31,  // pad 2 bit into $31
                                 0xCA, 0xD0, 0xF1,              // DEX; BNE
                                 0xA5, 0x30, 0x45, 0x31,        // LDA $30; EOR $31
                                 0x18, 0x65, 0x32, 0x85, 0x32,  // CLC; ADC $32; STA $32
                                 0xA4, 0x33,                    // LDY $33
                                 0x99, 0x00, 0x03,              // STA $0300,Y
                                 0x99, 0x00, 0x60,              // STA $6000,Y
                                 0x99, 0x00, 0x02,              // STA $0200,Y
                                 0xE6, 0x33,                    // INC $33
                                 0xA9, 0x02, 0x8D, 0x14, 0x40,  // OAM DMA from page 2
                                 0xA5, 0x32, 0x8D, 0x00, 0x40,  // APU writes
                                 0x8D, 0x02, 0x40,
                                 0x40})                         // RTI
                  .nmi_vector(0xC100)
                  .game();
  game->reset();
  return game;
}

}  // namespace qn_native::testing
