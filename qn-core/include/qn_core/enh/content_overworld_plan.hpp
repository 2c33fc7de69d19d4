#pragma once
// The plan of the added overworld entrances: which location slot of which overworld region
// every added entrance takes, the four location bytes that slot gets, which map tiles are
// painted, and where the game keeps its decoded overworld map. Built from the ROM image and
// the constant content tables each time the added content registers; it changes nothing in
// the game.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qn_core::game {
struct Game;
}
namespace qn_content {
struct TableSet;
}
namespace qn_core::enh::content {
struct ContentOpts;
}

namespace qn_core::enh::content_overworld {

inline constexpr uint8_t REGION_COUNT = 4;
inline constexpr uint8_t LOCATION_SLOTS = 63;

// The ROM's location table of a region: four parallel arrays of 63 bytes.
struct RegionTable {
  uint8_t bank;
  uint16_t addr;
};
inline constexpr std::array<RegionTable, REGION_COUNT> REGION_TABLES = {{{1, 0x861F}, {1, 0xA0FC}, {2, 0x861F}, {2, 0xA0FC}}};

// The instructions that give the game's map pointer: LDA #lo, STA $0E, LDA #hi, STA $0F.
inline constexpr size_t MAP_BASE_SITE = 0x07F3;  // PRG offset
inline constexpr uint16_t MAP_BASE_MIN = 0x6200;
inline constexpr uint16_t MAP_BASE_MAX = 0x7E7F;

// One added entrance placed on the overworld.
struct Placement {
  bool paint = false;   // its tile kind is painted onto the map
  uint8_t map_tile = 0;
  std::array<uint8_t, 4> location{};  // the four location bytes of its slot
  uint16_t room_id = 0;               // global id of the room entered
  bool world_entry = false;           // the area's world is not 0
  uint8_t world_entry_index = 0;      // for RAM $056B after the entry
  uint8_t world_slot = 0;             // for RAM $056C after the entry
  uint8_t region = 0, slot = 0, world = 0, row = 0, col = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// One overworld map tile an added area changes.
struct MapTileEdit {
  uint8_t region = 0, row = 0, col = 0, tile = 0;
  friend bool operator==(const MapTileEdit&, const MapTileEdit&) = default;
};

struct Plan {
  std::vector<Placement> placements;  // in area order
  std::vector<MapTileEdit> tile_edits;
  std::optional<uint16_t> map_base;   // PRG-RAM address of the current region's map

  bool empty() const { return placements.empty() && tile_edits.empty(); }
  friend bool operator==(const Plan&, const Plan&) = default;
};

// The plan for the loaded ROM, the switches and the virtual rooms' hosts (registered first).
// Another table set stands in for the built-in one in tests.
Plan plan(const game::Game& game, const content::ContentOpts& opts);
Plan plan(const game::Game& game, const content::ContentOpts& opts, const qn_content::TableSet& tables);

// The candidates that are free in the ROM, in candidate order: for regions 0 and 2 a slot
// whose four bytes are 0, for regions 1 and 3 a slot whose bytes are the same in the bank-1
// and bank-2 tables.
std::vector<uint8_t> free_slots(const game::Game& game, uint8_t region, const std::vector<uint8_t>& candidates);

// The map base the ROM's instructions give, when it lies in the window the painting uses.
std::optional<uint16_t> map_base(const game::Game& game);

// What RAM $056B and $056C get after entering world `world` through region `region`.
uint8_t world_entry_index(const game::Game& game, uint8_t region, uint8_t world);
uint8_t world_slot(const game::Game& game, uint8_t region, uint8_t world);

// The four ROM location bytes of a slot of a region.
std::array<uint8_t, 4> rom_location(const game::Game& game, uint8_t region, uint8_t slot);

}  // namespace qn_core::enh::content_overworld
