#pragma once
// The palace options with every random choice settled: per palace a style, a room count,
// a number of item rooms, whether the boss room leads on and how falls are judged, plus the
// Gilded Palace's Stormwing and boss-distance settings. Resolved once per palace pass, right
// after the crystal and colour draws, so every try of every palace works from one plan.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qn_rando/palaces/layout.hpp"
#include "qn_rando/palaces/room.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::flags {
struct Flags;
}
namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::palaces {

// Style codes after resolution: 0 Vanilla, 1 Vanilla shuffle, 2-9 grown styles.
inline constexpr uint8_t STYLE_VANILLA = 0, STYLE_VANILLA_SHUFFLE = 1, STYLE_SEQUENTIAL = 2, STYLE_RANDOM_WALK = 3,
                         STYLE_VANILLA_WEIGHTED = 4, STYLE_TOWER = 5, STYLE_MIRROR = 6, STYLE_RECONSTRUCTED = 7,
                         STYLE_LOOPY = 8, STYLE_CHAOS = 9;
inline constexpr bool is_grown(uint8_t style) { return style >= STYLE_SEQUENTIAL; }

// Rooms a grown palace never goes below, whatever the budget.
inline constexpr uint32_t GROWN_FLOOR = 8;

// Per palace 1-7 (index palace - 1): the smallest a vanilla-based palace is cut to, and the
// largest a grown one may be.
inline constexpr std::array<uint32_t, PALACES> VANILLA_FLOORS = {11, 16, 10, 19, 23, 20, 31};
inline constexpr std::array<uint32_t, PALACES> GROWN_CEILINGS = {63, 63, 63, 63, 63, 63, 61};

// Room capacity of each group's tables, and its palaces in build order.
struct GroupCap {
  Group group;
  std::array<uint8_t, 3> palaces;  // palace numbers 1-7
  uint8_t members;
  uint32_t capacity;
};
inline constexpr std::array<GroupCap, 3> GROUP_CAPS = {{
    {Group::A, {1, 2, 5}, 3, 63},
    {Group::B, {3, 4, 6}, 3, 63},
    {Group::Gp, {7, 0, 0}, 1, 61},
}};

struct Plan {
  // Per palace 1-7 (index palace - 1).
  std::array<uint8_t, PALACES> style{};
  std::array<uint32_t, PALACES> wanted{};      // rooms, after each group was capped
  std::array<uint32_t, PALACES> item_rooms{};  // always 0 for the Gilded Palace
  std::array<bool, PALACES> boss_continues{};
  std::array<uint8_t, PALACES> drop_rule{};  // 0, 1 or 2 (see ValidateRules)
  uint32_t gp_min_boss_distance = 0;         // 0, 8, 12, 16 or 20; 0 is no minimum
  bool stormwing_required = false;
  bool remove_stormwing = false;
  // The Gilded Palace's style as the options asked it, when the plan builds another: it has
  // no Vanilla-weighted or Mirror form, so those are built as Reconstructed and the player
  // is told. None when it is built in the style asked (or drawn).
  std::optional<uint8_t> gp_asked;
  // What the options gave each palace before the plan bent it, so that every change can be
  // told: the item rooms the option gave (drawn for its random values) before the style's
  // limit and the palace items' own claim, and whether the option asked the boss room to
  // lead on.
  std::array<uint32_t, PALACES> item_rooms_asked{};
  std::array<bool, PALACES> boss_continues_asked{};

  // Reads the option groups "palaces", "items" and "start" and draws, in this order: the
  // Gilded Palace's style, one shared style, the per-palace styles, the room counts (then
  // caps each group), the item-room counts and their fill, the boss coins, the Stormwing
  // and the drop rules.
  static Plan resolve(const flags::Flags& flags, rng::Rng& rng);

  friend bool operator==(const Plan&, const Plan&) = default;
};

// Trims the wanted counts of one group's palaces until they fit its capacity less three
// rooms per grown palace: one room at a time, grown palaces first, then the largest count,
// then the lowest palace number. Grown palaces stop at 8 rooms, vanilla-based ones at their
// floor; a group that cannot shrink further stays over. `palaces` holds palace numbers 1-7.
// The room counts a length code (0 Short, 1 Medium, 2 vanilla sizes, 3 Random) draws from
// for palace 1-7, lowest first.
struct RoomRange {
  uint32_t lo, hi;
};
RoomRange length_range(uint8_t palace, uint8_t length);

// Tells, as shortfalls of the options concerned, every asked palace option that this plan
// or the build after it changed or that no palace it plans can follow: an item-room count a
// style cannot hold, the palace items raised or the build could not make, a room count
// outside the length asked, a boss room that cannot or did not lead on, a boss distance or
// fall rule that a vanilla-based palace is not built with, and switches that only grown
// palaces (or a random style) read. `built` holds the seven palaces as built, or nothing
// when the pass left them as shipped. Draws nothing.
void tell_changes(Ctx& ctx, const Plan& plan, std::span<const Layout> built);

// The reason that says the palaces hold the six palace items themselves: told only where the
// palaces' item rooms are enough for them, and settled by the items step, which alone knows
// whether the items were mixed after all and where they went (settle_six_items_claim).
inline constexpr std::string_view SIX_ITEMS_CLAIM =
    "the overworld's items are not mixed in, so the palaces hold the six palace items themselves";
// What a palace's items were to do when the claim could not be made or did not hold.
inline constexpr std::string_view SIX_ITEMS_INTENT = "the palace items were to stay in the palaces, but ";
// Rewrites each told claim with `why` it did not hold (after SIX_ITEMS_INTENT).
void settle_six_items_claim(Ctx& ctx, const std::string& why);

void cap_group(std::array<uint32_t, PALACES>& wanted, const std::array<uint8_t, PALACES>& styles,
               std::span<const uint8_t> palaces, uint32_t capacity);

}  // namespace qn_rando::palaces
