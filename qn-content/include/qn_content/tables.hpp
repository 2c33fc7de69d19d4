#pragma once
// The compiled content tables: one area table per group, each area with its side-view
// rooms, overworld entrances, links from existing maps, talkers and their messages; beside
// them the eight side-view sets and the overworld slot table. All of it is constant data
// built into the program; nothing here changes at run time.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_content/groups.hpp"

namespace qn_content {

using ByteSpan = std::span<const uint8_t>;

// One exit of a room: a game exit byte, (map << 2) | page, where 252-255 lead to the
// overworld; or a room of the same area, entered at a page.
struct RoomExit {
  enum class Kind : uint8_t { Raw, Room };
  Kind kind = Kind::Raw;
  uint8_t code = 0;  // Raw: the exit byte
  uint8_t room = 0;  // Room: index within the area
  uint8_t page = 0;  // Room: page entered at, 0-3

  static constexpr RoomExit raw(uint8_t code) { return {Kind::Raw, code, 0, 0}; }
  static constexpr RoomExit to_room(uint8_t room, uint8_t page) { return {Kind::Room, 0, room, page}; }
  constexpr bool is_room() const { return kind == Kind::Room; }
  friend constexpr bool operator==(const RoomExit&, const RoomExit&) = default;
};

inline constexpr uint8_t EXIT_OUTSIDE = 0xFC;  // the first of the codes that lead to the overworld
inline constexpr uint8_t NO_DOOR = 0xFF;

struct StaticRoom {
  ByteSpan sideview;                // the game's side-view data; byte 0 is the total length
  ByteSpan enemies;                 // the game's enemy list; byte 0 is the total length, odd
  std::array<uint8_t, 4> raw_exits;  // exit bytes written with the rooms' own map numbers
  std::array<uint8_t, 4> raw_doors;  // door bytes likewise, NO_DOOR for none
  std::array<std::optional<RoomExit>, 4> doorways;  // per page; towns only
  uint8_t world = 0;
  uint8_t map = 0;  // the room's own number within the content build
  std::array<RoomExit, 4> exits;  // exit slots 0-3
  std::optional<uint8_t> extra;   // kept per room; nothing reads it
};

// An entrance on the overworld map.
struct CompiledEntrance {
  uint8_t region = 0;  // overworld region 0-3
  uint8_t row = 0, col = 0;
  uint8_t tile = 0;    // tile kind of the entrance
  uint8_t target = 0;  // kept with the entrance; the location bytes are computed by the plan
  uint8_t room = 0;    // index of the room entered
  uint8_t page = 0;    // page entered at, 0-3
  friend constexpr bool operator==(const CompiledEntrance&, const CompiledEntrance&) = default;
};

// A way into the area from an existing map of the same side-view set: one of that map's
// screen-edge exits, or one of its doorways.
struct StaticZiva {
  uint8_t map = 0;  // the existing map, at most 62
  bool door = false;
  uint8_t index = 0;  // exit slot, or the page of the doorway
  uint8_t room = 0;
  uint8_t page = 0;
  friend constexpr bool operator==(const StaticZiva&, const StaticZiva&) = default;
};

// Which message a townsperson of a room speaks.
struct TalkerRecord {
  uint8_t room = 0;     // room index within the area
  uint8_t person = 0;   // the townsperson's entry in the room's enemy list
  uint8_t message = 0;  // index into the area's messages
  friend constexpr bool operator==(const TalkerRecord&, const TalkerRecord&) = default;
};

// An overworld tile that the area changes.
struct TileEdit {
  uint8_t region = 0, row = 0, col = 0, tile = 0;
  friend constexpr bool operator==(const TileEdit&, const TileEdit&) = default;
};

struct StaticArea {
  std::string_view name;  // unique over all groups
  std::span<const StaticRoom> rooms;
  std::span<const ByteSpan> messages;  // already in the game's dialog glyph bytes
  std::span<const TalkerRecord> talkers;
  std::span<const CompiledEntrance> entrances;
  std::span<const StaticZiva> links;
  std::span<const TileEdit> tile_edits;
  uint8_t world = 0;
  uint8_t set = 0;  // index into SIDEVIEW_SETS
};

// Which part of the ROM's side-view data a world uses, where its item-taken bytes lie, and
// which map a virtual room borrows.
struct SideviewSet {
  std::string_view name;
  std::span<const uint8_t> worlds;
  std::span<const uint8_t> free_maps;  // maps the released game never uses
  uint16_t sideview_ptrs = 0;  // CPU addresses in `bank`, 2 bytes a map
  uint16_t enemy_ptrs = 0;     // 2 bytes a map
  uint16_t exit_table = 0;     // 4 bytes a map
  uint16_t item_ram = 0;       // item-taken bytes, one nibble a map
  uint8_t bank = 0;
  uint8_t host_map = 0;

  constexpr bool has_world(uint8_t world) const {
    for (uint8_t w : worlds)
      if (w == world) return true;
    return false;
  }
};

inline constexpr size_t SET_COUNT = 8;
inline constexpr uint8_t TOWNS_SET = 4;

namespace set_data {
inline constexpr uint8_t W0[] = {0}, W12[] = {1, 2}, W3[] = {3}, W4[] = {4}, W5[] = {5};
inline constexpr uint8_t F0[] = {0x19, 0x1A, 0x1B, 0x1C, 0x20, 0x25, 0x31, 0x37, 0x3D, 0x3E};
inline constexpr uint8_t F1[] = {0x1B, 0x1F, 0x26, 0x2D, 0x2E, 0x3D, 0x3E};
inline constexpr uint8_t F2[] = {0x0F, 0x11, 0x12, 0x15, 0x16, 0x1B, 0x1C, 0x20, 0x2B, 0x31, 0x36, 0x37};
inline constexpr uint8_t F3[] = {0x1B, 0x1F, 0x26, 0x2A, 0x2B, 0x2D, 0x2E, 0x3D, 0x3E};
inline constexpr uint8_t F4[] = {0x19, 0x1B, 0x36, 0x3B, 0x3D, 0x3E};
inline constexpr uint8_t F7[] = {0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C};
}  // namespace set_data

inline constexpr std::array<SideviewSet, SET_COUNT> SIDEVIEW_SETS = {{
    {"West Vandria", set_data::W0, set_data::F0, 0x8523, 0x85A1, 0x871B, 0x0600, 1, 0x1C},
    {"Dark Massif", set_data::W0, set_data::F1, 0xA000, 0xA07E, 0xA1F8, 0x0620, 1, 0x1B},
    {"East Vandria", set_data::W0, set_data::F2, 0x8523, 0x85A1, 0x871B, 0x0640, 2, 0x1C},
    {"Mist Isle", set_data::W0, set_data::F3, 0xA000, 0xA07E, 0xA1F8, 0x0620, 2, 0x2E},
    {"Towns", set_data::W12, set_data::F4, 0x8523, 0x85A1, 0x871B, 0x0660, 3, 0x3E},
    {"Palace group A", set_data::W3, {}, 0x8523, 0x85A1, 0x871B, 0x0680, 4, 0x3F},
    {"Palace group B", set_data::W4, {}, 0xA000, 0xA07E, 0xA1F8, 0x06A0, 4, 0x3F},
    {"Gilded Palace", set_data::W5, set_data::F7, 0x8523, 0x85A1, 0x871B, 0x06C0, 5, 0x3C},
}};

// The six area tables, in group order. The built-in set is `shipped_tables()`; checks and
// the hash also take another set, so a deliberately broken or altered copy can be examined.
struct TableSet {
  std::array<std::span<const StaticArea>, GROUP_COUNT> groups;
};

const TableSet& shipped_tables();

// The fixed overworld location slot reserved for an area's entrance.
struct SlotRow {
  uint8_t region = 0;
  uint8_t slot = 0;
  friend constexpr bool operator==(const SlotRow&, const SlotRow&) = default;
};
std::optional<SlotRow> slot_of(std::string_view area, uint8_t entrance);

// One room seen through a walk.
struct RoomRef {
  const StaticArea* area = nullptr;
  const StaticRoom* room = nullptr;
  uint16_t id = 0;     // global: position over all groups, areas and rooms, whatever the switches
  uint8_t index = 0;   // within the area
  uint8_t group = 0;
};

struct AreaRef {
  const GroupInfo* group = nullptr;
  const StaticArea* area = nullptr;
};

// Every (group, area) pair, in table order.
std::vector<AreaRef> all_areas(const TableSet& tables = shipped_tables());
// The pairs of enabled groups only.
std::vector<AreaRef> areas(GroupMask mask, const TableSet& tables = shipped_tables());
// The rooms of a sequence of areas with their global ids (which count every area of the
// set, enabled or not).
std::vector<RoomRef> rooms(std::span<const AreaRef> areas, const TableSet& tables = shipped_tables());

// Total rooms, counted in 16 bits.
uint16_t room_count(const TableSet& tables = shipped_tables());
// The room of a global id, or none for an id at or beyond the room count.
std::optional<RoomRef> room(uint16_t id, const TableSet& tables = shipped_tables());

// Searches over the enabled areas of the towns set.
bool has_town_area(GroupMask mask);
bool has_town_door_ziva(GroupMask mask);
const StaticArea* first_town_area_with_talkers(GroupMask mask);

struct ZivaTarget {
  uint16_t room_id = 0;  // global id of the room entered
  uint8_t page = 0;
  friend constexpr bool operator==(const ZivaTarget&, const ZivaTarget&) = default;
};
// The first ziva, groups in table order, of an enabled area of `set` that starts at (map,
// door, index).
std::optional<ZivaTarget> find_ziva(GroupMask mask, uint8_t set, uint8_t map, bool door, uint8_t index);

// Debug forms, as the validation messages show them.
std::string debug(const CompiledEntrance& e);
std::string debug(const StaticZiva& z);

}  // namespace qn_content
