// What the overworld plan did not do of the options asked: a continent style it builds in
// another form, and every asked setting that none of the continents it plans reads (a size or
// climate of a continent that is not generated, the generators' switches with nothing
// generated, scene switches with no scene shuffle). Each is told as a shortfall of its option,
// so that neither the player nor the spoiler takes it as applied.

#include <string>
#include <string_view>

#include "qn_rando/flags.hpp"
#include "qn_rando/overworld/map.hpp"
#include "qn_rando/overworld/plan.hpp"
#include "qn_rando/pipeline.hpp"

namespace qn_rando::overworld {

namespace {

using flags::Biome;
using flags::Climate;
using flags::ContinentSize;
using flags::Tri;
using map::Cont;

constexpr uint8_t kShuffled = 1, kVanillaLike = 2;

bool generated(uint8_t style) { return style >= kVanillaLike; }

std::string name_of(Cont c) { return std::string(map::info(c).name); }

// Why a continent's own settings are not read: it is not generated.
std::string not_generated(uint8_t style) {
  return style == kShuffled ? "only its locations are shuffled" : "it is kept as shipped";
}

class Teller {
 public:
  explicit Teller(Ctx& ctx) : ctx_(ctx) {}
  void operator()(std::string_view option, const std::string& what) {
    ctx_.fell_short({option}, "overworld: " + what);
  }

 private:
  Ctx& ctx_;
};

// A continent asked in a style it is built in another form of.
void tell_styles(const flags::OverworldFlags& f, const Plan& plan, Teller& tell) {
  struct Asked {
    std::string_view option;
    Cont cont;
    Biome biome;
  };
  const Asked asked[] = {{"overworld.west_biome", Cont::West, f.west_biome},
                         {"overworld.dm_biome", Cont::DarkMassif, f.dm_biome},
                         {"overworld.east_biome", Cont::East, f.east_biome},
                         {"overworld.maze_biome", Cont::Maze, f.maze_biome}};
  for (const auto& [option, cont, biome] : asked) {
    const auto want = static_cast<uint8_t>(biome);
    const uint8_t built = plan.style(static_cast<uint8_t>(cont));
    // Vanilla is no change, and a random style is whatever the draw built.
    if (biome == Biome::Vanilla || biome >= Biome::RandomNoVanillaOrShuffle || built == want) continue;
    const std::string name = name_of(cont);
    const bool canyons = (biome == Biome::Canyon || biome == Biome::DryCanyon) &&
                         (cont == Cont::West || cont == Cont::East) && generated(built);
    const std::string why = canyons ? " is drawn with " + std::string(style_name(built))
                                    : " has no " + name + " form";
    tell(option, name + ": " + std::string(style_name(want)) + why + "; built as " + std::string(style_name(built)));
  }
}

// Sizes and climates belong to a continent's generator.
void tell_continent_settings(const flags::OverworldFlags& f, const Plan& plan, Teller& tell) {
  struct Setting {
    std::string_view option, what;
    Cont cont;
    bool asked;
  };
  const Setting settings[] = {
      {"overworld.west_size", "size", Cont::West, f.west_size != ContinentSize::Full},
      {"overworld.east_size", "size", Cont::East, f.east_size != ContinentSize::Full},
      {"overworld.dm_size", "size", Cont::DarkMassif, f.dm_size != 0},
      {"overworld.maze_size", "size", Cont::Maze, f.maze_size != ContinentSize::Full},
      {"overworld.west_climate", "climate", Cont::West, f.west_climate != Climate::VanillaWeighted},
      {"overworld.east_climate", "climate", Cont::East, f.east_climate != Climate::VanillaWeighted},
      {"overworld.dm_climate", "climate", Cont::DarkMassif, f.dm_climate != Climate::Classic},
  };
  for (const auto& [option, what, cont, asked] : settings) {
    const uint8_t style = plan.style(static_cast<uint8_t>(cont));
    if (asked && !generated(style))
      tell(option, name_of(cont) + ": " + std::string(what) + " not used: " + not_generated(style));
  }
  // The Dark Massif's pockets take no climate when they are all road.
  if (f.dm_climate == Climate::Classic || !generated(plan.style_dm)) return;
  const std::string dm = name_of(Cont::DarkMassif);
  if (plan.style_dm == kVanillaLike)
    tell("overworld.dm_climate", dm + ": climate not used: a Vanilla-like " + dm + " has none");
  else if (f.dm_climate == Climate::VanillaWeighted)
    tell("overworld.dm_climate", dm + ": the Vanilla-weighted climate has no " + dm + " form; built Classic");
}

// Switches of the West and East generators, the location shuffle and the pass.
void tell_generator_switches(const flags::OverworldFlags& f, const Plan& plan, Teller& tell) {
  const bool land = generated(plan.style_west) || generated(plan.style_east);
  const std::string no_land = " not used: neither West nor East Vandria is generated";
  if (f.good_boots != Tri::Off && !land) tell("overworld.good_boots", "good boots" + no_land);
  if (f.restrict_connection_cave_shuffle != Tri::On && !land)
    tell("overworld.restrict_connection_cave_shuffle", "the connection cave rule" + no_land);
  if (f.allow_connection_caves_blocked && !land)
    tell("overworld.allow_connection_caves_blocked", "blocked connection caves" + no_land);
  if (plan.less_important == 1 && !land) tell("overworld.less_important_locations", "isolated minor places" + no_land);
  const bool any_moved = plan.style_west != 0 || plan.style_dm != 0 || plan.style_east != 0 || plan.style_maze != 0;
  if (plan.less_important == 2 && !any_moved)
    tell("overworld.less_important_locations", "minor places not removed: every continent is kept as shipped");
  const bool any_shuffled = plan.style_west == kShuffled || plan.style_dm == kShuffled ||
                            plan.style_east == kShuffled || plan.style_maze == kShuffled;
  if (f.legacy_vanilla_shuffled_locations && !any_shuffled)
    tell("overworld.legacy_vanilla_shuffled_locations",
         "legacy shuffled locations not used: no continent has its locations shuffled");

  const std::string west = name_of(Cont::West), east = name_of(Cont::East);
  if (f.generate_pellam_woods != Tri::On && !generated(plan.style_west))
    tell("overworld.generate_pellam_woods", west + ": Pellam woods setting not used: " + not_generated(plan.style_west));
  if (f.river_devil_blocker != 0 && !generated(plan.style_east))
    tell("overworld.river_devil_blocker", east + ": river devil setting not used: " + not_generated(plan.style_east));
  if (f.east_rocks != Tri::On && !generated(plan.style_east))
    tell("overworld.east_rocks", east + ": rocks setting not used: " + not_generated(plan.style_east));

  // Connections move only between generated continents, and only West and East together
  // with a third give a pair of them another way to go.
  const bool connections_can_move = generated(plan.style_west) && generated(plan.style_east) &&
                                    (generated(plan.style_dm) || generated(plan.style_maze));
  if (f.continent_connections != 0 && !connections_can_move)
    tell("overworld.continent_connections",
         "continent connections kept as shipped: they move only when West and East Vandria are generated with "
         "Dark Massif or Mist Isle");
}

void tell_hidden_and_swaps(const flags::OverworldFlags& f, const Plan& plan, Teller& tell) {
  if (f.shuffle_hidden_locations != Tri::Off) {
    if (plan.style_east == 0)
      tell("overworld.shuffle_hidden_locations", "hidden places not moved: East Vandria is kept as shipped");
    else if (!plan.hide_palace && !plan.hide_orvane)
      tell("overworld.shuffle_hidden_locations", "hidden places not moved: no place is hidden");
  }
  if (f.shuffle_gilded_palace != Tri::Off && !plan.swap_palaces)
    tell("overworld.shuffle_gilded_palace", "the Gilded Palace not swapped: palaces are not swapped between continents");
}

void tell_encounter_switches(const flags::OverworldFlags& f, const Plan& plan, Teller& tell) {
  if (f.shuffle_encounters != Tri::Off && f.encounter_rate == 0)
    tell("overworld.shuffle_encounters", "encounter scenes not shuffled: there are no encounters");
  if (f.allow_unsafe_path_encounters && !plan.scene_shuffle)
    tell("overworld.allow_unsafe_path_encounters", "road encounter scenes not used: encounter scenes are not shuffled");
  if (f.include_lava_in_encounter_shuffle && !plan.scene_shuffle)
    tell("overworld.include_lava_in_encounter_shuffle",
         "lava encounter scenes not used: encounter scenes are not shuffled");
}

}  // namespace

void tell_changes(Ctx& ctx, const Plan& plan) {
  const flags::OverworldFlags& f = ctx.flags.overworld;
  Teller tell(ctx);
  tell_styles(f, plan, tell);
  tell_continent_settings(f, plan, tell);
  tell_generator_switches(f, plan, tell);
  tell_hidden_and_swaps(f, plan, tell);
  tell_encounter_switches(f, plan, tell);
}

}  // namespace qn_rando::overworld
