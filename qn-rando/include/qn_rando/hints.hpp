#pragma once
// What people in the game say about where the important items ended up: hint spots and
// the texts built from them, the hints step that rewrites the speakers, and the hash code
// drawn on the file-select screen so that players can tell they share a game.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/hint_spot.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::flags {
struct Flags;
}
namespace qn_rando::rng {
class Rng;
}
namespace qn_rando::rom {
struct Rom;
}
namespace qn_rando::world {
struct World;
struct ItemId;
}  // namespace qn_rando::world

namespace qn_rando::hints {

// --- spots and texts (hint_texts.cpp) ---

using Town = uint8_t;  // 0-7; 8 is the hermit's house, a place name only

// By town number; index 8 is the hermit's house.
extern const std::array<std::string_view, 9> TOWN_NAMES;
// By region: the west, Dark Massif, the east, Mist Isle.
extern const std::array<std::string_view, 4> REGION_NAMES;

// The 24 spots of the unrandomized game: the eight spells, then sixteen items.
std::vector<Spot> vanilla_spots();
// One spot per item location of the world that holds an item, boss rewards left out.
std::vector<Spot> spots_from_world(const world::World& world);
// The item's name in dialog characters ("MAGIC KEY", "P-BAG"); "" for a byte that is no item.
std::string_view dialog_item_name(world::ItemId item);

// Every builder returns a dialog text of at most 4 lines of 11 glyphs, whatever the spot.
// `detail` 1 names regions, 2 names the town or palace where the spot allows; one draw.
std::string helpful_hint_text(rng::Rng& rng, uint8_t detail, const Spot& spot);
std::string quest_hint_text(std::string_view request, const Spot& spot);
std::string teacher_door_text(const Spot& spot);
std::string town_sign_text(Town town, const Spot& spot);

// --- select-screen hash (hints_hash.cpp) ---

inline constexpr uint8_t HEADING_BANK = 5;
inline constexpr uint16_t HEADING_RECORD = 0xBC19;  // picture-unit address (high, low), count
inline constexpr uint16_t HEADING_TILES = 0xBC1C;
inline constexpr size_t HASH_TILE_COUNT = 11;
inline constexpr uint8_t BLANK_TILE = 0xF4;

// The six glyphs of the code with blanks between them; the code must be 6 characters that
// the dialog font draws (letters in either case).
RandoResult<std::array<uint8_t, HASH_TILE_COUNT>> hash_glyphs(std::string_view code);
// True when the heading record was found and its tiles replaced; false (nothing written)
// when another patch moved or rewrote the heading.
RandoResult<bool> write_select_screen_hash(rom::Rom& rom, std::string_view code);

// --- the hints step (hints.cpp) ---

struct HintSlot {
  std::string_view place;  // the speaker, as the spoiler names it
  uint8_t message;
  std::optional<Town> town;
};
extern const std::array<HintSlot, 15> HINT_SLOTS;
inline constexpr uint8_t LAST_WORD_MESSAGE = 74;  // Old Orvane's wall: the first hint goes here

extern const std::array<std::string_view, 8> HELPFUL_ITEMS;
extern const std::array<std::string_view, 4> FILLER_TEXTS;

struct QuestGiver {
  uint8_t message;
  Town town;
  std::string_view request;
};
extern const std::array<QuestGiver, 5> QUEST_GIVERS;

struct TeacherDoor {
  uint8_t message;
  Town town;
};
inline constexpr std::array<TeacherDoor, 2> TEACHER_DOORS = {{{42, 3}, {78, 5}}};

inline constexpr std::array<uint8_t, 8> SIGN_MESSAGES = {11, 20, 29, 41, 62, 76, 86, 94};

inline constexpr std::array<uint8_t, 22> COMMUNITY_MESSAGES = {4,  5,  6,  7,  8,  9,  10, 17, 19, 27, 39,
                                                               40, 56, 57, 58, 59, 60, 61, 72, 75, 88, 89};
extern const std::array<std::string_view, 32> COMMUNITY_TEXTS;
inline constexpr std::array<uint8_t, 2> REPEAT_MESSAGES = {16, 71};
extern const std::array<std::string_view, 3> REPEAT_TEXTS;

// Palace wall tiles that the hero can walk through; written as $02 $02 to show them.
struct WallTiles {
  uint8_t bank;
  uint16_t addr;
  uint8_t expected;
};
inline constexpr std::array<WallTiles, 2> WALKTHROUGH_WALLS = {{{4, 0x818D, 0x47}, {5, 0x81A3, 0x49}}};
inline constexpr uint8_t VISIBLE_WALL_TILE = 0x02;

// Where a palace bank's enemy table names the hidden jar's routines: each routine and draw
// site holds a little-endian pointer, each flag site one byte.
struct JarSites {
  uint8_t bank;
  std::span<const uint16_t> routines, draws, flags;
};
inline constexpr std::array<uint16_t, 2> BANK4_JAR_ROUTINES = {0x9497, 0xA997}, BANK4_JAR_DRAWS = {0x956F, 0xAA6F},
                                         BANK4_JAR_FLAGS = {0x94DA, 0xA9DA};
inline constexpr std::array<uint16_t, 1> BANK5_JAR_ROUTINES = {0x9497}, BANK5_JAR_DRAWS = {0x956F},
                                         BANK5_JAR_FLAGS = {0x94DA};
inline constexpr std::array<JarSites, 2> JAR_SITES = {{
    {4, BANK4_JAR_ROUTINES, BANK4_JAR_DRAWS, BANK4_JAR_FLAGS},
    {5, BANK5_JAR_ROUTINES, BANK5_JAR_DRAWS, BANK5_JAR_FLAGS},
}};
inline constexpr uint16_t ENEMY_DRAW = 0xDE3D;
inline constexpr uint16_t DRAW_TILE = 0xF0C6;
inline constexpr uint8_t JAR_TILE = 0x50;
inline constexpr uint8_t JAR_FLAGS = 0x40;

// The assembly source of one bank's jar routines, given the pointers its routine sites
// held: main0, main1, … then draw.
std::string jar_source(const std::vector<uint16_t>& old_routines);

// The item names the hero starts with, among the eight helpful items.
std::vector<std::string_view> starting_items(const Ctx& ctx);
// The messages that got a helpful hint.
RandoResult<std::vector<uint8_t>> place_helpful_hints(Ctx& ctx, const std::vector<Spot>& spots);
RandoStatus place_community_text(Ctx& ctx, const std::vector<uint8_t>& used_messages);
RandoStatus reveal_hidden_jars(Ctx& ctx);

// The step "hints".
RandoStatus apply(Ctx& ctx);

// Whether the dialog text, hints written, still fits its block: it reads the options that
// write texts and, where helpful hints are written for a world whose logic is not checked,
// the start items they leave out, which it then takes from the options (in this order).
inline constexpr std::string_view TEXT_READS[] = {
    "hints.helpful_hints",      "hints.spell_item_hints",   "hints.town_name_hints",    "cosmetic.community_text",
    "start.start_with_candle",  "start.start_with_glove",   "start.start_with_raft",    "start.start_with_boots",
    "start.start_with_flute",   "start.start_with_cross",   "start.start_with_hammer",  "start.start_with_magic_key",
};
// The check as made with these options, on a world whose logic is checked or not.
const Check& text_check(const flags::Flags& flags, bool world_checked);

}  // namespace qn_rando::hints
