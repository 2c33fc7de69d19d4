#pragma once
// The enemy list shuffle: each enemy of the side-view areas' enemy lists becomes another of
// its kind (or either ground kind when large and small are mixed), on a spot of every map
// using the list where it can stand or fly.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_rando/enemies/data.hpp"
#include "qn_rando/error.hpp"
#include "qn_rando/sideview.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::enemies::shuffle {

struct Area {
  std::string_view name;
  std::vector<uint16_t> pair_maps;  // maps whose enemy data holds two consecutive lists
  uint16_t sideview_table, enemy_table;
  uint8_t bank;
  data::Group group;
};
const std::vector<Area>& overworld_areas();
const std::vector<Area>& palace_areas();

inline constexpr uint16_t LIST_OFFSET = 0x18A0;  // enemy pointer + this = list address
inline constexpr uint16_t LIST_LIMIT = 0x8CA0;   // lists from here on are not the game's
inline constexpr uint16_t FLOOR_TABLE = 0xC735;  // fixed bank, 32 bytes

// One enemy list and the grids of every map that uses it.
struct ListSite {
  uint8_t bank = 0;
  uint16_t addr = 0;
  data::Group group = data::Group::West;
  bool pair = false;
  std::vector<sideview::Grid> grids;
};

struct Entry {
  uint8_t column = 0;  // 0-63
  uint8_t row = 0;     // 1, or 3 to 17
  uint8_t id = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr uint32_t MIX = 1u << 0, GENERATORS_MATCH = 1u << 8, PALACE = 1u << 16;

RandoStatus apply(Ctx& ctx);
RandoResult<std::vector<ListSite>> collect_lists(const rom::Rom& rom, std::span<const Area> areas);
RandoResult<std::vector<Entry>> read_list(const rom::Rom& rom, uint8_t bank, uint16_t addr);
std::pair<uint8_t, uint8_t> encode(const Entry& e);
RandoStatus shuffle_areas(Ctx& ctx, std::span<const Area> areas, uint32_t options, std::string_view label);

std::optional<uint8_t> place_ground(const ListSite& site, uint8_t column, uint8_t row, uint8_t old_id, uint8_t candidate,
                                    bool large);
// (top row, floor row) of a figure `height` rows tall standing in `column` near `target`.
std::optional<std::pair<int, int>> floor_snap(const sideview::Grid& grid, int column, int target, int height);
bool open_box(const sideview::Grid& grid, int first_column, int last_column, int first_row, int last_row);
bool place_gp_flyer(const sideview::Grid& grid, uint8_t candidate, int column, int row);

}  // namespace qn_rando::enemies::shuffle
