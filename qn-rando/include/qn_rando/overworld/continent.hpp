#pragma once
// One overworld continent as the overworld steps work on it: its terrain grid and the 63
// location slots of its four location tables, with the built-in catalogue that names every
// slot the game uses.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/overworld/map.hpp"

namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::overworld {

inline constexpr size_t SLOTS = 63;
inline constexpr uint8_t FIRST_MAP_ROW = 30;  // a slot's y is its map row + 30
inline constexpr uint8_t LAST_MAP_Y = 104;

inline bool on_map(uint8_t y) { return y >= FIRST_MAP_ROW && y <= LAST_MAP_Y; }

namespace loc {

// One slot, unpacked from its four table bytes; every bit comes back when it is packed.
struct Loc {
  uint8_t y_flag = 0;  // T0 bit 7
  uint8_t bit5 = 0, bit6 = 0, bit7 = 0;  // T3 bits 5, 6, 7
  uint8_t y = 0;        // T0 bits 0-6: map row + 30
  uint8_t x = 0;        // T1 bits 0-5
  uint8_t x_high = 0;   // T1 bits 6-7
  uint8_t map = 0;      // T2 bits 0-5: the side-view area entered
  uint8_t map_high = 0; // T2 bits 6-7
  uint8_t world = 0;    // T3 bits 0-4

  static Loc unpack(const std::array<uint8_t, 4>& t);
  std::array<uint8_t, 4> pack() const;
  friend bool operator==(const Loc&, const Loc&) = default;
};

enum class LocKind : uint8_t { Start = 0, Palace = 1, Town = 2, Item = 3, CaveMouth = 4, Minor = 6, Trap = 7, Connector = 8, Special = 9 };

struct LocInfo {
  std::string_view name;
  std::vector<uint8_t> joined;  // the slots forming one place with this one
  LocKind kind;
  uint8_t palace;  // 1-7 for palaces
  uint8_t slot;
  map::Cont cont;
};

// The 145 rows, per continent in catalogue order.
std::span<const LocInfo> catalogue();
std::vector<const LocInfo*> catalogue_of(map::Cont c);
const LocInfo* catalogue_row(map::Cont c, uint8_t slot);
// The connector slots the unchanged game uses.
bool vanilla_connector(map::Cont c, uint8_t slot);

// The four tables of a continent (bank 1 or 2; $861F or $A0FC).
uint16_t table_address(map::Cont c);
RandoResult<std::array<Loc, SLOTS>> read_table(const rom::Rom& rom, map::Cont c);
RandoStatus write_slot(rom::Rom& rom, map::Cont c, uint8_t slot, const std::array<uint8_t, 4>& bytes);

}  // namespace loc

namespace continent {

using loc::Loc;
using map::Terrain;

enum class Reveal : uint8_t { Flute = 0, Hammer = 1 };

// The bank-7 table through which the game shows the East's hidden places.
inline constexpr uint16_t HIDDEN_REVEALED = 0xDF64;  // + 0 flute, + 1 hammer
inline constexpr uint16_t HIDDEN_SLOT = 0xDF66;
inline constexpr uint16_t HIDDEN_Y = 0xDF68;

struct Continent {
  map::Grid grid{};
  std::array<Loc, SLOTS> locs{};
  std::array<bool, SLOTS> used{};
  std::array<bool, SLOTS> shown{};
  std::array<std::optional<Reveal>, SLOTS> reveal{};
  std::array<Terrain, SLOTS> icon{};
  std::array<Terrain, SLOTS> cover{};
  std::array<std::optional<uint8_t>, SLOTS> palace{};
  uint32_t rows = 75;
  uint32_t cols = 64;
  std::optional<uint8_t> bank7_row;
  std::optional<uint8_t> raft_dock;
  uint16_t map_ptr = 0;
  bool map_dirty = false;
  bool table_dirty = false;
  map::Cont cont = map::Cont::West;

  static RandoResult<Continent> vanilla(const rom::Rom& rom, map::Cont cont);
  // Slots used, shown and on the map, ascending.
  std::vector<uint8_t> placed() const;
  // T0 is 0 for a slot that is not shown or that has a reveal: the game shows those
  // through the hidden-place table, if at all.
  std::array<uint8_t, 4> slot_bytes(uint8_t slot) const;
  void paint_icons();
  // (slot, row, column) of every placed palace and hidden place: tiles that keep a map
  // byte of their own.
  std::vector<std::tuple<uint8_t, uint32_t, uint32_t>> single_tiles() const;
  RandoStatus write_table(rom::Rom& rom, bool clear_unlisted) const;
  friend bool operator==(const Continent&, const Continent&) = default;
};

}  // namespace continent
}  // namespace qn_rando::overworld
