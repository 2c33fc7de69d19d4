/*
 * Resolves the overworld options into a concrete Plan, taking every random choice from ctx.rng in
 * a fixed order. The order is four coins; styles for West, Dark Massif, East and Maze; climates;
 * Tri switches; minor places; river devil; and rates. Each continent's style is narrowed to the
 * forms it supports, and switches that depend on another choice are cleared when that choice is
 * off. Changing the order or number of draws shifts every later result.
 */
#include "qn_rando/overworld/plan.hpp"

#include <array>

#include "qn_rando/pipeline.hpp"

namespace qn_rando::overworld {

namespace {

// resolve casts biome option values straight to these, and style_name indexes its table by them.
enum Style : uint8_t { Vanilla = 0, Shuffled = 1, VanillaLike = 2, Islands = 3, Canyon = 4, DryCanyon = 5, Mountainous = 6, Volcano = 7, Caldera = 8 };
// random_style takes a prefix of this list. Vanilla comes only with the widest option and Shuffled
// with the two widest; Volcano and Dry canyon are never drawn.
constexpr std::array<uint8_t, 7> kRandomStyles = {VanillaLike, Islands, Canyon, Caldera, Mountainous, Shuffled, Vanilla};

// The three random option values (9, 10, 11) pick from the first 5, 6 or 7 random styles.
bool random_style(uint8_t biome, rng::Rng& rng, uint8_t& out) {
  // Values 9, 10 and 11 become ranges of 5, 6 and 7. For example, 10 draws rng.index(6) over
  // VanillaLike through Shuffled. Any other value leaves out untouched and draws nothing.
  if (biome < 9 || biome > 11) return false;
  out = kRandomStyles[rng.index(biome - 4u)];
  return true;
}

}  // namespace

// Any index past 2 yields the Maze style.
uint8_t Plan::style(uint8_t cont) const {
  switch (cont) {
    case 0:
      return style_west;
    case 1:
      return style_dm;
    case 2:
      return style_east;
    default:
      return style_maze;
  }
}

std::string_view style_name(uint8_t style) {
  constexpr std::array<std::string_view, 9> kNames = {"Vanilla",  "Vanilla (shuffled locations)", "Vanilla-like",
                                                      "Islands",  "Canyon",      "Dry canyon",
                                                      "Mountainous", "Volcano",  "Caldera"};
  // A style outside the table prints "?".
  return style < kNames.size() ? kNames[style] : "?";
}

std::string_view rate_name(uint8_t rate) {
  constexpr std::array<std::string_view, 3> kNames = {"None", "Half", "Normal"};
  return rate < kNames.size() ? kNames[rate] : "?";
}

Plan resolve(Ctx& ctx) {
  const flags::OverworldFlags& f = ctx.flags.overworld;
  rng::Rng& rng = ctx.rng;
  const auto tri = [&](flags::Tri t) { return static_cast<uint8_t>(ctx.flags.decide(t, rng)); };
  Plan p;
  // These four coins are always drawn first.
  p.coin_west = static_cast<uint8_t>(rng.index(2));
  p.coin_dm = static_cast<uint8_t>(rng.index(2));
  p.coin_east = static_cast<uint8_t>(rng.index(2));
  p.coin_extra = static_cast<uint8_t>(rng.index(2));

  // An asked Canyon or Dry canyon is replaced by a coin between the two, a random value draws a
  // style, and anything else is kept as asked.
  const auto canyon_or_random = [&](flags::Biome biome, uint8_t& style) {
    const uint8_t b = static_cast<uint8_t>(biome);
    style = b;
    if (b == Canyon || b == DryCanyon) {
      style = rng.index(2) == 1 ? DryCanyon : Canyon;
      return;
    }
    random_style(b, rng, style);
  };
  canyon_or_random(f.west_biome, p.style_west);
  // West takes no Volcano; it becomes Caldera.
  if (p.style_west == Volcano) p.style_west = Caldera;

  const uint8_t dm = static_cast<uint8_t>(f.dm_biome);
  p.style_dm = dm;
  if (dm == Canyon || dm == DryCanyon) {
    (void)rng.index(2);
    p.style_dm = Canyon;
  } else {
    random_style(dm, rng, p.style_dm);
  }
  if (p.style_dm == DryCanyon) p.style_dm = Canyon;
  // The Dark Massif turns Volcano into Caldera, while East below does the reverse.
  if (p.style_dm == Volcano) p.style_dm = Caldera;

  canyon_or_random(f.east_biome, p.style_east);
  if (p.style_east == Caldera) p.style_east = Volcano;

  const uint8_t maze = static_cast<uint8_t>(f.maze_biome);
  p.style_maze = maze;
  if (maze == Canyon || maze == DryCanyon)
    p.style_maze = VanillaLike;
  else
    random_style(maze, rng, p.style_maze);
  // The Maze is kept to Vanilla, Shuffled or Vanilla-like; a random Islands, for example, becomes
  // Vanilla-like.
  if (p.style_maze > VanillaLike) p.style_maze = VanillaLike;

  // Climate 6 means random, and 3 is never drawn. The Dark Massif list also lacks 1, and an asked
  // 1 becomes 0 there.
  constexpr std::array<uint8_t, 5> kLandClimates = {0, 1, 2, 4, 5};
  constexpr std::array<uint8_t, 4> kDmClimates = {0, 2, 4, 5};
  const auto land_climate = [&](flags::Climate c) {
    const uint8_t v = static_cast<uint8_t>(c);
    return v == 6 ? kLandClimates[rng.index(5)] : v;
  };
  p.climate_west = land_climate(f.west_climate);
  const uint8_t dmc = static_cast<uint8_t>(f.dm_climate);
  p.climate_dm = dmc == 6 ? kDmClimates[rng.index(4)] : dmc == 1 ? uint8_t{0} : dmc;
  p.climate_east = land_climate(f.east_climate);

  p.good_boots = tri(f.good_boots);
  const uint8_t pellam = tri(f.generate_pellam_woods);
  p.restrict_cave_shuffle = tri(f.restrict_connection_cave_shuffle);
  p.east_rocks = tri(f.east_rocks);
  p.hide_palace = tri(f.hide_palace);
  p.hide_orvane = tri(f.hide_orvane);
  const uint8_t shuffle_hidden = tri(f.shuffle_hidden_locations);
  p.swap_palaces = tri(f.palaces_swap_continents);
  const uint8_t gilded = tri(f.shuffle_gilded_palace);
  const uint8_t encounters = tri(f.shuffle_encounters);

  // The value 3 means a random choice of 0 to 2.
  p.less_important = f.less_important_locations == 3 ? static_cast<uint8_t>(rng.index(3)) : f.less_important_locations;
  p.river_devil = f.river_devil_blocker == 3 ? static_cast<uint8_t>(rng.index(3)) : f.river_devil_blocker;
  if (f.encounter_rate == 3) {
    // A random rate draws three independent values; rate_west_copy mirrors West in both branches.
    p.rate_west = p.rate_west_copy = static_cast<uint8_t>(rng.index(3));
    p.rate_dm_maze = static_cast<uint8_t>(rng.index(3));
    p.rate_east = static_cast<uint8_t>(rng.index(3));
  } else {
    p.rate_west = p.rate_west_copy = p.rate_dm_maze = p.rate_east = f.encounter_rate;
  }

  p.west_size = static_cast<uint8_t>(f.west_size);
  p.east_size = static_cast<uint8_t>(f.east_size);
  p.dm_size = f.dm_size;
  p.maze_size = static_cast<uint8_t>(f.maze_size);
  p.legacy_locations = f.legacy_vanilla_shuffled_locations;
  p.caves_may_block = f.allow_connection_caves_blocked;
  p.connections = f.continent_connections;
  // Dependent switches are cleared here. Pellam woods needs a generated West (style 2 or more),
  // and the hidden-place shuffle needs a non-vanilla East with a hidden place. The gilded swap
  // needs a palace swap, scene shuffle needs a nonzero rate, and unsafe and lava scenes follow
  // only the encounter switch.
  p.pellam_woods = p.style_west >= 2 ? pellam : 0;
  p.shuffle_hidden = p.style_east != 0 && shuffle_hidden && (p.hide_palace || p.hide_orvane);
  p.swap_gilded_palace = gilded && p.swap_palaces;
  p.scene_shuffle = f.encounter_rate != 0 && encounters;
  p.unsafe_scenes = f.allow_unsafe_path_encounters && encounters;
  p.lava_scenes = f.include_lava_in_encounter_shuffle && encounters;
  return p;
}

}  // namespace qn_rando::overworld
