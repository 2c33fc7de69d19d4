#pragma once
// The "items" step: moves the game's items between their locations by assumed fill so that
// the game stays beatable, then writes the item bytes, the item sprite tiles, the small-item
// shuffles and the point-bag rewards, and the "Items" spoiler section.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::rng {
class Rng;
}
namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::items {

// The item options, each decided once per step run (a Random one draws even when the
// option it depends on is off).
struct Decisions {
  bool palace = false, overworld = false, mix = false, pbag = false;
  bool spells = false, sword_techs = false, quest_items = false;
  bool start_spell_items = false, pbag_amounts = false, extra_keys = false;
  // What the mixing and point-bag-cave options said (drawn when Random), before the
  // shuffles they need were asked of: told as not applied when those are off.
  bool mix_asked = false, pbag_asked = false;
  friend bool operator==(const Decisions&, const Decisions&) = default;
};

// The new-game byte (iNES file offset, value) that gives the hero a quest item.
struct QuestByte {
  world::ItemId item;
  uint32_t file_offset;
  uint8_t value;
};
inline constexpr std::array<QuestByte, 5> QUEST_BYTES = {{
    {world::ItemId::Child, 0x17B18, 0x20},
    {world::ItemId::Trophy, 0x17B14, 0x10},
    {world::ItemId::Medicine, 0x17B16, 0x40},
    {world::ItemId::Mirror, 0x17B15, 0x01},
    {world::ItemId::Water, 0x17B17, 0x01},
}};

// Location indices taking part in one fill, in fill order.
using Group = std::vector<size_t>;

// Small items: keys, point bags, jars and 1-ups. Minor items: those and the Heart
// Container, placed after the major ones and never assumed.
bool is_small(world::ItemId item);
bool is_minor(world::ItemId item);
bool is_quest_item(world::ItemId item);

// The random replacement for a removed item: one of seven small items.
world::ItemId filler(rng::Rng& rng);

Decisions resolve(Ctx& ctx);

// The step.
RandoStatus apply(Ctx& ctx);

// One placement the beatability check accepted: how many fill groups it used, whether it gave
// the hero quest items at the start, its spoiler notes and the extra items that found no
// small item to replace.
struct Placement {
  size_t group_count = 0;
  bool quest_items = false;
  std::vector<std::string> notes;
  std::vector<world::ItemId> dropped;
};

// The beatability check's work: up to 24 placements of the world the earlier steps left in
// `ctx.state.world` (start items out of it, containers and missing tools in, the fill, chains
// broken), each judged by the solver. The first the solver accepts stays in the state; with
// none, the retry of the last reason.
RandoResult<Placement> place(Ctx& ctx, const Decisions& d);

// What the placements read of the options: the shuffles and what else shapes the groups, the
// start's quest items and the chains, in this order. The items step's other options act
// only once a placement is accepted.
inline constexpr std::string_view BEATABLE_READS[] = {
    "items.shuffle_palace_items",      "items.shuffle_overworld_items", "items.start_with_spell_items",
    "items.prevent_spell_item_chains", "items.include_pbag_caves",      "items.mix_overworld_and_palace_items",
};
// The beatability check as the decisions make it: the point-bag caves are read only with the
// overworld's items shuffled, and mixing only with both shuffles.
const Check& beatable_check(const Decisions& d);

// The palace and overworld lists, joined when mixing: only locations with item bytes.
std::vector<Group> groups(const world::World& world, const Decisions& d);

// Places every major item of the groups at a location it can reach assuming the majors
// still to be placed; minors fill the rest. False when some major had to go to a location
// the assumption could not reach.
bool assumed_fill(world::World& world, rng::Rng& rng, std::span<const Group> groups);

// Group members with an item byte that hold a small item, ascending, without repeats.
std::vector<size_t> minor_slots(const world::World& world, std::span<const Group> groups);

// Every item-byte offset of the locations, fixed-bank offsets moved to the image's last bank.
std::vector<uint32_t> location_offsets(const rom::Rom& rom, std::span<const world::ItemLoc> locations);

// How many Heart and Magic Containers the world should hold beyond the start: what the
// hero can own less what the hero starts with. Both 4 means the counts are left alone.
struct ContainerTargets {
  uint8_t hearts = 0, magic = 0;
  bool left_alone() const { return hearts == 4 && magic == 4; }
};
ContainerTargets container_targets(const world::World& world);
// How many locations hold `item`, whatever their site.
size_t held_by_locations(const world::World& world, world::ItemId item);

// Brings the Heart and Magic Containers of the world to what the hero can own, beyond the
// start: surplus ones become filler, missing ones are appended to `extra`.
void adjust_counts(world::World& world, rng::Rng& rng, std::vector<world::ItemId>& extra);

// The tools (Candle to Cross) that neither the hero nor any location holds: the step adds
// each as an extra item.
std::vector<world::ItemId> missing_tools(const world::World& world);

// The quest items the hero starts with: all five with start spell items, else those whose
// wizard teaches a spell the hero starts with.
std::vector<world::ItemId> start_quest_items(const world::World& world, bool start_spell_items);

// Copies of tools on small-item slots of the groups; one "Duplicate {} at {}" line each.
std::vector<std::string> add_duplicates(world::World& world, rng::Rng& rng, std::span<const Group> groups);

// --- small items, point bags and the spoiler (items_small.cpp) ---

struct Table {
  uint8_t bank;
  uint16_t address;  // 63 little-endian pointers to side-view areas
};
inline constexpr std::array<Table, 5> AREA_TABLES = {{{1, 0x8523}, {1, 0xA000}, {2, 0x8523}, {2, 0xA000}, {3, 0x8523}}};
inline constexpr std::array<Table, 2> PALACE_TABLES = {{{4, 0x8523}, {4, 0xA000}}};
inline constexpr uint16_t PBAG_STEPS = 0xE7F0;  // four bytes in the fixed bank

// (PRG offset, item byte) of every item object the tables reach, sorted, without repeats.
std::vector<std::pair<uint32_t, uint8_t>> sideview_item_objects(const rom::Rom& rom, std::span<const Table> tables);
// The objects of the tables that hold a small item and are no location of the world.
std::vector<std::pair<uint32_t, uint8_t>> free_small_items(const rom::Rom& rom, const world::World& world,
                                                           std::span<const Table> tables);

RandoResult<size_t> shuffle_area_small_items(Ctx& ctx);
RandoResult<size_t> reroll_palace_small_items(Ctx& ctx, bool all_keys);
// The item a free palace small item becomes for one draw below 100 of the re-roll table.
world::ItemId palace_reroll(uint64_t draw);
RandoResult<std::array<uint8_t, 4>> shuffle_pbag_amounts(Ctx& ctx);
// The placement listing and the collection order, into section "Items".
void spoiler(Ctx& ctx);

}  // namespace qn_rando::items
