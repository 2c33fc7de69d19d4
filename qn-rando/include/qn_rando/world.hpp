#pragma once
// The reachability model every randomizer step is judged against: places on the four
// overworld continents (spots), passages between places that are not neighbours on the map
// (zivas), and the item locations that hang on the places. Every one of them carries a
// requirement on what the hero holds, in disjunctive normal form.
//
// A World is a plain value: it owns all its lists and is copied whole when a step wants a
// trial copy. Spot indices held by zivas and locations stay valid because spots are never
// removed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_rando/error.hpp"

namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::world {

// One item, as the game's own item byte (so it is written into the ROM unchanged).
// 255 stands for "no item" in a location.
struct ItemId {
  uint8_t value = 255;

  static const ItemId Candle, Glove, Raft, Boots, Flute, Cross, Hammer, MagicKey, SmallKey;
  static const ItemId PBag50, PBag100, PBag200, PBag500, MagicContainer, HeartContainer;
  static const ItemId BlueJar, RedJar, OneUp, Child, Trophy, Medicine, Upstab, Downstab;
  static const ItemId PellamsNote, Mirror, Water;
  static const ItemId Shield, Jump, Life, Fairy, Fire, Reflect, Spell, Thunder, Dash;
  static const ItemId None;

  // The item named by a byte, or nothing for 9, 22 and anything above 36.
  static std::optional<ItemId> from_byte(uint8_t b);

  bool is_none() const { return value == 255; }
  // The first spell is Shield; spell index = value - 28.
  bool is_spell() const { return value >= 28 && value <= 35; }
  // The spoiler's name; "?" for a byte that names no item.
  std::string_view name() const;

  friend auto operator<=>(const ItemId&, const ItemId&) = default;
};

inline constexpr ItemId ItemId::Candle{0}, ItemId::Glove{1}, ItemId::Raft{2}, ItemId::Boots{3},
    ItemId::Flute{4}, ItemId::Cross{5}, ItemId::Hammer{6}, ItemId::MagicKey{7}, ItemId::SmallKey{8};
inline constexpr ItemId ItemId::PBag50{10}, ItemId::PBag100{11}, ItemId::PBag200{12}, ItemId::PBag500{13},
    ItemId::MagicContainer{14}, ItemId::HeartContainer{15};
inline constexpr ItemId ItemId::BlueJar{16}, ItemId::RedJar{17}, ItemId::OneUp{18}, ItemId::Child{19},
    ItemId::Trophy{20}, ItemId::Medicine{21}, ItemId::Upstab{23}, ItemId::Downstab{24};
inline constexpr ItemId ItemId::PellamsNote{25}, ItemId::Mirror{26}, ItemId::Water{27};
inline constexpr ItemId ItemId::Shield{28}, ItemId::Jump{29}, ItemId::Life{30}, ItemId::Fairy{31},
    ItemId::Fire{32}, ItemId::Reflect{33}, ItemId::Spell{34}, ItemId::Thunder{35}, ItemId::Dash{36};
inline constexpr ItemId ItemId::None{255};

// One condition on what the hero holds.
struct Token {
  static constexpr uint8_t HAVE = 0;        // holds item `value` (spells and Dash: and their magic)
  static constexpr uint8_t CONTAINERS = 1;  // at least `value` magic containers
  static constexpr uint8_t NEVER = 2;       // never holds; any other kind never holds either

  uint8_t kind = NEVER;
  uint8_t value = 0;

  static Token have(ItemId item) { return {HAVE, item.value}; }

  // Have-item and container tokens are equal by value; never-tokens are all alike.
  friend bool operator==(const Token& a, const Token& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == HAVE || a.kind == CONTAINERS) return a.value == b.value;
    return a.kind == NEVER;
  }
};

// What the hero holds at one moment.
struct Inventory {
  uint64_t items = 0;  // bit i = ItemId i
  uint8_t heart_containers = 0;
  uint8_t magic_containers = 0;
  std::array<uint8_t, 5> extra{};  // carried through the solver unchanged

  bool has(ItemId item) const { return item.value < 64 && (items >> item.value & 1) != 0; }
  friend bool operator==(const Inventory&, const Inventory&) = default;
};

// A condition in disjunctive normal form: it holds when every token of some alternative
// holds. No alternatives, or an empty alternative, means it always holds. Every operation
// keeps the order of alternatives and tokens, because later steps draw random numbers in
// that order.
struct Requirement {
  using Alternative = std::vector<Token>;
  std::vector<Alternative> alternatives;

  static Requirement always() { return {}; }
  static Requirement item(ItemId i);
  // At least n magic containers; always for n = 0.
  static Requirement containers(uint8_t n);
  static Requirement never();
  // One alternative holding every item; always for none.
  static Requirement all(std::span<const ItemId> items);
  static Requirement all(std::initializer_list<ItemId> items) { return all(std::span(items.begin(), items.size())); }
  // One single-item alternative per item; always for none.
  static Requirement any(std::span<const ItemId> items);
  static Requirement any(std::initializer_list<ItemId> items) { return any(std::span(items.begin(), items.size())); }
  // The conjunction: the other side when one side always holds, else the cross product
  // (alternatives of `a` outer) with each pair's tokens merged without repeats. Covered
  // alternatives are kept: callers rely on the exact list.
  static Requirement and_(const Requirement& a, const Requirement& b);

  bool trivially_true() const;
  // This requirement ANDed with one extra token (an option's extra item or trick on a route).
  Requirement with_hard(uint8_t kind, uint8_t value) const;
  // Every alternative without the have-item tokens of `items`; an alternative may become
  // empty, which makes the whole requirement hold.
  Requirement without(std::span<const ItemId> items) const;
  // The items of all have-item tokens, alternative by alternative, repeats included.
  std::vector<ItemId> items() const;
  // Whether it holds for an item set and magic-container count; a spell needs its cost
  // from `spell_costs` in containers, Dash needs Fire's. Heart containers never count.
  bool holds(uint64_t items, uint8_t magic, const std::array<uint8_t, 8>& spell_costs) const;

  friend bool operator==(const Requirement&, const Requirement&) = default;
};

// Crossing the river at Olvey: Fairy or Pellam's Note, or Jump with Dash.
Requirement olvey_moat();

// One decoded continent map: terrain codes 0-15, row by row.
struct OverworldMap {
  static constexpr uint8_t WALL_A = 11, WALL_B = 12;  // never walkable
  static constexpr uint8_t NEEDS_BOOTS = 13, NEEDS_HAMMER = 14, NEEDS_FLUTE = 15;

  std::vector<uint8_t> cells;
  uint32_t width = 0;
  uint32_t height = 0;

  // The run-length map at a PRG offset: per byte, terrain = low nibble and run = high
  // nibble + 1, cut at the row's end. A map running off the PRG stops there; cells not
  // produced are terrain 11.
  static OverworldMap decode(const rom::Rom& rom, uint32_t offset, uint32_t rows, uint32_t columns);
  friend bool operator==(const OverworldMap&, const OverworldMap&) = default;
};

struct SpotKind {
  enum Tag : uint8_t { Palace = 0, Town = 1, Connector = 2, Plain = 3 };
  Tag tag = Plain;
  uint8_t payload = 0;  // palace 1-7, town 0-7 (8 the hermit's house), or target continent

  static SpotKind palace(uint8_t n) { return {Palace, n}; }
  static SpotKind town(uint8_t n) { return {Town, n}; }
  static SpotKind connector(uint8_t continent) { return {Connector, continent}; }
  static SpotKind plain() { return {Plain, 0}; }
  friend bool operator==(const SpotKind&, const SpotKind&) = default;
};

// A place on a continent.
struct Spot {
  std::string name;
  Requirement requirement;       // what entering the place needs
  std::array<uint8_t, 4> raw{};  // location-table entry: row, column, map, flags bytes
  SpotKind kind;
  bool on_map = false;  // has a tile on its continent's map
  bool hidden = false;  // its tile shows only once an item reveals it
  bool required = false;
  uint8_t continent = 0;  // 0 west, 1 Dark Massif, 2 east, 3 Mist Isle; index into World::maps
  uint8_t slot = 0;       // index 0-62 in the continent's location table
  uint8_t x = 0, y = 0;   // tile column and row
  friend bool operator==(const Spot&, const Spot&) = default;
};

// A passage between two places: always from a to b, and back unless one-way.
struct Ziva {
  Requirement requirement;
  size_t a = 0, b = 0;
  bool one_way = false;
  friend bool operator==(const Ziva&, const Ziva&) = default;
};

// Where a location's item byte lives in the ROM.
struct ItemSite {
  enum class Kind : uint8_t {
    Offsets,     // PRG offsets in the vanilla 128 KiB layout, each holding the item byte
    NoByte,      // bosses, events, an item room whose item object was not found
    TownScript,  // handed over by a town's scripted event
  };
  Kind kind = Kind::NoByte;
  std::vector<uint32_t> offsets;

  static ItemSite at(std::vector<uint32_t> offsets) { return {Kind::Offsets, std::move(offsets)}; }
  static ItemSite no_byte() { return {Kind::NoByte, {}}; }
  static ItemSite town_script() { return {Kind::TownScript, {}}; }
  friend bool operator==(const ItemSite&, const ItemSite&) = default;
};

// Names a location across changes of the World.
struct LocKey {
  enum Tag : uint8_t { Overworld = 0, TownLoc = 1, PalaceItem = 2, PalaceBoss = 3, Stormwing = 4, FinalBoss = 5 };
  uint8_t tag = Overworld;
  uint8_t a = 0, b = 0;

  static LocKey overworld(uint8_t slot, uint8_t continent) { return {Overworld, slot, continent}; }
  // 0-7 the wizards, 9 Olvey's table, 10 the fountain, 11 the hermit's note, 12 and 13 the
  // sword trainers, 14 the spell tower, 15 the basement.
  static LocKey town(uint8_t index) { return {TownLoc, index, 0}; }
  static LocKey palace_item(uint8_t palace, uint8_t room) { return {PalaceItem, palace, room}; }
  static LocKey palace_boss(uint8_t palace) { return {PalaceBoss, palace, 0}; }
  static LocKey stormwing() { return {Stormwing, 0, 0}; }
  static LocKey final_boss() { return {FinalBoss, 0, 0}; }

  // Lookup identity: only the payload bytes that the tag uses take part.
  bool matches(const LocKey& other) const;
  friend bool operator==(const LocKey&, const LocKey&) = default;
};

enum class LocClass : uint8_t {
  Ordinary = 0,
  PointBagCave = 1,
  PalaceItem = 2,
  WizardSpell = 3,
  QuestItemPlace = 4,
  SwordTechnique = 5,
  Event = 6,  // no item
};

struct ItemLoc {
  std::string name;
  Requirement requirement;  // beyond reaching the spot
  ItemSite site;
  size_t spot = 0;
  bool required = false;
  LocKey key;
  LocClass loc_class = LocClass::Ordinary;
  ItemId vanilla_item = ItemId::None;
  ItemId item = ItemId::None;
  friend bool operator==(const ItemLoc&, const ItemLoc&) = default;
};

// The result of a solve.
struct Reach {
  std::vector<bool> reached;               // per spot (longer when the initial list was)
  std::vector<bool> taken;                 // per item location
  std::vector<std::vector<size_t>> spheres;  // locations collected per sphere, in list order
  Inventory inventory;                     // after collecting everything
  friend bool operator==(const Reach&, const Reach&) = default;
};

struct World {
  std::vector<OverworldMap> maps;  // index = continent
  std::vector<Spot> spots;
  std::vector<Ziva> links;
  std::vector<ItemLoc> locs;
  size_t start = 0;  // the spot where the game begins
  Inventory start_inventory;
  std::array<uint8_t, 8> spell_costs{};  // magic containers before a spell counts, by spell index
  bool check_logic = false;              // describes the ROM being randomized
  uint8_t max_heart_containers = 0;
  uint8_t max_magic_containers = 0;

  // --- model ---

  // The first location whose key matches, or null.
  ItemLoc* loc_mut(const LocKey& key);
  const ItemLoc* loc(const LocKey& key) const;
  // Replaces the item locations of `palace` (for palace 7 also the Stormwing and the final
  // boss) with `locs`, attached to the palace's spot; without such a spot nothing changes.
  void set_palace_locations(uint8_t palace, std::vector<ItemLoc> locs);
  // Each wizard needs its town's quest item, and with `magic` also town + 1 containers.
  void set_wizard_magic_requirements(bool magic);
  // New Orvane's basement asks for `n` magic containers.
  void set_basement_containers(uint8_t n);
  // A two-way ziva between two slots of a continent, unless one of them is missing or
  // they are already joined.
  void ziva_slots(uint8_t continent, uint8_t slot_a, uint8_t slot_b, Requirement requirement);
  std::vector<size_t> locs_in(LocClass c) const;
  // Every location's item in list order, without the empty ones.
  std::vector<ItemId> placed_items() const;

  // --- building from the game (world_vanilla.cpp) ---

  // The game's own overworld as read from the image: maps, places, passages and item
  // locations with the logic's requirements. A read outside the image is a ROM error.
  static RandoResult<World> vanilla(const rom::Rom& rom);
  // The wizards, the quest-item givers, the sword trainers and New Orvane's two item bytes,
  // attached to their towns' spots. Fails for a PRG not longer than 0xDB85 bytes, after the
  // locations with keys 0-13 were added.
  RandoStatus add_town_locations(std::span<const uint8_t> prg);
  // Item room and boss of palaces 1-6, the Stormwing and the final boss of palace 7.
  RandoStatus add_vanilla_palaces(const rom::Rom& rom);

  // --- solving ---

  // Which spots the hero reaches with these items: a flood over the maps from reached
  // spots plus the zivas, repeated until nothing changes. Entries of `initial` count as
  // reached; the result is as long as `initial` or the spot list, whichever is longer.
  std::vector<bool> reach_spots(uint64_t items, uint8_t magic, const std::vector<bool>* initial = nullptr) const;
  // Collects every reachable location sphere by sphere, starting from `inventory`.
  Reach solve_from(const Inventory& inventory) const;
  // Per location: its spot is reached and its requirement holds (taken or not).
  std::vector<bool> reachable(const std::vector<bool>& reached, const Inventory& inventory) const;
  // Clears `required` on the locations and spots the start inventory cannot get to and
  // returns their names, locations first.
  std::vector<std::string> relax_to_solvable();
  // Why the game cannot be finished, or nothing when it can (or is not checked).
  std::optional<std::string> unbeatable_reason() const;
  // The same with every spot reached: why the game cannot be finished wherever the places
  // lie and however they are joined, so that no map, passage or palace site changes it.
  std::optional<std::string> unbeatable_anywhere_reason() const;

  friend bool operator==(const World&, const World&) = default;
};

// (PRG offset of the item byte, item byte) of every item object of the side-view area at
// `offset`, as the game's placement code walks it. A byte past the PRG ends the walk.
std::vector<std::pair<uint32_t, uint8_t>> sideview_items(const rom::Rom& rom, uint32_t offset);

// The PRG offset of the first item byte equal to `item` in the room group of `palace`
// (1-7), or nothing; a ROM error when the pointer table lies outside the image.
RandoResult<std::optional<uint32_t>> find_palace_item_offset(const rom::Rom& rom, uint8_t palace, ItemId item);

// "West Vandria", "Dark Massif", "East Vandria", "Mist Isle".
std::string_view continent_name(uint8_t continent);

}  // namespace qn_rando::world
