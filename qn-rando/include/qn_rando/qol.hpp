#pragma once
// The "qol" step: quality-of-life changes of the game's code, each guarded by the bytes it
// expects at its site; a site holding something else is skipped and told as a shortfall.

#include <cstdint>
#include <string>
#include <string_view>

#include "qn_rando/error.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::qol {

inline constexpr uint16_t PAUSE_CHECK_1 = 0xA19F, PAUSE_CHECK_2 = 0xA1DD;  // bank 0
inline constexpr uint16_t STORMWING_FLASH = 0x9272;                        // bank 0

// Copies `replacement` over the site when it holds `expected`; otherwise tells what it holds
// as a shortfall of `option` ("qol.key").
RandoResult<bool> patch(Ctx& ctx, std::string_view option, std::string_view label, uint8_t bank, uint16_t addr,
                        qn_util::ByteView expected, qn_util::ByteView replacement);

// Z set when pad 2 holds Up+A or pad 1 holds Up+Select.
std::string up_a_routine();
// Returns 0 in world 5 while the dark boss (enemy $20) is alive, else the flash byte; X kept.
std::string tb_flash_routine();
// The routine at HOOK and the two pause-pane sites calling it.
std::string up_a_source();
// The routine at HOOK and the Stormwing room's flash load calling it.
std::string tb_flash_source();

RandoStatus apply(Ctx& ctx);

}  // namespace qn_rando::qol
