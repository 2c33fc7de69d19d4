#pragma once
// The added towns: rooms of the towns set whose townspeople speak the content build's
// messages. The game's dialog routines in PRG bank 3 are hooked so that a talker of an added
// room shows its message and the scripted talkers change their words with content flags and
// hand out one-time rewards; two fixed-bank hooks paint doorways into existing town maps
// where a ziva leads into an added area and fix the game's house bookkeeping when the hero
// walks out of an added town room.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qn_content/tables.hpp"
#include "qn_content/towns.hpp"
#include "qn_core/enh/content_opts.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::content_towns {

// PRG-RAM: where the hooked text pointer leads, and the decoded metatiles of the loaded area
// (16 columns x 13 rows a page).
inline constexpr uint16_t MESSAGE_BUFFER = 0x6C58;
inline constexpr size_t MESSAGE_MAX = 64;
inline constexpr uint16_t METATILES = 0x6000;
inline constexpr size_t PAGE_TILES = 208;

// The hooked routines: three dialog routines of bank 3 and two of the fixed bank.
inline constexpr uint8_t DIALOG_BANK = 3;
inline constexpr uint16_t TEXT_POINTER = 0xB480;
inline constexpr uint16_t TYPEWRITER = 0xB6A2;
inline constexpr uint16_t TEARDOWN = 0xB7B2;

// The enemy type the dialog routines see for an added talker: a plain townsperson.
inline constexpr uint8_t PLAIN_TYPE = 12;

// The talker being talked to.
struct Talker {
  uint8_t slot = 0;
  const qn_content::NpcScript* script = nullptr;
  const qn_content::StaticArea* area = nullptr;
  uint16_t room_id = 0;
  uint8_t index = 0;  // position in the area's talker list
  uint8_t enemy_type = 0;
  uint8_t group = 0;

  qn_content::TalkKind kind() const;
  // A healer (type 23) or mage (type 24) whose kind keeps the game's own handling.
  bool special() const;
  // The script names a flag that is not set yet: the talker waits.
  bool waiting(const game::Game& game) const;
  // The message as glyph bytes, terminated.
  qn_util::Bytes text(const game::Game& game) const;
};

std::optional<Talker> talker(const game::Game& game);

// The dialog bank is mapped at $8000 in the mode that switches it there.
bool dialog_bank_mapped(const game::Game& game);

// Installs the hooks when the towns set hosts rooms and an enabled area belongs to it.
void register_hooks(game::Game& game, const content::ContentOpts& opts);

// The hooks.
void hook_text_ptr(game::Game& game);
void hook_typewriter(game::Game& game);
void hook_teardown(game::Game& game);
void hook_side_exit(game::Game& game);
void hook_area_load(game::Game& game);

// Paints a doorway on each page of the scene that a door ziva leads from; the (page, column)
// pairs painted.
std::vector<std::pair<uint8_t, uint8_t>> paint_ziva_doorways(game::Game& game);
// Where a doorway fits on a page of the metatiles (pages of 208 from the start): its column
// and floor row.
std::optional<std::pair<uint8_t, uint8_t>> doorway_spot(std::span<const uint8_t> metatiles, uint8_t page);

}  // namespace qn_core::enh::content_towns
