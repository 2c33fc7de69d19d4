#pragma once
// The overworld options with every random choice settled: made once per overworld step, so
// that all of the step's attempts and the generators work from the same choices.

#include <cstdint>
#include <string_view>

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::overworld {

struct Plan {
  uint8_t style_west = 0, style_dm = 0, style_east = 0, style_maze = 0;  // 0 keep, 1 shuffle, 2+ generate
  uint8_t climate_west = 0, climate_dm = 0, climate_east = 0;
  uint8_t west_size = 0, east_size = 0, dm_size = 0, maze_size = 0;
  uint8_t good_boots = 0, legacy_locations = 0, pellam_woods = 0, restrict_cave_shuffle = 0, caves_may_block = 0;
  uint8_t east_rocks = 0, hide_palace = 0, hide_orvane = 0, shuffle_hidden = 0, swap_palaces = 0;
  uint8_t swap_gilded_palace = 0, connections = 0, less_important = 0, river_devil = 0;
  uint8_t rate_west = 2, rate_dm_maze = 2, rate_east = 2, rate_west_copy = 2;  // 0 None, 1 Half, 2 Normal
  uint8_t scene_shuffle = 0, unsafe_scenes = 0, lava_scenes = 0;
  uint8_t coin_west = 0, coin_dm = 0, coin_east = 0, coin_extra = 0;

  // By continent code 0-3.
  uint8_t style(uint8_t cont) const;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// Style codes 0-8 as the spoiler prints them.
std::string_view style_name(uint8_t style);
std::string_view rate_name(uint8_t rate);

Plan resolve(Ctx& ctx);

// Tells, as shortfalls of the options concerned, every asked overworld option that this plan
// builds otherwise or that none of the continents it plans reads: a continent style that has
// no form on that continent, a size or climate of a continent that is not generated, the
// generators' switches with nothing generated, connections that cannot move, hidden places
// and the Gilded Palace that stay, scene switches without a scene shuffle. Draws nothing.
void tell_changes(Ctx& ctx, const Plan& plan);

}  // namespace qn_rando::overworld
