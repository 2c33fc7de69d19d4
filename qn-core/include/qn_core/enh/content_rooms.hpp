#pragma once
// Virtual rooms: the added rooms played in the game's own side-view engine. For each side-view
// set one map the loaded ROM never reaches, the host map, has its side-view and enemy
// pointers turned to two PRG-RAM buffers; hooks on the game's area loader and exit routines
// fill those buffers with the room to show and steer the exits between rooms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "qn_content/groups.hpp"
#include "qn_content/tables.hpp"
#include "qn_core/enh/content_opts.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::content {

// PRG-RAM.
inline constexpr uint16_t SIDEVIEW_BUFFER = 0x6340;
inline constexpr uint16_t ENEMY_BUFFER = 0x6740;
inline constexpr uint16_t MAP63_POINTERS = 0x6840;  // copies of the two buffer addresses
inline constexpr uint16_t EXIT_BYTES = 0x6AFC;      // + 4 x map + slot, the current world's

// Game routines and sites (fixed bank).
inline constexpr uint16_t AREA_LOAD = 0xC4CB;
inline constexpr uint16_t MAP63_SITE = 0xC524;  // AD 61 05 0A A8: LDA scene, ASL, TAY
inline constexpr uint16_t MAP63_HOOK = 0xC527;
inline constexpr uint16_t ELEVATOR_EXIT = 0xC644;
inline constexpr uint16_t FALL = 0xC68A;
inline constexpr uint16_t SIDE_EXIT = 0xCF4C;
inline constexpr uint16_t DOOR_EXIT = 0xCFFC;
inline constexpr size_t DOOR_TABLE = 0xC817;  // PRG offset (bank 3, $8817): 4 bytes a town map

inline constexpr uint8_t PALACE_HOST = 63;  // the host of sets 5 and 6; its exit codes mean "outside"
inline constexpr uint8_t PALACE_ENTRY = 62;  // the scene that enters it

// The groups the switches enable: none without the master switch.
qn_content::GroupMask group_mask(const ContentOpts& opts);

// PRG offset of a CPU address in a bank; bank 7 is the fixed last bank.
size_t prg_offset(size_t prg_len, uint8_t bank, uint16_t addr);
// The PRG byte there, 0 beyond the PRG.
uint8_t prg_byte(const game::Game& game, uint8_t bank, uint16_t addr);

// The side-view set the hero is in, from the world, the region and the Mist Isle byte.
std::optional<uint8_t> current_set(const game::Game& game);

// A room as the hooks may use it.
struct ShownRoom {
  qn_content::RoomRef ref;
  uint8_t set = 0;
  uint8_t host = 0;
};
// The room of a stored value (global id + 1; only the low 12 bits are read), when it exists,
// its group is enabled, its area is of the current set and that set has a host. Stored values
// come from save states and peers: anything else is no room.
std::optional<ShownRoom> room_in_current_set(const game::Game& game, uint16_t stored);
// `content_room` while the scene is its host: the room being shown.
std::optional<ShownRoom> active_room(const game::Game& game);

// Bit m of entry s: map m of side-view set s can be reached in the loaded ROM.
std::array<uint64_t, qn_content::SET_COUNT> reachable_maps(const game::Game& game);

struct Scan {
  std::array<std::optional<uint8_t>, qn_content::SET_COUNT> hosts;
  uint64_t ram_rows = 0;  // progress rows kept in the game's own item-taken RAM
};
Scan scan(const game::Game& game, const ContentOpts& opts);

// The static table checks, then the host-map checks against the sets' host maps. Another
// table set stands in for the built-in one only to be checked.
std::optional<std::string> validate(const game::Game& game, const ContentOpts& opts,
                                    const qn_content::TableSet& tables = qn_content::shipped_tables());

// Registration steps of the virtual rooms: validation, host choice, pointer patches, hooks.
// Tables that fail the checks install nothing (the message is dropped: qn_core writes no log).
void register_rooms(game::Game& game, const ContentOpts& opts,
                    const qn_content::TableSet& tables = qn_content::shipped_tables());

// Arms a room for the next load of its host map; false when its group is off or its set has
// no host.
bool enter_from_overworld(game::Game& game, uint16_t room_id);

struct LocationTarget {
  uint8_t host = 0;
  uint8_t set = 0;
  uint8_t world = 0;
  friend bool operator==(const LocationTarget&, const LocationTarget&) = default;
};
// What an added overworld entrance must load to reach a room. Another table set stands in
// for the built-in one in tests of the overworld plan.
std::optional<LocationTarget> location_target(const game::Game& game, uint16_t room_id,
                                              const qn_content::TableSet& tables = qn_content::shipped_tables());

// The game's exit byte for a room's exit: a raw code as it is; a room target as the host
// map and page, with map 62 for side exits and whenever the host is the palace host.
uint8_t exit_code(const qn_content::RoomExit& e, uint8_t host, bool side_exit);

// The four exit bytes of the shown room, written at the host's place in PRG-RAM where they
// differ from what is there.
void write_exit_bytes(game::Game& game, const ShownRoom& shown, uint8_t scene);

enum class ExitKind : uint8_t { Side = 0, Elevator = 1, Door = 2 };
void exit_common(game::Game& game, ExitKind kind, uint16_t routine);

// The hooks.
void hook_area_load(game::Game& game);
void hook_map63_ptr(game::Game& game);
void hook_side_exit(game::Game& game);
void hook_elevator_exit(game::Game& game);
void hook_door_exit(game::Game& game);
void hook_fall(game::Game& game);

}  // namespace qn_core::enh::content
