#pragma once
// 6502 fixtures written as assembly text: assembled at test time by the project's assembler
// and placed at their .org addresses of a SyntheticCart ($C000-$FFFF in the fixed bank,
// $8000-$BFFF in bank 0). The game's RAM cells are predefined under their ram_map names, with
// addresses of the twins' own (twin_ram.hpp), so a twin reads like the routine it stands for:
// `LDA GAME_MODE`, `STA PAD1_HELD`.

#include <cstdint>
#include <string_view>

#include "qn_testkit/synthetic_cart.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit {

// Assembles `source` and writes every chunk into `cart`. An error in the source is a broken
// fixture and stops the test program with the assembler's line and message.
void place_asm(SyntheticCart& cart, std::string_view source);

// The `size` bytes from `origin` up as `source` fills them, NOP ($EA) where it puts nothing:
// code that is placed by other means than a cartridge (RAM code of a save state, a fuzz
// target's program). Stops the program when the source puts bytes outside them.
qn_util::Bytes asm_image(std::string_view source, uint16_t origin, size_t size);

// The address of `label` in `source` (assembled as place_asm would); stops the program when the
// label is not there.
uint16_t asm_label(std::string_view source, std::string_view label);

}  // namespace qn_testkit
