#pragma once
// The "spells" step: which wizard teaches which spell (also their order in the pause menu),
// what becomes of Fire, the sword teachers, and a few spell behaviours. It leaves its
// choices in the attempt state for the stats, enemies and feature steps.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qn_rando/error.hpp"
#include "qn_rando/state.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::spells {

inline constexpr uint8_t FIRE = 4;
inline constexpr uint8_t REFLECT = 5, SPELL = 6, THUNDER = 7;

// Spell names by spell index, and the town of each menu slot (its wizard's town).
inline constexpr std::array<std::string_view, 8> SPELL_NAMES = {"Shield", "Jump",    "Life",  "Fairy",
                                                                  "Fire",   "Reflect", "Spell", "Thunder"};
inline constexpr std::array<std::string_view, 8> TOWN_NAMES = {"Tamrow", "Harnel",     "Olvey",      "Kembry",
                                                                 "Dastrel", "Velmark", "New Orvane", "Old Orvane"};
// The spells a Fire link may pair with, in index order.
inline constexpr std::array<uint8_t, 7> PARTNERS = {0, 1, 2, 3, 5, 6, 7};
// What the Spell spell may turn an enemy into.
inline constexpr std::array<uint8_t, 11> SPELL_ENEMIES = {0x03, 0x04, 0x06, 0x07, 0x0E, 0x10,
                                                            0x11, 0x12, 0x18, 0x19, 0x1A};

// Per-spell tables of bank 0 (and the save template's spells-known bytes in bank 5),
// indexed by menu slot.
inline constexpr uint16_t COST_TABLE = 0x8D7B;    // 8 rows of 8 magic levels
inline constexpr uint16_t EFFECT_TABLE = 0x8DBB;  // one byte each, read by the cast routine
inline constexpr uint16_t PAIR_TABLE = 0x8E48;    // two bytes each
inline constexpr uint16_t NAME_TABLE = 0x9C2A;    // rows of 14: an 11-glyph name and 3 fixed bytes
inline constexpr uint16_t KNOWN_TABLE = 0xBAE7;   // bank 5
inline constexpr size_t NAME_ROW = 14, NAME_GLYPHS = 11;

// Sites the step patches.
inline constexpr uint16_t CAST_LOAD = 0x8DFB;   // LDA EFFECT_TABLE,Y
inline constexpr uint16_t FLASH_LOAD = 0x8E10;  // LDA #
inline constexpr uint16_t FLASH_STORE = 0x8E18; // STA abs
inline constexpr uint16_t LIFE_REFILL = 0x8E69;
inline constexpr uint16_t SPELL_ENEMY = 0x91DE;
inline constexpr uint16_t JUMP_HEIGHTS = 0x9470;
inline constexpr uint16_t BEAM_BRANCH = 0x985C;
inline constexpr uint16_t WIZARD_BRANCH = 0xB52B;  // bank 3
inline constexpr std::array<uint16_t, 4> STAB_SITES = {0xB4C2, 0xB4CE, 0xB4DA, 0xB4E6};  // bank 3

// "[A9, 2A]": bytes as a bracketed list of two-digit upper-case hexadecimal values.
std::string hex_list(qn_util::ByteView bytes);

// Whether a patch site of the game's code still holds the bytes a patch expects. True when
// the working image holds them; false when neither image does (not the expected game: the
// caller leaves its option out); a ROM error when only the vanilla image does, because an
// earlier step already patched the site and patching it again would corrupt both changes.
RandoResult<bool> site(const Ctx& ctx, uint8_t bank, uint16_t addr, qn_util::ByteView expected,
                       std::string_view name);

// The menu row of Dash: "DASH" in dialog glyphs, padded with blanks to 11.
RandoResult<qn_util::Bytes> name_row();

// The Fire mode from `fire_option` (one draw when random, one more for a partner).
FireOutcome resolve_fire(Ctx& ctx);

// Moves every per-spell table entry to its spell's new slot, renames Fire's row for Dash,
// re-keys the cast flash and links Fire with its partner.
RandoStatus write_menu(Ctx& ctx, const std::array<uint8_t, 8>& perm, const FireOutcome& fire);

// The step.
RandoStatus apply(Ctx& ctx);

}  // namespace qn_rando::spells
