#pragma once
// The randomizer step "palaces": how many crystals open the Gilded Palace, the palaces'
// colours, and the seven palaces rebuilt (from their shipped layouts or grown), written back
// into the room tables and taught to the world model. Palaces are built strictly 1 to 7,
// because each one's room budget depends on the palaces of its group built before it.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_rando/palaces/write.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::flags {
struct Flags;
}

namespace qn_rando::palaces {

// The crystal count the game checks before the Gilded Palace opens.
inline constexpr uint8_t CRYSTALS_BANK = 5;
inline constexpr uint16_t CRYSTALS_ADDR = 0xBB00;
inline constexpr uint8_t VANILLA_CRYSTALS = 6;

// Two 16-byte palette rows per palace; colours are rewritten at fixed places inside them.
struct PaletteSite {
  uint8_t bank;
  uint16_t r1, r2;
};
inline constexpr PaletteSite palette_site(uint8_t palace) {
  if (palace == 7) return {5, 0x800E, 0x801E};
  return {4, static_cast<uint16_t>(0x8470 + 16 * (palace - 1)), static_cast<uint16_t>(0xBF00 + 16 * (palace - 1))};
}
inline constexpr uint16_t PALETTE_ROW_SIZE = 16;

// Tries before a palace gives up: vanilla-based, grown, and the grown try at which a kind
// that keeps getting stuck is built as Reconstructed instead.
inline constexpr uint32_t VANILLA_TRIES = 100, GROWN_TRIES = 900, FALLBACK_TRY = 600;
// Layouts above the size limit tolerated before the target shrinks by one room.
inline constexpr uint32_t OVERSIZE_PATIENCE = 40;
// Only a grown palace 1-6 wanting fewer rooms than this is kept free of repeated rooms: a
// larger one could not be grown from the rooms there are.
inline constexpr uint32_t REPEATS_CHECKED_BELOW = 22;

// How a vanilla-based palace is checked: no boss distance and no judging of its falls, which
// are the shipped layout's own.
ValidateRules vanilla_based_rules(uint8_t palace, const Plan& plan);

// Before each grown try: once OVERSIZE_PATIENCE layouts came out above the size limit, the
// target loses a room and the count starts again, but never below GROWN_FLOOR rooms.
void shrink_after_oversize(uint64_t& rooms, uint32_t& oversize);

// The grower behind a grown style code (2-9).
gen::GrowKind grow_kind(uint8_t style);

// The needs a normal room of a grown palace must not have (bits of `Needs`).
uint16_t forbidden_needs(uint8_t palace, const flags::Flags& flags);

// The first room of the palace's vanilla list with this role, as a copy.
std::optional<Room> build_grown(const VanillaPool& pool, uint8_t palace, Role role);

// The rooms palace p may still use: its group's capacity less the rooms of the palaces of
// its group built before it and what the later ones want.
uint32_t room_budget(uint8_t palace, const Plan& plan, const std::vector<Layout>& built);

// Palace p's layout (`built` holds palaces 1 to p - 1), finished for writing: item rooms
// with their own data, a boss room that leads on opened, the entrance marked with the item
// count when that is random.
RandoResult<Layout> build_palace(Ctx& ctx, const VanillaPool& pool, const Plan& plan, uint8_t palace,
                                 const std::vector<Layout>& built);

// Maps, side-view data and tables of every layout, group by group (A, B, Gp); the written
// rooms in that order.
RandoResult<std::vector<WrittenRoom>> write_all(rom::Rom& rom, std::vector<Layout>& layouts, Space& space);

// The layout check's work, on the plan drawn from the options: each palace laid out, 1 to
// 7, then all of them written; or the retry of the first layout or write turned down.
struct Laid {
  std::vector<Layout> built;
  std::vector<WrittenRoom> written;
  Space space;  // what the writes left free and took
};
RandoResult<Laid> lay_out(Ctx& ctx, const Plan& plan, const VanillaPool& pool);

RandoStatus apply(Ctx& ctx);

// Whether the palaces could be built and written: a layout for each palace that its rules
// accept, and room for the rooms in their banks. The plan reads the item shuffle and mixing as
// asked, for how many item rooms the palaces need and what their rooms may ask of the hero.
inline constexpr std::string_view LAYOUT_READS[] = {
    "palaces.normal_style",          "palaces.gp_style",
    "palaces.normal_length",         "palaces.gp_length",
    "palaces.boss_rooms_exit",       "palaces.dark_tovan_min_distance",
    "palaces.item_rooms_per_palace", "palaces.random_styles_allow_vanilla",
    "palaces.no_duplicate_rooms_by_layout", "palaces.no_duplicate_rooms_by_enemies",
    "palaces.blocking_rooms_in_any_palace", "palaces.stormwing_required",
    "palaces.remove_stormwing",      "palaces.drop_style",
    "items.shuffle_palace_items",    "items.mix_overworld_and_palace_items",
};
inline constexpr Check LAYOUT_CHECK = {"layout check", LAYOUT_READS};

}  // namespace qn_rando::palaces
