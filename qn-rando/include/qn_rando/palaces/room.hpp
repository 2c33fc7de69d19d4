#pragma once
// The palace rooms of a ROM image: the three room groups' tables in banks 4 and 5, what
// each room looks like, where its exits lead in the game as shipped, which palace and role
// it has there, and what the hero needs to pass it. Read once per palace pass into a pool
// that the generators copy rooms out of.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/palaces/dir.hpp"
#include "qn_rando/palaces/palace_state.hpp"

namespace qn_rando::rom {
struct Rom;
}
namespace qn_rando::sideview {
struct Sideview;
}

namespace qn_rando::palaces {

inline constexpr size_t MAPS = 63;  // room slots per group
inline constexpr size_t PALACES = 7;

enum class Group : uint8_t { A = 0, B = 1, Gp = 2 };
inline constexpr std::array<Group, 3> GROUPS = {Group::A, Group::B, Group::Gp};

const char* group_name(Group g);  // "A", "B", "Gp"
const char* role_name(Role r);    // "Entrance", "Boss", "Item", "Stormwing", "Normal"

// Where a group's tables live. Side-view, enemy and connection tables are in the group's
// bank; the nibble tables of all groups are in bank 5.
struct GroupTables {
  uint8_t bank;
  uint16_t sideview_ptrs, enemy_ptrs, connections, nibbles;
};
inline constexpr std::array<GroupTables, 3> GROUP_TABLES = {{
    {4, 0x8523, 0x85A1, 0x871B, 0xBB95},
    {4, 0xA000, 0xA07E, 0xA1F8, 0xBBB5},
    {5, 0x8523, 0x85A1, 0x871B, 0xBBD5},
}};
inline constexpr uint8_t NIBBLE_BANK = 5;
inline constexpr uint8_t FIXED_BANK = 7;
inline constexpr uint16_t FLOOR_PATTERNS_ADDR = 0xC735;
// An enemy pointer in this window names a list stored at pointer + ENEMY_LIST_OFFSET.
inline constexpr uint16_t ENEMY_WINDOW_START = 0x7000, ENEMY_WINDOW_END = 0x7400;  // end exclusive
inline constexpr uint16_t ENEMY_LIST_OFFSET = 0x18A0;
inline constexpr uint8_t STORMWING_ENEMY = 34;
inline constexpr uint8_t KEY_ITEM = 8;
// The Gilded Palace group's last two maps never belong to a palace.
inline constexpr uint8_t GP_OUTSIDE_MAP_1 = 61, GP_OUTSIDE_MAP_2 = 62;

// Per palace 1-7 (index palace - 1).
inline constexpr std::array<Group, PALACES> PALACE_GROUP = {Group::A, Group::A, Group::B, Group::B,
                                                            Group::A, Group::B, Group::Gp};
inline constexpr std::array<uint8_t, PALACES> ENTRANCE_MAPS = {0, 14, 0, 15, 35, 36, 0};
inline constexpr std::array<uint8_t, PALACES> BOSS_MAPS = {13, 34, 14, 28, 41, 58, 54};
inline constexpr std::array<std::optional<uint8_t>, PALACES> ITEM_MAPS = {8, 20, 11, 31, 61, 44, std::nullopt};
inline constexpr std::array<size_t, PALACES> VANILLA_ROOM_COUNTS = {14, 21, 15, 21, 28, 27, 55};

// What passing a room needs, shown in bit order.
struct Needs {
  static constexpr uint16_t KEY = 1, JUMP = 2, FAIRY = 4, GLOVE = 8, DOWNSTAB = 16, UPSTAB = 32, REFLECT = 64;
  uint16_t bits = 0;

  bool has(uint16_t b) const { return (bits & b) != 0; }
  bool empty() const { return bits == 0; }
  std::vector<std::string> names() const;
  friend bool operator==(const Needs&, const Needs&) = default;
};
inline constexpr std::array<uint16_t, PALACES> BASE_NEEDS = {
    0,
    Needs::JUMP | Needs::GLOVE,
    Needs::GLOVE | Needs::DOWNSTAB,
    Needs::FAIRY,
    Needs::FAIRY,
    Needs::FAIRY | Needs::GLOVE,
    Needs::FAIRY | Needs::GLOVE | Needs::DOWNSTAB | Needs::UPSTAB,
};

struct RoomKey {
  Group group = Group::A;
  uint8_t map = 0;
  friend auto operator<=>(const RoomKey&, const RoomKey&) = default;
};

struct Room {
  Group group = Group::A;
  uint8_t map = 0;
  uint8_t palace = 0;  // 1-7
  Role role = Role::Normal;
  DirFlags exits{};           // Dir order
  uint8_t drop_slot = 0;      // connection slot of the first one-way connection
  uint8_t drop_slots = 0;     // bit k: slot k held a one-way connection
  std::optional<uint8_t> landing;   // page a fall into this room lands on
  std::optional<uint8_t> elevator;  // page of the room's elevator
  Needs needs;
  bool breakable = false;
  uint8_t pages = 4;
  std::optional<uint8_t> item;  // item rooms: the first item id below 8 of the side view
  uint8_t keys = 0;
  uint8_t marks = 0;
  uint8_t nibble = 0;
  uint16_t sideview_ptr = 0;
  uint16_t enemy_ptr = 0;
  std::array<uint8_t, SLOT_COUNT> connections{};  // as read, slot order

  bool has(Dir d) const { return exits[index_of(d)]; }
  friend bool operator==(const Room&, const Room&) = default;
};

struct VanillaDrop {
  uint8_t slot = 0, map = 0, page = 0;
  friend bool operator==(const VanillaDrop&, const VanillaDrop&) = default;
};

struct VanillaLinks {
  std::optional<uint8_t> left, right, up, down;
  std::optional<VanillaDrop> drop;  // the first one-way connection
  uint8_t drop_slots = 0;
  friend bool operator==(const VanillaLinks&, const VanillaLinks&) = default;
};

struct GroupData {
  std::array<std::array<uint8_t, SLOT_COUNT>, MAPS> connections{};
  std::array<uint16_t, MAPS> sideview_ptrs{};
  std::array<uint16_t, MAPS> enemy_ptrs{};
  std::array<uint8_t, MAPS> nibbles{};

  static RandoResult<GroupData> read(const rom::Rom& rom, Group g);
  friend bool operator==(const GroupData&, const GroupData&) = default;
};

// A room's elevator as the link decoder needs it.
struct ElevatorEntry {
  bool present = false;
  uint8_t page = 0;
};
// The first row-15 command whose object's high nibble is 5, on its column's page.
ElevatorEntry elevator_of(const sideview::Sideview& view);

// A connection byte is an exit when it lies in 1..251 (target map * 4 + page).
inline constexpr bool is_exit(uint8_t b) { return b >= 1 && b <= 251; }
// What the writer leaves in a slot that no way out of the room reads.
inline constexpr uint8_t NO_EXIT = 0xFF;

// Which connection slot the game reads for each way out of a room. The left edge reads slot
// 0 and the elevator slots 1 (down) and 2 (up); the right edge reads the slot of the room's
// last page, so a room narrower than four pages keeps its right target there and $FF in slot
// 3: a one-page room's two edges share slot 0, a two-page room's right edge shares the down
// slot and a three-page room's the up slot. A fall reads the slots that held one-way
// connections. The reader, the writer and `validate` all ask here, so that a dump showing
// the game otherwise corrects this one place.
inline constexpr size_t right_slot(uint8_t pages) { return std::clamp<size_t>(pages, 1, SLOT_COUNT) - 1; }

// Bit k set: a way out through `d` reads slot k.
inline constexpr uint8_t exit_slots(Dir d, uint8_t pages, uint8_t drop_slots) {
  switch (d) {
    case Dir::Left:
      return 1u << SLOT_LEFT;
    case Dir::Right:
      return static_cast<uint8_t>(1u << right_slot(pages));
    case Dir::Up:
      return 1u << SLOT_UP;
    case Dir::Down:
      return 1u << SLOT_DOWN;
    case Dir::Drop:
      return drop_slots;
  }
  return 0;
}

// The page of `target` that a link arriving through `d` enters: a left exit comes in at the
// target's last page, a right exit at its first, an elevator at the target's elevator and a
// fall where the target's landing is.
inline constexpr uint8_t entry_page(const Room& target, Dir d) {
  switch (d) {
    case Dir::Left:
      return target.pages == 0 ? 0 : static_cast<uint8_t>(target.pages - 1);
    case Dir::Right:
      return 0;
    case Dir::Up:
    case Dir::Down:
      return target.elevator.value_or(0);
    case Dir::Drop:
      return target.landing.value_or(0);
  }
  return 0;
}

// The record a room starts from when it stands where another room's record was read (a
// shuffled room, a converted item room): that record, `kept`, less the targets no way out of
// `room` reads. A right exit moves with the room's width and a fall with its slots, so the
// record would otherwise keep a target in a slot the room never uses, where a reader of the
// table sees an exit, a fall or an elevator that is not there.
std::array<uint8_t, SLOT_COUNT> shaped_connections(const Room& room, std::array<uint8_t, SLOT_COUNT> kept);

// Where each room's record leads, read under the slot rule; `pages` is each map's width,
// which says where its right exit is. A slot that two ways out share is told apart by the
// target's record: a right exit's target leads back through its left slot, a left exit's
// through its right slot, an elevator's through the other vertical slot.
std::array<VanillaLinks, MAPS> vanilla_links(const std::array<std::array<uint8_t, SLOT_COUNT>, MAPS>& records,
                                             const std::array<ElevatorEntry, MAPS>& elevators,
                                             const std::array<uint8_t, MAPS>& pages);

std::vector<uint8_t> enemy_ids(const rom::Rom& rom, Group g, uint16_t enemy_ptr);

struct VanillaPool {
  std::array<GroupData, 3> groups{};
  std::array<std::vector<RoomKey>, PALACES> palaces{};
  std::map<RoomKey, Room> rooms;
  std::map<RoomKey, VanillaLinks> vanilla;

  static RandoResult<VanillaPool> read(const rom::Rom& rom);
  bool looks_vanilla() const;
  // The first room of the palace's list (1-7) with this role, or null.
  const Room* first_with(uint8_t palace, Role role) const;
};

}  // namespace qn_rando::palaces
