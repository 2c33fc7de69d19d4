#pragma once
// What the spells step offers the steps after it.

#include <cstdint>
#include <string_view>

#include "qn_rando/error.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::spells {

// Whether a patch site of the game's code still holds the bytes a patch expects. True when
// the working image holds them; false when neither image does (not the expected game: the
// caller leaves its option out); a ROM error when only the vanilla image does, because an
// earlier step already patched the site and patching it again would corrupt both changes.
RandoResult<bool> site(const Ctx& ctx, uint8_t bank, uint16_t addr, qn_util::ByteView expected,
                       std::string_view name);

}  // namespace qn_rando::spells
