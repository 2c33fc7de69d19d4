#pragma once
// The session the save-state target loads into: a synthetic cartridge with every native
// family registered, a few frames in.

#include <ostream>
#include <sstream>

#include "qn_native/session/emu.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_fuzz::savestate {

inline qn_native::app::Emu session() {
  qn_testkit::SyntheticCart cart;
  cart.prg_banks(8).chr_banks(16);
  cart.code(0xC000, {0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80 STA $2000
                     0xE6, 0x01, 0x4C, 0x05, 0xC0}); // loop: INC $01; JMP loop
  const qn_util::Bytes ines = cart.ines();
  std::ostringstream sink;
  auto emu = qn_native::app::emu_from_trusted_body_with(qn_util::ByteView(ines).subspan(16), std::nullopt,
                                                        std::nullopt, 44100, {}, sink);
  if (!emu) __builtin_trap();
  for (int f = 0; f < 4; ++f) emu->game->step(0);
  return std::move(*emu);
}

}  // namespace qn_fuzz::savestate
